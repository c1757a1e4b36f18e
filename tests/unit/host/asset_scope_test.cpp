/*
 * Checks which files read_asset_request hands out when it may serve only what lies below given
 * folders. The fixture builds a real tree with links, a pipe and look-alike neighbours, because
 * the decision depends on where a path really leads and not just on its text. Tests turn a path
 * into a request with encode, then compare the access result and, for allowed files, the resolved
 * path and the bytes.
 */
#include "host/asset_scope.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tovra::host {
namespace {

namespace fs = std::filesystem;

std::string encode(const std::string& path) {
  std::string out = "/";
  const char* hex = "0123456789ABCDEF";
  // The unsigned type matters twice: isalnum is undefined for negative values, and c >> 4 must
  // stay within the 16 hex digits.
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // High half first: '/' is 0x2F and becomes "%2F". Slashes are encoded as well, so "/tmp/a"
      // turns into "/%2Ftmp%2Fa", where only the first slash belongs to the request itself.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// <root>/data (the scope) holding images/a.jpg, a named pipe and links in (`alias` to images)
// and out (`link` to the folder <root>/secrets); <root>/data-evil and <root>/outside.jpg beside it.
class AssetScope : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name into this array, so it cannot be a string literal.
    char pattern[] = "/tmp/tovra-asset-scope-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    data_ = root_ / "data";
    fs::create_directories(data_ / "images");
    // Shares the text "data" with the scope, so a plain prefix comparison would wrongly let it in.
    fs::create_directories(root_ / "data-evil");
    write(data_ / "images" / "a.jpg");
    write(root_ / "outside.jpg");
    write(root_ / "data-evil" / "b.jpg");
    fs::create_symlink(root_ / "outside.jpg", data_ / "images" / "out.jpg");
    // Leads to the scope's own parent, so everything beside the scope can be reached by a path
    // that starts inside it.
    fs::create_symlink(root_, data_ / "up");
    fs::create_symlink(data_ / "images" / "a.jpg", data_ / "in.jpg");
    fs::create_directories(root_ / "secrets");
    write(root_ / "secrets" / "secret.png");
    fs::create_symlink(root_ / "secrets", data_ / "link");
    fs::create_symlink(data_ / "images", data_ / "alias");
    ASSERT_EQ(::mkfifo((data_ / "images" / "pipe.jpg").c_str(), 0600), 0);
  }
  // remove_all deletes links without following them, so the link back to the root does no harm.
  void TearDown() override { fs::remove_all(root_); }

  static void write(const fs::path& file, const std::string& bytes = "bytes") {
    std::ofstream(file) << bytes;
  }
  AssetAccess access(const std::string& request) {
    return read_asset_request(request, {data_}).access;
  }

  fs::path root_, data_;
};

TEST_F(AssetScope, AllowsOnlyFilesBelowTheScope) {
  const std::string data = data_.string();
  const std::string root = root_.string();
  struct Case {
    std::string request;
    // `missing` is the answer for paths that stay inside but hold no regular file. Paths that lead
    // out are `forbidden` even when the target does not exist, as with /link/missing.png. Any ".."
    // is refused, even where the result would lie inside again, while "." and doubled slashes are
    // accepted. encode turns the literal name "%2E%2E" into "%252E%252E", so decoding once gives
    // an odd folder name and not "..".
    AssetAccess expected;
  };
  const Case cases[] = {
      {.request = encode(data + "/images/a.jpg"), .expected = AssetAccess::allowed},
      {.request = encode(data + "/./images//a.jpg"), .expected = AssetAccess::allowed},
      // Link to a file inside.
      {.request = encode(data + "/in.jpg"), .expected = AssetAccess::allowed},
      // Linked folder inside.
      {.request = encode(data + "/alias/a.jpg"), .expected = AssetAccess::allowed},
      {.request = encode(data + "/images/missing.jpg"), .expected = AssetAccess::missing},
      // A directory is no file.
      {.request = encode(data + "/images"), .expected = AssetAccess::missing},
      {.request = encode(root + "/outside.jpg"), .expected = AssetAccess::forbidden},
      // Name prefix only.
      {.request = encode(root + "/data-evil/b.jpg"), .expected = AssetAccess::forbidden},
      {.request = encode(data), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/../outside.jpg"), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/images/../../outside.jpg"), .expected = AssetAccess::forbidden},
      // Link leading out.
      {.request = encode(data + "/images/out.jpg"), .expected = AssetAccess::forbidden},
      // Linked directory.
      {.request = encode(data + "/up/outside.jpg"), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/up/data-evil/b.jpg"), .expected = AssetAccess::forbidden},
      // A missing folder, then "..", then a link out: ".." is never applied to names.
      {.request = encode(data + "/nope/../link/secret.png"), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/link/secret.png"), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/link/missing.png"), .expected = AssetAccess::forbidden},
      // ".." at the end.
      {.request = encode(data + "/images/.."), .expected = AssetAccess::forbidden},
      {.request = encode(data + "/images/a.jpg/.."), .expected = AssetAccess::forbidden},
      // Opened without waiting; no file.
      {.request = encode(data + "/images/pipe.jpg"), .expected = AssetAccess::missing},
      {.request = encode("/etc/passwd"), .expected = AssetAccess::forbidden},
      {.request = encode("images/a.jpg"), .expected = AssetAccess::forbidden},  // relative
      // Unencoded still works.
      {.request = "/" + data + "/images/a.jpg", .expected = AssetAccess::allowed},
      // Dots encoded in the path are decoded once, then refused like plain ones.
      {.request = "/" + data + "/%2E%2E/outside.jpg", .expected = AssetAccess::forbidden},
      {.request = "/" + data + "/images/%2e%2e/images/a.jpg", .expected = AssetAccess::forbidden},
      {.request = "/" + data + "/nope/%2E%2E/link/secret.png", .expected = AssetAccess::forbidden},
      {.request = "/" + data + "/images/%2E/a.jpg", .expected = AssetAccess::allowed},
      // Literal "%2E%2E".
      {.request = encode(data + "/%2E%2E/outside.jpg"), .expected = AssetAccess::missing},
      // Bad escape.
      {.request = "/" + data + "/images/a.jpg%zz", .expected = AssetAccess::forbidden},
      {.request = "/" + data + "/images/a.jpg%00", .expected = AssetAccess::forbidden},  // NUL
      {.request = "", .expected = AssetAccess::forbidden},
  };
  for (const Case& c : cases) EXPECT_EQ(access(c.request), c.expected) << c.request;
}

TEST_F(AssetScope, ServesTheBytesOfTheFileTheLinkLeadsTo) {
  // Different from the default text in the other files, so the bytes show which file was read.
  write(data_ / "images" / "a.jpg", "jpeg bytes");
  auto resolved = read_asset_request(encode(data_.string() + "/in.jpg"), {data_});
  ASSERT_EQ(resolved.access, AssetAccess::allowed);
  // The expected path is made canonical too, as the temporary folder may itself be reached through
  // a link.
  EXPECT_EQ(resolved.file, fs::canonical(data_ / "images" / "a.jpg"));
  EXPECT_EQ(resolved.bytes, "jpeg bytes");
  // A refused request must carry no content, not just a refusing status.
  EXPECT_TRUE(
      read_asset_request(encode(data_.string() + "/link/secret.png"), {data_}).bytes.empty());
}

TEST_F(AssetScope, ScopeDirectoryThatDoesNotExistYet) {
  // The folder is never created. Paths below it are still judged to be inside, hence missing, and
  // those outside stay forbidden.
  fs::path later = root_ / "later";
  EXPECT_EQ(read_asset_request(encode(later.string() + "/x.jpg"), {later}).access,
            AssetAccess::missing);
  EXPECT_EQ(read_asset_request(encode(root_.string() + "/outside.jpg"), {later}).access,
            AssetAccess::forbidden);
}

}  // namespace
}  // namespace tovra::host
