#include "engine/chat_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "util/base64.h"

namespace tovra::engine {
namespace {

TEST(ChatEndpoint, DropsEveryTrailingSlashThenAddsTheKindsPath) {
  struct Case {
    std::string base;
    BackendKind kind;
    std::string url;
  } cases[] = {
      {"https://openrouter.ai/api/v1", BackendKind::OpenAICompatible,
       "https://openrouter.ai/api/v1/chat/completions"},
      {"https://h/v1///", BackendKind::OpenAICompatible, "https://h/v1/chat/completions"},
      {"http://127.0.0.1:11434/", BackendKind::Ollama, "http://127.0.0.1:11434/api/chat"},
      {"", BackendKind::OpenAICompatible, "/chat/completions"},
      {" h ", BackendKind::Ollama, " h /api/chat"},
  };
  for (const auto& c : cases) EXPECT_EQ(chat_endpoint_url(c.base, c.kind), c.url) << c.base;
}

TEST(UserText, WrapsOnlyANonBlankQuote) {
  struct Case {
    std::string message;
    std::optional<std::string> quote;
    std::string text;
  } cases[] = {
      {"hi", std::nullopt, "hi"},
      {" hi ", " \n\xc2\xa0", " hi "},
      {"", std::nullopt, ""},
      {"", "q", "[Highlighted Text]\n\"q\"\n\n[Request]\n"},
      {" do ", " q ", "[Highlighted Text]\n\" q \"\n\n[Request]\n do "},
  };
  for (const auto& c : cases) EXPECT_EQ(user_text(c.message, c.quote), c.text);
}

class ImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("engine-images-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path dir_;
};

TEST_F(ImageFiles, EncodesEachFileInOrderAndStopsAtTheFirstFailure) {
  const std::string a = write("a.jpg", std::string("\xff\xd8\x00", 3));
  const std::string b = write("b.txt", "not an image at all");
  auto images = read_images_base64({a, b});
  ASSERT_TRUE(images);
  EXPECT_EQ(*images, (std::vector<std::string>{"/9gA", base64_encode("not an image at all")}));

  const std::string missing = (dir_ / "gone.jpg").string();
  auto failed = read_images_base64({a, missing, dir_.string()});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "failed to read image " + missing + ": No such file or directory");
  auto directory = read_images_base64({dir_.string()});
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error(), "failed to read image " + dir_.string() + ": Is a directory");
}

TEST(RequestBodies, AreWrittenByteForByte) {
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
