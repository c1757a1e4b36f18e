#include "images/orphan_sweep.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>
#include <unordered_set>

#include "host/runtime.h"
#include "images/image_store.h"
#include "images/path_text.h"

namespace tovra::images {

namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool is_regular_file_following_links(const fs::path& path) {
  struct stat metadata {};
  return ::stat(path.c_str(), &metadata) == 0 && S_ISREG(metadata.st_mode);
}

}  // namespace

Result<size_t> cleanup_orphaned_images(const fs::path& app_data_dir,
                                       const std::vector<std::string>& referenced) {
  fs::path directory = images_dir(app_data_dir);
  struct stat metadata {};
  if (::stat(directory.c_str(), &metadata) != 0) return size_t{0};

  std::unique_ptr<DIR, DirCloser> listing(::opendir(directory.c_str()));
  if (!listing) {
    return error(image_error_message("failed to read images directory",
                                     std::generic_category().message(errno)));
  }
  // Stored paths may spell the data directory differently from today (a doubled or trailing
  // separator, a "." in XDG_DATA_HOME): both sides are compared in their normal form, each file
  // looked up in a set of them, so that a pass costs the same per file whatever the count.
  std::unordered_set<std::string> kept;
  kept.reserve(referenced.size());
  for (const std::string& path : referenced) kept.insert(normal_path_text(path));
  size_t removed = 0;
  while (const dirent* entry = ::readdir(listing.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = directory / name;
    if (!is_regular_file_following_links(path)) continue;
    std::string text = normal_path_text(lossy_path_text(path));
    if (kept.contains(text)) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

void sweep_orphaned_images(host::Host& app, store::Database& db) {
  auto referenced = store::referenced_image_paths(db);
  if (!referenced) return;
  auto app_data_dir = app.app_data_dir();
  if (!app_data_dir) return;
  (void)cleanup_orphaned_images(*app_data_dir, *referenced);
}

void start_orphaned_image_cleanup_task(host::Host& app, store::Database& db,
                                       std::chrono::milliseconds period) {
  auto first_tick = std::make_shared<std::atomic<bool>>(true);
  app.runtime().every(period, [&app, &db, first_tick] {
    if (first_tick->exchange(false)) return;
    sweep_orphaned_images(app, db);
  });
}

}  // namespace tovra::images
