/*
 * Exercises the saving of an API key, from the pure text steps up to the file on disk. Two tests
 * feed strings to rewrite_env_text and normalized_key. The others go through the fixture, which
 * gives each test its own folder and a backend holding the key "old", then call store_api_key and
 * look at its effects on the backend, the TOVRA_API_KEY variable and the .env file. A failed
 * result can mean two things: a refused key changes none of them, while a file error still leaves
 * the key in effect for the process.
 */
#include "engine/key_store.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/dotenv.h"

namespace tovra::engine {
namespace {

TEST(EnvRewrite, ReplacesTheFirstKeyLineOrAppendsIt) {
  const std::string key = "TOVRA_API_KEY=sk-or-v1-k\n";
  struct Case {
    // A line counts as the key's line when the exact name, blanks allowed round it, is followed by
    // '='. Comments, `export` lines, a bare name and lower case do not count, so the key is
    // appended. CRLF becomes LF, but a lone CR inside a line stays. After a replacement three line
    // feeds at the end become two, while an append keeps them all.
    std::string before, after;
  } cases[] = {
      {.before = "", .after = key},
      {.before = "A=1", .after = "A=1\n" + key},
      {.before = "A=1\r\nB=2\r\n", .after = "A=1\nB=2\n" + key},
      {.before = "  TOVRA_API_KEY \t= \"old\"\nB=2\n", .after = key + "B=2\n"},
      {.before = "TOVRA_API_KEY=\nTOVRA_API_KEY=second\n", .after = key + "TOVRA_API_KEY=second\n"},
      {.before = "# TOVRA_API_KEY=commented\n", .after = "# TOVRA_API_KEY=commented\n" + key},
      {.before = "  #TOVRA_API_KEY=x\n", .after = "  #TOVRA_API_KEY=x\n" + key},
      {.before = "export TOVRA_API_KEY=x\n", .after = "export TOVRA_API_KEY=x\n" + key},
      {.before = "TOVRA_API_KEY\n", .after = "TOVRA_API_KEY\n" + key},
      {.before = "tovra_api_key=x\n", .after = "tovra_api_key=x\n" + key},
      {.before = "A=1\n\nB=2\n\n\n", .after = "A=1\n\nB=2\n\n\n" + key},
      {.before = "TOVRA_API_KEY=old\nA=1\n\n\n", .after = key + "A=1\n\n"},
      {.before = "A=x\rstays\n", .after = "A=x\rstays\n" + key},
      {.before = "\n", .after = "\n" + key},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite_env_text(c.before, "sk-or-v1-k"), c.after) << c.before;
}

TEST(KeyPrefix, AddedOnlyWhereMissing) {
  struct Case {
    // The prefix must match whole and in lower case: "sk-or" is only part of it and becomes
    // "sk-or-v1-sk-or". The bare prefix counts as already prefixed and stays as it is.
    std::string trimmed, key;
  } cases[] = {
      {.trimmed = "sk-or-v1-abc", .key = "sk-or-v1-abc"},
      {.trimmed = "abc", .key = "sk-or-v1-abc"},
      {.trimmed = "sk-or", .key = "sk-or-v1-sk-or"},
      {.trimmed = "SK-OR-V1-abc", .key = "sk-or-v1-SK-OR-V1-abc"},
      {.trimmed = "sk-or-v1-", .key = "sk-or-v1-"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized_key(c.trimmed), c.key);
}

class KeyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's .env.
    dir_ = std::filesystem::temp_directory_path() /
           ("engine-keys-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // A key inherited from the shell would otherwise hide whether store_api_key set the variable.
    unsetenv("TOVRA_API_KEY");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    // store_api_key changes the environment of the whole process, which outlives the fixture.
    unsetenv("TOVRA_API_KEY");
  }
  std::string env_file() const {
    // Binary mode keeps any CR visible to the comparisons. The open follows links, and a missing
    // file reads as "".
    std::ifstream in(dir_ / ".env", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void write_env(const std::string& text) {
    // The temporary stream is flushed and closed at the end of this statement, so the text is on
    // file before store_api_key reads it.
    std::ofstream(dir_ / ".env", std::ios::binary) << text;
  }
  static unsigned mode_of(const std::filesystem::path& path) {
    struct stat info;
    // The mask drops the file type and keeps the permission bits. A failed stat gives 0, which
    // matches none of the expected modes.
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  }
  std::string env_value() const {
    const char* value = std::getenv("TOVRA_API_KEY");
    // A std::string must not be built from a null pointer, and the marker tells an unset variable
    // from an empty one.
    return value ? value : "(unset)";
  }

  std::filesystem::path dir_;
  BackendConfig backend{"http://h", std::string("old"), BackendKind::OpenAICompatible};
};

TEST_F(KeyStore, StoresTheKeyInAllThreePlaces) {
  write_env("A=1\r\nTOVRA_API_KEY=old\r\n");
  ::chmod((dir_ / ".env").c_str(), 0640);
  // The blanks and the line feed round the key are trimmed before the prefix is added, so "  abc
  // \n" is stored as "sk-or-v1-abc".
  auto saved = store_api_key(backend, "  abc \n", dir_);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, "OpenRouter API key saved to .env for Idrevan Plenx");
  EXPECT_EQ(backend.api_key(), "sk-or-v1-abc");
  EXPECT_EQ(env_value(), "sk-or-v1-abc");
  EXPECT_EQ(env_file(), "A=1\nTOVRA_API_KEY=sk-or-v1-abc\n");
  EXPECT_EQ(mode_of(dir_ / ".env"), 0640u);  // the user's own permissions stay
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);  // no temporaries
}

TEST_F(KeyStore, WhatItWritesTheStartUpReaderReadsBackByteForByte) {
  // These keys hold characters that a dotenv reader may treat specially, such as '#' after a
  // space, quotes, backslashes and '$'. The check is on what parse_dotenv returns, not on how the
  // line is quoted.
  for (const char* key : {"sk-or-v1-plain", "sk-or-v1-a #b", "sk-or-v1-a#b", "sk-or-v1-\"dq\" 'sq'",
                          "sk-or-v1-back\\slash \\\" \\n", "sk-or-v1-a=b=c", "sk-or-v1-tab\t#x",
                          "sk-or-v1-it's #\xc3\xa9 \xf0\x9f\x98\x80", "sk-or-v1-$HOME ${X}"}) {
    // Starting again from "old" makes a write that did not happen show up in every round.
    write_env("A=1\nTOVRA_API_KEY=old\n");
    ASSERT_TRUE(store_api_key(backend, key, dir_));
    const DotenvEntries entries = parse_dotenv(env_file());
    // Must stop the test on a wrong count, since entries[1] is read next.
    ASSERT_EQ(entries.size(), 2u) << env_file();
    EXPECT_EQ(entries[1], (std::pair<std::string, std::string>{"TOVRA_API_KEY", key}))
        << env_file();
  }
  // A key that needs no quotes is written exactly as the line of a hand-written file.
  ASSERT_TRUE(store_api_key(backend, "sk-or-v1-a#b", dir_));
  EXPECT_EQ(env_file(), "A=1\nTOVRA_API_KEY=sk-or-v1-a#b\n");
}

TEST_F(KeyStore, WritesThroughALinkToItsTarget) {
  const auto elsewhere = dir_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  std::ofstream(elsewhere / "real.env") << "A=1\n";
  ::chmod((elsewhere / "real.env").c_str(), 0644);
  // A relative target is resolved from the link's own folder, not from the working directory.
  std::filesystem::create_symlink("elsewhere/real.env", dir_ / ".env");
  ASSERT_TRUE(store_api_key(backend, "k", dir_));
  // Renaming a new file over .env itself would have replaced the link, so the write has to land at
  // the target.
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".env"));
  EXPECT_EQ(env_file(), "A=1\nTOVRA_API_KEY=sk-or-v1-k\n");
  EXPECT_EQ(mode_of(elsewhere / "real.env"), 0644u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(elsewhere), {}), 1);
  // A link whose target is missing makes the target, owner-only.
  std::filesystem::remove(dir_ / ".env");
  std::filesystem::create_symlink("elsewhere/new.env", dir_ / ".env");
  ASSERT_TRUE(store_api_key(backend, "n", dir_));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / ".env"));
  EXPECT_EQ(env_file(), "TOVRA_API_KEY=sk-or-v1-n\n");
  EXPECT_EQ(mode_of(elsewhere / "new.env"), 0600u);
}

TEST_F(KeyStore, OnlyARegularFileIsReadOrWritten) {
  const auto fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir_ / "folder");
  // Opening a pipe without a writer can block and /dev/zero never ends, so reading any of these
  // like a file could hang the test.
  for (const std::filesystem::path& target :
       {fifo, std::filesystem::path("/dev/zero"), std::filesystem::path("/dev/null"),
        dir_ / "folder"}) {
    // Removes the link of the round before, not what it points to; in the first round there is
    // nothing to remove.
    std::filesystem::remove(dir_ / ".env");
    std::filesystem::create_symlink(target, dir_ / ".env");
    auto saved = store_api_key(backend, "k", dir_);
    ASSERT_FALSE(saved) << target;
    EXPECT_EQ(saved.error(), target == dir_ / "folder"
                                 ? "failed to read .env file: Is a directory"
                                 : "failed to read .env file: not a regular file")
        << target;
    EXPECT_EQ(backend.api_key(), "sk-or-v1-k");  // in effect for this run all the same
  }
  std::filesystem::remove(dir_ / ".env");
  // The same pipe check with .env being the pipe itself instead of a link; it must still be a pipe
  // afterwards.
  ASSERT_EQ(::mkfifo((dir_ / ".env").c_str(), 0600), 0);
  auto saved = store_api_key(backend, "k", dir_);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to read .env file: not a regular file");
  EXPECT_TRUE(std::filesystem::is_fifo(dir_ / ".env"));
}

TEST_F(KeyStore, RefusedKeysChangeNothing) {
  write_env("A=1\n");
  // The first key is a space, a tab and U+3000, which trim to nothing. The last needs its length
  // given, because a view made from a plain literal would end at the NUL.
  for (std::string_view key : {std::string_view(" \t\xe3\x80\x80"), std::string_view("a\nb"),
                               std::string_view("a\rb"), std::string_view("a\0b", 3)}) {
    auto saved = store_api_key(backend, key, dir_);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(),
              key.starts_with(' ')
                  ? "API key is empty. Usage: /key <key-suffix>"
                  : "Invalid API key\nThe key must not contain line breaks or NUL characters.");
  }
  // One check after the loop covers all four keys, since any that got through would have left its
  // mark.
  EXPECT_EQ(backend.api_key(), "old");
  EXPECT_EQ(env_value(), "(unset)");
  EXPECT_EQ(env_file(), "A=1\n");
}

TEST_F(KeyStore, UnreadableFileIsLeftAloneButTheKeyTakesEffect) {
  // The byte 0xFF never occurs in UTF-8, so the file cannot be read as text.
  write_env("A=\xff\n");
  auto saved = store_api_key(backend, "k", dir_);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().starts_with("failed to read .env file: ")) << saved.error();
  EXPECT_EQ(env_file(), "A=\xff\n");
  EXPECT_EQ(backend.api_key(), "sk-or-v1-k");
  EXPECT_EQ(env_value(), "sk-or-v1-k");
}

TEST_F(KeyStore, FailedWriteKeepsTheOldFileWhole) {
  write_env("A=1\n");
  // A file-size limit makes the write fail part way, even for root.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending the process.
  rlimit old_limit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The new text is 29 bytes, 4 for "A=1\n" and 25 for the key line, so 8 cuts it part way. Only
  // the soft limit is lowered, because an unprivileged process could not raise the hard one again.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit and the handler are put back before any assertion, so that neither an early return
  // nor the test's own output runs under them.
  auto saved = store_api_key(backend, "k", dir_);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "failed to write .env file: File too large");
  EXPECT_EQ(env_file(), "A=1\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(KeyStore, MissingFileIsCreatedWithTheKeyLineAlone) {
  // A missing file is no read error: it is treated like an empty one.
  ASSERT_TRUE(store_api_key(backend, "sk-or-v1-x", dir_));
  EXPECT_EQ(env_file(), "TOVRA_API_KEY=sk-or-v1-x\n");
}

}  // namespace
}  // namespace tovra::engine
