// libFuzzer target for the asset protocol's path lookup, against a small scope folder on disk
// with a file, a nested file, a link out, a link inside and a FIFO: no crash, no hang, and what is
// served is always a regular file below the scope with its own bytes; the file outside never is.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "host/asset_scope.h"
#include "util/path_containment.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root, scope, outside;
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "tovra-asset-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = fs::canonical(pattern);
    scope = root / "data";
    outside = root / "outside";
    fs::create_directories(scope / "images" / "deep");
    fs::create_directories(outside);
    std::ofstream(scope / "images" / "a.jpg") << "image a";
    std::ofstream(scope / "images" / "deep" / "b c%.png") << "image b";
    std::ofstream(outside / "secret.png") << "secret";
    fs::create_symlink(outside, scope / "images" / "out");
    fs::create_symlink(scope / "images" / "a.jpg", scope / "inside.jpg");
    ::mkfifo((scope / "images" / "pipe.jpg").c_str(), 0600);
  }
};

const Tree& tree() {
  static const Tree made;
  return made;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Tree& files = tree();
  std::string_view tail(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Most inputs start inside the scope, so that the lookup gets past its first test.
  std::string request =
      (data[0] & 1) ? "/" + files.scope.string() + std::string(tail) : std::string(tail);
  const tovra::host::AssetRequest answer = tovra::host::read_asset_request(request, {files.scope});
  if (answer.access != tovra::host::AssetAccess::allowed) return 0;
  if (tovra::containment(answer.file, files.scope) != tovra::Containment::below) std::abort();
  if (!fs::is_regular_file(answer.file) || read_bytes(answer.file) != answer.bytes) std::abort();
  if (answer.bytes == "secret") std::abort();
  return 0;
}
