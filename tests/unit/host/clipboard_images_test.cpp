/*
 * Checks how clipboard content becomes the list of images handed to the page. The plain tests call
 * the free functions directly with byte strings and target names, while the fixture test works in
 * a fresh temporary directory because links, pipes and size limits need real files. Files and the
 * clipboard's own image both go through clipboard_images, which decides by content and size what
 * is kept, and clipboard_images_json turns the result into the page's answer.
 */
#include "host/clipboard_images.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "util/base64.h"

namespace tovra::host {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::string jpeg = std::string("\xff\xd8\xff\xe0", 4) + "rest of a jpeg";

TEST(ClipboardImages, FormatsBySignatureAndTheTargetTakenAsItIs) {
  EXPECT_EQ(image_type_of(png), "image/png");
  EXPECT_EQ(image_type_of(jpeg), "image/jpeg");
  EXPECT_EQ(image_type_of("GIF89a..."), "image/gif");
  // The sv suffix keeps the zero bytes of the size field. As a plain C string the literal would
  // end after \x10, and the WEBP mark at offset 8 would never be seen. The WAVE row below shows
  // that RIFF alone is not enough.
  EXPECT_EQ(image_type_of("RIFF\x10\0\0\0WEBPVP8 "sv), "image/webp");
  EXPECT_EQ(image_type_of("BM\x36\0\0\0"sv), std::nullopt);  // BMP: the page's store takes none
  EXPECT_EQ(image_type_of("RIFF\x10\0\0\0WAVE"sv), std::nullopt);
  EXPECT_EQ(image_type_of(""), std::nullopt);

  // The format decides, not the order of the offer: PNG wins although JPEG is listed before it.
  EXPECT_EQ(preferred_image_target({"TARGETS", "image/jpeg", "image/png"}), "image/png");
  EXPECT_EQ(preferred_image_target({"image/bmp", "image/webp"}), "image/webp");
  EXPECT_EQ(preferred_image_target({"UTF8_STRING", "image/bmp"}), std::nullopt);
}

TEST(ClipboardImages, LocalFilesOfAFileList) {
  struct Case {
    const char* list;
    std::vector<fs::path> files;
  };
  // Lines may end in CRLF or LF, and a leading copy or cut line is passed over. Entries naming
  // another host, another scheme, a relative path, a malformed escape or an encoded NUL yield
  // nothing, and neither does a bare path without a scheme.
  const Case cases[] = {
      {.list = "file:///home/a/one.png\r\nfile:///home/a/two.jpg\r\n",
       .files = {"/home/a/one.png", "/home/a/two.jpg"}},
      {.list = "# a comment\nfile:///tmp/with%20space.png\n\n", .files = {"/tmp/with space.png"}},
      {.list = "file://localhost/tmp/x.png", .files = {"/tmp/x.png"}},
      {.list = "FILE:/tmp/short.png", .files = {"/tmp/short.png"}},
      {.list = "copy\nfile:///tmp/a.png\nfile:///tmp/b.png", .files = {"/tmp/a.png", "/tmp/b.png"}},
      {.list = "cut\nfile:///tmp/a.png", .files = {"/tmp/a.png"}},
      {.list = "file://elsewhere/tmp/x.png\nhttps://example.com/x.png\nsftp://h/x.png",
       .files = {}},
      {.list = "file:///tmp/bad%zz.png\nfile:///tmp/nul%00.png\nfile:relative.png", .files = {}},
      {.list = "/tmp/a plain path.png", .files = {}},
      {.list = "", .files = {}},
  };
  for (const Case& c : cases) EXPECT_EQ(files_of_uri_list(c.list), c.files) << c.list;
}

class ClipboardImageFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array, and dir_ can
    // be set only afterwards.
    char pattern[] = "/tmp/tovra-clipboard-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& bytes) {
    fs::path path = dir_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement. Callers
    // resize or read the file straight after.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  fs::path dir_;
};

TEST_F(ClipboardImageFiles, OnlyRegularImageFilesWithinTheLimitsInListOrder) {
  fs::path fifo = dir_ / "pipe.png";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // must be skipped, never waited on
  fs::create_directory(dir_ / "folder.png");
  fs::path big = write("big.png", png);
  // Growing the file pads it with zeros and leaves the PNG signature in front, so one byte too
  // many is the only ground for refusal.
  fs::resize_file(big, clipboard_image_byte_limit + 1);
  fs::path at_limit = write("limit.jpg", jpeg);
  fs::resize_file(at_limit, clipboard_image_byte_limit);
  // The link dangles for now; its target is written while the file list below is built, before
  // clipboard_images runs.
  fs::create_symlink(dir_ / "b.jpg", dir_ / "link.jpg");
  ClipboardContent content;
  content.files = {fifo,
                   dir_ / "folder.png",
                   write("text.png", "not an image at all"),
                   big,
                   dir_ / "missing.png",
                   write("a.png", png),
                   write("b.jpg", jpeg),
                   dir_ / "link.jpg",
                   at_limit};
  // The first five entries drop out: pipe, folder, text, oversized and missing. That leaves a.png,
  // b.jpg and link.jpg as images 0, 1 and 2.
  std::vector<ClipboardImage> images = clipboard_images(content);
  ASSERT_EQ(images.size(), clipboard_image_count_limit);
  EXPECT_EQ(images[0].type, "image/png");
  EXPECT_EQ(images[0].bytes, png);
  EXPECT_EQ(images[1].type, "image/jpeg");
  EXPECT_EQ(images[2].bytes, jpeg);  // through the link; the fourth image is left out
}

TEST(ClipboardImages, TheClipboardsOwnImageIsTypedByItsBytes) {
  ClipboardContent claimed;
  // The claimed type and the bytes disagree on purpose; the bytes must win.
  claimed.image = ClipboardImage{"image/png", jpeg};
  std::vector<ClipboardImage> images = clipboard_images(claimed);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].type, "image/jpeg");

  ClipboardContent junk;
  junk.image = ClipboardImage{"image/png", "<svg/>"};
  EXPECT_TRUE(clipboard_images(junk).empty());
  ClipboardContent huge;
  // The limit's worth of filler follows the whole PNG sample, so the total is too large by that
  // sample's length.
  huge.image = ClipboardImage{"image/png", png + std::string(clipboard_image_byte_limit, 'x')};
  EXPECT_TRUE(clipboard_images(huge).empty());
  EXPECT_TRUE(clipboard_images({}).empty());
}

TEST(ClipboardImages, AnswerForThePage) {
  Json answer = clipboard_images_json({{"image/png", png}, {"image/jpeg", jpeg}});
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["type"], "image/png");
  EXPECT_EQ(base64_decode(answer[1]["data"].get<std::string>()), jpeg);
  // An empty result has to be an empty array, which does not compare equal to a null value.
  EXPECT_EQ(clipboard_images_json({}), Json::array());
}

}  // namespace
}  // namespace tovra::host
