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
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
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
    char pattern[] = "/tmp/tovra-asset-scope-XXXXXX";
    ASSERT_TRUE(mkdtemp(pattern));
    root_ = pattern;
    data_ = root_ / "data";
    fs::create_directories(data_ / "images");
    fs::create_directories(root_ / "data-evil");
    write(data_ / "images" / "a.jpg");
    write(root_ / "outside.jpg");
    write(root_ / "data-evil" / "b.jpg");
    fs::create_symlink(root_ / "outside.jpg", data_ / "images" / "out.jpg");
    fs::create_symlink(root_, data_ / "up");
    fs::create_symlink(data_ / "images" / "a.jpg", data_ / "in.jpg");
    fs::create_directories(root_ / "secrets");
    write(root_ / "secrets" / "secret.png");
    fs::create_symlink(root_ / "secrets", data_ / "link");
    fs::create_symlink(data_ / "images", data_ / "alias");
    ASSERT_EQ(::mkfifo((data_ / "images" / "pipe.jpg").c_str(), 0600), 0);
  }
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
    AssetAccess expected;
  };
  for (const Case& c : std::initializer_list<Case>{
           {encode(data + "/images/a.jpg"), AssetAccess::allowed},
           {encode(data + "/./images//a.jpg"), AssetAccess::allowed},
           {encode(data + "/in.jpg"), AssetAccess::allowed},       // link to a file inside
           {encode(data + "/alias/a.jpg"), AssetAccess::allowed},  // linked folder inside
           {encode(data + "/images/missing.jpg"), AssetAccess::missing},
           {encode(data + "/images"), AssetAccess::missing},  // a directory is no file
           {encode(root + "/outside.jpg"), AssetAccess::forbidden},
           {encode(root + "/data-evil/b.jpg"), AssetAccess::forbidden},  // name prefix only
           {encode(data), AssetAccess::forbidden},
           {encode(data + "/../outside.jpg"), AssetAccess::forbidden},
           {encode(data + "/images/../../outside.jpg"), AssetAccess::forbidden},
           {encode(data + "/images/out.jpg"), AssetAccess::forbidden},  // link leading out
           {encode(data + "/up/outside.jpg"), AssetAccess::forbidden},  // linked directory
           {encode(data + "/up/data-evil/b.jpg"), AssetAccess::forbidden},
           // A missing folder, then "..", then a link out: ".." is never applied to names.
           {encode(data + "/nope/../link/secret.png"), AssetAccess::forbidden},
           {encode(data + "/link/secret.png"), AssetAccess::forbidden},
           {encode(data + "/link/missing.png"), AssetAccess::forbidden},
           {encode(data + "/images/.."), AssetAccess::forbidden},  // ".." at the end
           {encode(data + "/images/a.jpg/.."), AssetAccess::forbidden},
           {encode(data + "/images/pipe.jpg"),
            AssetAccess::missing},  // opened without waiting; no file
           {encode("/etc/passwd"), AssetAccess::forbidden},
           {encode("images/a.jpg"), AssetAccess::forbidden},      // relative
           {"/" + data + "/images/a.jpg", AssetAccess::allowed},  // unencoded still works
           // Dots encoded in the path are decoded once, then refused like plain ones.
           {"/" + data + "/%2E%2E/outside.jpg", AssetAccess::forbidden},
           {"/" + data + "/images/%2e%2e/images/a.jpg", AssetAccess::forbidden},
           {"/" + data + "/nope/%2E%2E/link/secret.png", AssetAccess::forbidden},
           {"/" + data + "/images/%2E/a.jpg", AssetAccess::allowed},
           {encode(data + "/%2E%2E/outside.jpg"), AssetAccess::missing},  // literal "%2E%2E"
           {"/" + data + "/images/a.jpg%zz", AssetAccess::forbidden},     // bad escape
           {"/" + data + "/images/a.jpg%00", AssetAccess::forbidden},     // NUL
           {"", AssetAccess::forbidden},
       })
    EXPECT_EQ(access(c.request), c.expected) << c.request;
}

TEST_F(AssetScope, ServesTheBytesOfTheFileTheLinkLeadsTo) {
  write(data_ / "images" / "a.jpg", "jpeg bytes");
  auto resolved = read_asset_request(encode(data_.string() + "/in.jpg"), {data_});
  ASSERT_EQ(resolved.access, AssetAccess::allowed);
  EXPECT_EQ(resolved.file, fs::canonical(data_ / "images" / "a.jpg"));
  EXPECT_EQ(resolved.bytes, "jpeg bytes");
  EXPECT_TRUE(
      read_asset_request(encode(data_.string() + "/link/secret.png"), {data_}).bytes.empty());
}

TEST_F(AssetScope, ScopeDirectoryThatDoesNotExistYet) {
  fs::path later = root_ / "later";
  EXPECT_EQ(read_asset_request(encode(later.string() + "/x.jpg"), {later}).access,
            AssetAccess::missing);
  EXPECT_EQ(read_asset_request(encode(root_.string() + "/outside.jpg"), {later}).access,
            AssetAccess::forbidden);
}

}  // namespace
}  // namespace tovra::host
