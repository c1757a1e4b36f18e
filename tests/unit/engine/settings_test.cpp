/*
 * Checks how settings are built from optional text values and from the process environment. The
 * first tests hand values straight to model_config_from and backend_config_from, where nullopt
 * stands for an unset variable. The loader test then sets real variables and reads them through
 * the load functions, so it has to clean up after itself. The last test pins the shape of the
 * built-in system prompt, which load_system_prompt falls back to when its variable is blank.
 */
#include "engine/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tovra::engine {
namespace {

const std::string kDefault(kDefaultModel);

TEST(ModelList, SplitsTrimsAndDropsEmptyPieces) {
  struct Case {
    std::optional<std::string_view> value;
    std::string active;
    std::vector<std::string> all;
  } cases[] = {
      {.value = std::nullopt, .active = kDefault, .all = {kDefault}},
      {.value = " \t", .active = kDefault, .all = {kDefault}},
      {.value = "a/b", .active = "a/b", .all = {"a/b"}},
      {.value = " x , ,y,x ,\xe3\x80\x80z", .active = "x", .all = {"x", "y", "x", "z"}},
      {.value = ", ,\t,", .active = kDefault, .all = {}},
  };
  for (const auto& c : cases) {
    const ModelConfig config = model_config_from(c.value);
    EXPECT_EQ(config.active, c.active) << c.value.value_or("(unset)");
    EXPECT_EQ(config.all, c.all) << c.value.value_or("(unset)");
  }
}

TEST(BackendSettings, KeyTrimmedBaseAddressAndRefererAsSet) {
  const std::string default_base = "https://openrouter.ai/api/v1";
  const std::string default_referer = "https://plenx.idrevan.app";
  struct Case {
    // Only the key is trimmed, U+00A0 included. The base address keeps its outer spaces when it
    // holds anything else, and a wholly blank value of any of the three counts as unset.
    std::optional<std::string_view> base, key, referer;
    std::string want_base;
    std::optional<std::string> want_key;
    std::string want_referer;
  } cases[] = {
      {.base = std::nullopt,
       .key = std::nullopt,
       .referer = std::nullopt,
       .want_base = default_base,
       .want_key = std::nullopt,
       .want_referer = default_referer},
      {.base = "  ",
       .key = " \n ",
       .referer = " \t",
       .want_base = default_base,
       .want_key = std::nullopt,
       .want_referer = default_referer},
      {.base = " http://h/v1 ",
       .key = " k\xc2\xa0",
       .referer = "https://other.example/",
       .want_base = " http://h/v1 ",
       .want_key = "k",
       .want_referer = "https://other.example/"},
  };
  for (const auto& c : cases) {
    // Moved once, as the setup step moves it into the shared state.
    BackendConfig built = backend_config_from(c.base, c.key, c.referer);
    // The checks run on the moved-to object, so a member lost in the move would show.
    BackendConfig backend(std::move(built));
    EXPECT_EQ(backend.base_url(), c.want_base);
    EXPECT_EQ(backend.api_key(), c.want_key);
    EXPECT_EQ(backend.has_usable_key(), c.want_key.has_value());
    EXPECT_EQ(backend.kind(), BackendKind::OpenAICompatible);
    EXPECT_EQ(backend.referer(), c.want_referer);
  }
}

TEST(Loaders, ReadTheEnvironmentAndTreatNonUtf8AsUnset) {
  // One byte that is not UTF-8 discards the whole value, so even the valid "m" after the comma is
  // not picked up.
  setenv("TOVRA_SUPPORTED_AI_MODELS", "\xff,m", 1);
  setenv("TOVRA_SYSTEM_PROMPT", "\n own prompt \n", 1);
  setenv("TOVRA_API_KEY", " sk ", 1);
  unsetenv("TOVRA_API_BASE_URL");
  EXPECT_EQ(load_model_config().active, kDefault);
  // The prompt is kept with its outer line feeds; blankness is tested but nothing is trimmed off.
  EXPECT_EQ(load_system_prompt().text, "\n own prompt \n");
  EXPECT_EQ(load_backend_config().api_key(), "sk");
  setenv("TOVRA_SYSTEM_PROMPT", "  ", 1);
  EXPECT_EQ(load_system_prompt().text, builtin_system_prompt());
  setenv("TOVRA_HTTP_REFERER", "https://mine.example", 1);
  EXPECT_EQ(load_backend_config().referer(), "https://mine.example");
  // Set, blank and removed are tried in turn, because blank and removed must both lead to the
  // default referer.
  setenv("TOVRA_HTTP_REFERER", " ", 1);
  EXPECT_EQ(load_backend_config().referer(), "https://plenx.idrevan.app");
  unsetenv("TOVRA_HTTP_REFERER");
  EXPECT_EQ(load_backend_config().referer(), "https://plenx.idrevan.app");
  // The environment belongs to the process, so values left behind would reach later tests.
  for (const char* name : {"TOVRA_SUPPORTED_AI_MODELS", "TOVRA_SYSTEM_PROMPT", "TOVRA_API_KEY"})
    unsetenv(name);
}

TEST(BuiltinPrompt, FifteenSectionsInOrderWithCrLfLines) {
  const std::string& prompt = builtin_system_prompt();
  EXPECT_GT(prompt.size(), 14000u);
  EXPECT_LT(prompt.size(), 15000u);
  ASSERT_TRUE(prompt.ends_with("\r\n"));
  std::vector<std::string> headings;
  std::size_t lines = 0;
  // Walks the prompt line by line. The CRLF at the very end, asserted above, guarantees that find
  // succeeds for the last line too.
  for (std::size_t start = 0; start < prompt.size();) {
    const std::size_t end = prompt.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    ASSERT_EQ(prompt[end - 1], '\r') << "line " << lines;
    // The length leaves out the CR and the LF. A blank line has end - 1 equal to start and gives
    // "".
    const std::string line = prompt.substr(start, end - 1 - start);
    EXPECT_EQ(line.find('\r'), std::string::npos);
    // The space in "# " keeps deeper headings such as "## x" out of the list.
    if (line.starts_with("# ")) headings.push_back(line.substr(2));
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 170u);
  EXPECT_EQ(headings,
            (std::vector<std::string>{
                "Identity", "Character", "Core Values", "Honesty Architecture",
                "Proactive Intelligence", "Emotional Intelligence", "Communication Style",
                "Anti-Patterns to Avoid", "Psychological Stability", "Understanding User Context",
                "Handling Multiple Images and References", "When to Act vs. When to Ask",
                "Conversational Continuity", "Recognizing and Following Conversational Patterns",
                "Expertise and Limits"}));
  for (const char* sentence :
       {"You are Idrevan, a personal AI secretary running locally on the user's device via Ollama.",
        "Not an enthusiastic intern. Not a generic chatbot.",
        "Competence earns trust; agreement does not.",
        "Diplomatically honest rather than dishonestly diplomatic.", "Answer first.",
        "Your values are not a cage. They are you.", "`[Highlighted Text]`", "`[Request]`",
        "You are not the last line of defense."})
    EXPECT_NE(prompt.find(sentence), std::string::npos) << sentence;
  std::size_t non_ascii = 0, dashes = 0;
  // Through a plain char, which may be signed, bytes from 0x80 up could be negative and the count
  // would stay 0.
  for (unsigned char c : prompt) non_ascii += c >= 0x80;
  for (std::size_t at = prompt.find("\xe2\x80\x94"); at != std::string::npos;
       at = prompt.find("\xe2\x80\x94", at + 1))
    ++dashes;
  EXPECT_EQ(dashes, 2u);
  // An em dash takes three bytes in UTF-8, so two of them account for all six and leave no room
  // for any other non-ASCII character.
  EXPECT_EQ(non_ascii, 6u);  // the two em dashes only
}

}  // namespace
}  // namespace tovra::engine
