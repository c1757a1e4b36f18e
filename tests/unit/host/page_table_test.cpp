// The page table as built into the executable, and the tool that builds it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "host/gtk/brotli_decoder.h"
#include "host/gtk/page_assets.h"

namespace tovra::host {
namespace {

namespace fs = std::filesystem;

// Walks the table once to check its order, its streams and their sharing, then looks the entry
// page up the way a request would.
TEST(BuiltPageTable, EveryStreamDecodesAndTheEntryPageIsThere) {
  const EmbeddedAssetTable& table = gtk::embedded_page_assets();
  ASSERT_NE(find_embedded_asset(table, "/index.html"), nullptr);
  // Maps decoded contents to the first stream that produced them. The views point into the table
  // itself.
  std::map<std::string, std::string_view> stream_of_file;
  for (size_t i = 0; i < table.assets.size(); ++i) {
    const EmbeddedAsset& asset = table.assets[i];
    if (i > 0) {
      // Strictly less, so a path that appears twice fails as well.
      EXPECT_LT(table.assets[i - 1].path, asset.path) << "sorted for lookup";
    }
    auto bytes = gtk::brotli_decompress(asset.stream);
    ASSERT_TRUE(bytes) << asset.path;
    // A file that appears under two paths is one stored stream.
    auto [it, fresh] = stream_of_file.emplace(*bytes, asset.stream);
    if (!fresh) {
      // Compares addresses rather than bytes: equal streams at two addresses would mean the file
      // was stored twice.
      EXPECT_EQ(it->second.data(), asset.stream.data()) << asset.path;
    }
  }
  // The bare "/" is answered with the entry page and reports that page's path, not the one asked
  // for.
  auto served = lookup_embedded_asset(table, "/", gtk::brotli_decompress);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->path, "/index.html");
  EXPECT_EQ(served->content_type, "text/html");
}

// A file that cannot be opened reads as an empty string, which the pattern checks then reject.
std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the tool through the shell with its error output dropped. The result is the raw status from
// std::system, so compare it with zero and nothing else.
int embed(const std::string& args) {
  return std::system((std::string(TOVRA_EMBED_ASSETS) + " " + args + " 2>/dev/null").c_str());
}

TEST(EmbedAssetsTool, StoresIdenticalFilesOnceAndFallsBack) {
  // The process id keeps test runs at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("tovra-embed-" + std::to_string(::getpid()));
  fs::create_directories(root / "dist" / "assets");
  fs::create_directories(root / "fallback");
  // Each temporary stream closes at the end of its statement, so the files are complete before the
  // tool reads them.
  std::ofstream(root / "dist" / "index.html") << "<p>page</p>";
  std::ofstream(root / "dist" / "icon.ico") << "same bytes";
  std::ofstream(root / "dist" / "assets" / "icon-copy.ico") << "same bytes";
  std::ofstream(root / "fallback" / "index.html") << "<p>stand-in</p>";

  ASSERT_EQ(embed("table " + (root / "dist").string() + " " + (root / "fallback").string() + " " +
                  (root / "out.cpp").string()),
            0);
  std::string source = read(root / "out.cpp");
  auto count = [&](const std::string& pattern) {
    std::regex re(pattern);
    return std::distance(std::sregex_iterator(source.begin(), source.end(), re),
                         std::sregex_iterator());
  };
  // Three files with two different contents give two streams.
  EXPECT_EQ(count("constexpr char stream_"), 2);
  std::smatch first, second;
  // The captured group is the name of the stream to which the path's entry refers.
  ASSERT_TRUE(std::regex_search(source, first, std::regex("\"/icon.ico\", \\{(stream_\\d+)")));
  ASSERT_TRUE(
      std::regex_search(source, second, std::regex("\"/assets/icon-copy.ico\", \\{(stream_\\d+)")));
  // The matches hold iterators into source, so they have to be compared before source is read anew
  // below.
  EXPECT_EQ(first[1], second[1]);

  // Without a built page the stand-in is embedded.
  ASSERT_EQ(embed("table " + (root / "missing").string() + " " + (root / "fallback").string() +
                  " " + (root / "out.cpp").string()),
            0);
  source = read(root / "out.cpp");
  // The fallback directory holds one file, and nothing of the first run may remain in the
  // rewritten output.
  EXPECT_EQ(count("constexpr char stream_"), 1);
  EXPECT_EQ(count("\"/icon.ico\""), 0);

  EXPECT_NE(embed("table only-one-argument"), 0);
  fs::remove_all(root);
}

}  // namespace
}  // namespace tovra::host
