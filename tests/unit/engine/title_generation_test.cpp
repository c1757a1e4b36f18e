/*
 * Follows the making of a conversation title from messages to stored text. The pure steps come
 * first: building the transcript, putting the instruction before it, and cleaning the answer. The
 * last tests run generate_title against a LoopbackServer that streams JSON records as HTTP chunks,
 * and return what reached the store callback.
 */
#include "engine/title_generation.h"

#include <gtest/gtest.h>

#include <atomic>

#include "loopback_server.h"

namespace tovra::engine {
namespace {

using test_support::LoopbackServer;
using test_support::send_all;

store::SaveMessagePayload message(std::string role, std::string content) {
  return store::SaveMessagePayload{.role = std::move(role), .content = std::move(content)};
}

TEST(TitleTranscript, LabelsRolesAndStopsAfterTheLineThatCrosses1000Bytes) {
  std::string long_line(1200, 'x');
  std::string filler(490, 'f');  // "User: " + 490 + "\n" is 497 bytes
  struct Case {
    const char* name;
    std::vector<store::SaveMessagePayload> messages;
    // Only the exact role "user" is labelled User, so "User" becomes Assistant. Lines are added
    // whole until the total passes 1000: two lines of 497 make 994, "User: x\n" brings 1002, and
    // the fourth is left out. A first line of 6 + 993 + 1 bytes is exactly 1000, so one more line
    // follows.
    std::string transcript;
  } cases[] = {
      {.name = "labels",
       .messages = {message("user", "a"), message("assistant", "b"), message("User", "c")},
       .transcript = "User: a\nAssistant: b\nAssistant: c\n"},
      {.name = "content unchanged",
       .messages = {message("user", "  two\nlines ")},
       .transcript = "User:   two\nlines \n"},
      {.name = "empty", .messages = {}, .transcript = ""},
      {.name = "one long first line",
       .messages = {message("user", long_line), message("assistant", "left out")},
       .transcript = "User: " + long_line + "\n"},
      {.name = "stops after crossing",
       .messages = {message("user", filler), message("user", filler), message("user", "x"),
                    message("user", "left out")},
       .transcript = "User: " + filler + "\nUser: " + filler + "\nUser: x\n"},
      {.name = "exactly 1000 goes on",
       .messages = {message("user", std::string(993, 'a')), message("user", "b"),
                    message("user", "c")},
       .transcript = "User: " + std::string(993, 'a') + "\nUser: b\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(title_transcript(c.messages), c.transcript) << c.name;
}

TEST(TitlePrompt, IsTheInstructionWithItsTwoLineFeedsThenTheTranscript) {
  std::string empty = title_prompt("");
  // The size counts the two line feeds at the end, which separate the instruction from the
  // transcript.
  EXPECT_EQ(empty.size(), 138u);
  EXPECT_EQ(empty,
            "Summarize this conversation in 5 words or fewer as a title. Return ONLY the title, "
            "no quotes, no punctuation at the end, no explanation.\n\n");
  EXPECT_EQ(title_prompt("User: hi\n"), empty + "User: hi\n");
}

TEST(TitleFromAnswer, TrimsAndCutsAfter100CodePoints) {
  std::string hundred(100, 't');
  std::string sixty_wide;
  for (int i = 0; i < 60; ++i) sixty_wide += "\u00e9";
  std::string hundred_one_wide;
  for (int i = 0; i < 101; ++i) hundred_one_wide += "\u4e2d";
  struct Case {
    std::string answer;
    // The limit counts code points, not bytes: sixty é are 120 bytes and stay whole, while 101
    // characters of three bytes are cut at byte 300. The dots come on top of the 100. Quotes and
    // inner line feeds stay, and an answer of nothing but blanks, U+3000 included, gives no title.
    std::optional<std::string> title;
  } cases[] = {
      {.answer = hundred, .title = hundred},
      {.answer = hundred + "u", .title = hundred + "..."},
      {.answer = sixty_wide, .title = sixty_wide},
      {.answer = hundred_one_wide, .title = hundred_one_wide.substr(0, 300) + "..."},
      {.answer = " \n\t Short Title.\r\n ", .title = "Short Title."},
      {.answer = "\"Quoted\"", .title = "\"Quoted\""},
      {.answer = "two\nlines", .title = "two\nlines"},
      {.answer = "", .title = std::nullopt},
      {.answer = " \n\u3000 ", .title = std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(title_from_answer(c.answer), c.title) << c.answer;
}

std::string chunk_of(const std::string& piece) {
  char size[16];
  // A chunk is its size in hexadecimal, CRLF, the data and CRLF, so 26 bytes are announced as
  // "1a". An empty piece would come out as "0\r\n\r\n", which ends the body.
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return size + piece + "\r\n";
}

// The title a service answering with `records` (then `forever` again and again) gives.
std::optional<std::string> title_from_service(const std::vector<std::string>& records,
                                              const std::string& forever = "") {
  // Shared with the server's handler thread, hence atomic. It is declared before the server so
  // that it outlives the handlers, which the server's destructor joins.
  std::atomic<bool> stopped{false};
  LoopbackServer server([&](int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (const std::string& record : records) send_all(fd, chunk_of(record));
    const std::string again = chunk_of(forever);
    while (!forever.empty() && !stopped) send_all(fd, again);
    send_all(fd, "0\r\n\r\n");
  });
  HttpClient client(ProxySettings{});
  // Stays nullopt if generate_title never calls the store callback.
  std::optional<std::string> stored;
  auto result = generate_title(
      client, SystemPrompt{"S"}, ModelConfig{"m", {"m"}}, {message("user", "hello")},
      [&](const std::string& title) -> Result<void> {
        stored = title;
        return success();
      },
      TitleService{server.url("/api/chat"), std::chrono::seconds(60)});
  // Needed before the server is destroyed: send_all returns quietly on a closed connection, so the
  // endless loop would keep spinning and the join would never finish.
  stopped = true;
  EXPECT_TRUE(result);
  return stored;
}

TEST(TitleAnswer, JoinsACharacterSplitBetweenTwoRecords) {
  EXPECT_EQ(title_from_service({"{\"message\":{\"content\":\"Caf\\u00e9 \\ud83d\"}}\n",
                                "{\"message\":{\"content\":\"\\ude00\"},\"done\":true}\n"}),
            "Caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(TitleAnswer, AServiceThatNeverStopsGivesTheFirstCharacters) {
  const std::string record = "{\"message\":{\"content\":\"\xc3\xa9t\xc3\xa9 \"}}\n";
  std::string expected;
  // The record is 4 code points, é, t, é and a space, so 25 of them make the 100 that are kept.
  // The space before the dots stays. The server ends its answer only after generate_title has
  // returned, so the reader has to stop by itself.
  for (int i = 0; i < 25; ++i) expected += "\xc3\xa9t\xc3\xa9 ";
  EXPECT_EQ(title_from_service({}, record), expected + "...");
}

}  // namespace
}  // namespace tovra::engine
