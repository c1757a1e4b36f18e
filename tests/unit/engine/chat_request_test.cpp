/*
 * Checks the steps that turn a question into a chat request, without sending anything: the
 * endpoint URL, the user's text with an optional quote, the stored images, the JSON bodies and the
 * headers. Images go in as paths, are read only if they resolve to files in the images folder, and
 * come out as base64, the form the body tests start from. Bodies are compared as text, so the
 * order of keys counts too.
 */
#include "engine/chat_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "util/base64.h"

namespace tovra::engine {
namespace {

// A base ending in three slashes loses them all before the path goes on. Nothing else is tidied:
// an empty base gives the bare path, and spaces around the base stay.
TEST(ChatEndpoint, DropsEveryTrailingSlashThenAddsTheKindsPath) {
  struct Case {
    std::string base;
    BackendKind kind;
    std::string url;
  } cases[] = {
      {.base = "https://openrouter.ai/api/v1",
       .kind = BackendKind::OpenAICompatible,
       .url = "https://openrouter.ai/api/v1/chat/completions"},
      {.base = "https://h/v1///",
       .kind = BackendKind::OpenAICompatible,
       .url = "https://h/v1/chat/completions"},
      {.base = "http://127.0.0.1:11434/",
       .kind = BackendKind::Ollama,
       .url = "http://127.0.0.1:11434/api/chat"},
      {.base = "", .kind = BackendKind::OpenAICompatible, .url = "/chat/completions"},
      {.base = " h ", .kind = BackendKind::Ollama, .url = " h /api/chat"},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_endpoint_url(c.base, c.kind), c.url) << c.base;
}

// The quote in the second row is a space, a newline and a no-break space in UTF-8, and counts as
// blank. Neither the message nor a non-blank quote is trimmed, and an empty message still gets the
// [Request] heading when there is a quote.
TEST(UserText, WrapsOnlyANonBlankQuote) {
  struct Case {
    std::string message;
    std::optional<std::string> quote;
    std::string text;
  } cases[] = {
      {.message = "hi", .quote = std::nullopt, .text = "hi"},
      {.message = " hi ", .quote = " \n\xc2\xa0", .text = " hi "},
      {.message = "", .quote = std::nullopt, .text = ""},
      {.message = "", .quote = "q", .text = "[Highlighted Text]\n\"q\"\n\n[Request]\n"},
      {.message = " do ", .quote = " q ", .text = "[Highlighted Text]\n\" q \"\n\n[Request]\n do "},
  };
  for (const auto& c : cases) EXPECT_EQ(user_text(c.message, c.quote), c.text);
}

// A data directory with its images folder and a file outside it.
class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's files.
    root_ = std::filesystem::temp_directory_path() /
            ("engine-images-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    dir_ = root_ / "images";
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string write(const std::filesystem::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path root_;
  std::filesystem::path dir_;
};

TEST_F(ImageFiles, EncodesEachFileInOrderAndStopsAtTheFirstFailure) {
  // The length is given because the bytes hold a NUL; without it the string would end after two.
  // The three bytes ff d8 00 encode to /9gA.
  const std::string a = write(dir_ / "a.jpg", std::string("\xff\xd8\x00", 3));
  const std::string b = write(dir_ / "b.txt", "not an image at all");
  auto images = read_images_base64({a, b}, dir_);
  ASSERT_TRUE(images);
  EXPECT_EQ(*images, (std::vector<std::string>{"/9gA", base64_encode("not an image at all")}));

  const std::string missing = (dir_ / "gone.jpg").string();
  // The error is about the second path, not the third, which would also be refused: the order of
  // the list decides what is reported.
  auto failed = read_images_base64({a, missing, "/etc/passwd"}, dir_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to read image " + missing + ": No such file or directory");
}

TEST_F(ImageFiles, OnlyRegularFilesInsideTheImagesFolderAreRead) {
  const std::string outside = write(root_ / "secret.jpg", "secret");
  const std::string inside = write(dir_ / "in.jpg", "image");
  std::filesystem::create_symlink(outside, dir_ / "link-out.jpg");
  // Where a link points decides, not where it lies: this one is outside the folder but is read,
  // and the one above is inside it but refused.
  std::filesystem::create_symlink(inside, root_ / "link-in.jpg");
  std::filesystem::create_directories(dir_ / "sub");
  // An ordinary open of a pipe with no writer blocks, so a reader that did not check the file type
  // in time would hang here.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.jpg").c_str(), 0600), 0);
  const std::string outside_text = "path is outside the images directory";
  // The place is judged before the type, so the images folder itself counts as outside, while sub
  // is reported as a directory. The row with a NUL would name in.jpg if the path were cut at that
  // byte.
  struct Case {
    std::string path;
    std::optional<std::string> reason;  // none: read
  } cases[] = {
      {.path = inside, .reason = std::nullopt},
      // Resolves to a stored image.
      {.path = (root_ / "link-in.jpg").string(), .reason = std::nullopt},
      {.path = (dir_ / "sub" / ".." / "in.jpg").string(), .reason = std::nullopt},
      {.path = outside, .reason = outside_text},
      {.path = "/etc/passwd", .reason = outside_text},
      {.path = (dir_ / "link-out.jpg").string(), .reason = outside_text},
      {.path = (dir_ / ".." / "secret.jpg").string(), .reason = outside_text},
      {.path = dir_.string(), .reason = outside_text},
      {.path = (dir_ / "sub").string(), .reason = "Is a directory"},
      {.path = (dir_ / "pipe.jpg").string(), .reason = "not a regular file"},
      {.path = inside + std::string("\0", 1) + "x", .reason = "No such file or directory"},
      {.path = "", .reason = "Invalid argument"},
  };
  for (const auto& c : cases) {
    auto bytes = read_stored_image(c.path, dir_);
    EXPECT_EQ(bytes.ok(), !c.reason) << c.path;
    if (c.reason && !bytes) {
      EXPECT_EQ(bytes.error(), *c.reason) << c.path;
    }
  }
  // With no data directory, nothing is a stored image.
  EXPECT_FALSE(read_stored_image(inside, std::filesystem::path()));
}

TEST(RequestBodies, AreWrittenByteForByte) {
  // The blank text of the second message yields no text part, and the empty image list of the
  // fourth gives a plain string, just as no list does.
  const std::vector<ModelMessage> messages = {
      {"system", "S", std::nullopt},
      {"user", " ", std::vector<std::string>{"QQ==", "Qg=="}},
      {"assistant", "r\xc3\xa9", std::nullopt},
      {"user", "t", std::vector<std::string>{}},
      {"user", "with", std::vector<std::string>{"Qw=="}},
  };
  EXPECT_EQ(
      to_json_text(openai_request_body("m", messages)),
      R"({"model":"m","messages":[{"role":"system","content":"S"},)"
      R"({"role":"user","content":[{"type":"image_url","image_url":{"url":"data:image/jpeg;base64,QQ=="}},)"
      R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,Qg=="}}]},)"
      R"({"role":"assistant","content":"r)"
      "\xc3\xa9"
      R"("},{"role":"user","content":"t"},)"
      R"({"role":"user","content":[{"type":"text","text":"with"},)"
      R"({"type":"image_url","image_url":{"url":"data:image/jpeg;base64,Qw=="}}]}],)"
      R"("stream":true,"temperature":1.0,"top_p":0.95})");
  // Here the images sit beside the content as bare base64, without the data: prefix, and the
  // sampling values move into options.
  EXPECT_EQ(to_json_text(ollama_request_body("m", {messages[0], messages[4]}, false)),
            R"({"model":"m","messages":[{"role":"system","content":"S"},)"
            R"({"role":"user","content":"with","images":["Qw=="]}],"stream":true,"think":false,)"
            R"("options":{"temperature":1.0,"top_p":0.95,"top_k":64}})");
}

TEST(RequestHeaders, KeyRefererTitleThenContentType) {
  const HttpRequest request =
      openai_http_request("https://h/chat/completions", "sk-1", "https://ref", Json::object());
  EXPECT_EQ(request.headers, (std::vector<HttpHeader>{{"Authorization", "Bearer sk-1"},
                                                      {"HTTP-Referer", "https://ref"},
                                                      {"X-Title", "Idrevan Plenx"},
                                                      {"Content-Type", "application/json"}}));
  EXPECT_EQ(request.body, "{}");
}

}  // namespace
}  // namespace tovra::engine
