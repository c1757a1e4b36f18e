/*
 * Runs generate_title from request to stored title against a local server that answers in HTTP
 * chunks. The helper sends the given records, optionally repeats one without end, and returns what
 * the store callback received. The two tests use it for a character split across records and for
 * an answer that does not finish.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "engine/title_generation.h"
#include "loopback_server.h"

namespace tovra::engine {
namespace {

using test_support::LoopbackServer;
using test_support::send_all;

std::string chunk_of(const std::string& piece) {
  char size[16];
  std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
  return size + piece + "\r\n";
}

// The title a service answering with `records` (then `forever` again and again) gives.
std::optional<std::string> title_from_service(const std::vector<std::string>& records,
                                              const std::string& forever = "") {
  // Read by the handler thread while the test thread sets it.
  std::atomic<bool> stopped{false};
  LoopbackServer server([&](int fd, const std::string&) {
    send_all(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    for (const std::string& record : records) send_all(fd, chunk_of(record));
    const std::string again = chunk_of(forever);
    while (!forever.empty() && !stopped) send_all(fd, again);
    send_all(fd, "0\r\n\r\n");
  });
  HttpClient client(ProxySettings{});
  std::optional<std::string> stored;
  auto result = generate_title(
      client, SystemPrompt{"S"}, ModelConfig{"m", {"m"}}, {{"user", "hello", {}, {}, {}}},
      [&](const std::string& title) -> Result<void> {
        stored = title;
        return success();
      },
      TitleService{server.url("/api/chat"), std::chrono::seconds(60)});
  // Ends the repeat loop; the server's destructor waits for that thread.
  stopped = true;
  EXPECT_TRUE(result);
  return stored;
}

TEST(TitleAnswer, JoinsACharacterSplitBetweenTwoRecords) {
  // The halves decode together to the four bytes f0 9f 98 80.
  EXPECT_EQ(title_from_service({"{\"message\":{\"content\":\"Caf\\u00e9 \\ud83d\"}}\n",
                                "{\"message\":{\"content\":\"\\ude00\"},\"done\":true}\n"}),
            "Caf\xc3\xa9 \xf0\x9f\x98\x80");
}

TEST(TitleAnswer, AServiceThatNeverStopsGivesTheFirstCharacters) {
  const std::string record = "{\"message\":{\"content\":\"\xc3\xa9t\xc3\xa9 \"}}\n";
  std::string expected;
  // Four code points a round reach 100 after 25 rounds, in 150 bytes.
  for (int i = 0; i < 25; ++i) expected += "\xc3\xa9t\xc3\xa9 ";
  EXPECT_EQ(title_from_service({}, record), expected + "...");
}

}  // namespace
}  // namespace tovra::engine
