/*
 * Brings a database found at `.tovra/tovra.db` under the home folder to a new path, working
 * through a table of file operations so that the steps do not depend on the real file system.
 * move_legacy_database takes the optional folder that find_profile_folder yields, checks both
 * ends, then transfers the main file before its side files. The operations of real_file_ops pass
 * an error_code to std::filesystem, so a failed call comes back as false.
 */
#include "store/legacy_move.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace tovra::store {

namespace fs = std::filesystem;

FileOps real_file_ops() {
  FileOps ops;
  ops.attributes_readable = [](const fs::path& path) {
    std::error_code failure;
    fs::file_status status = fs::status(path, failure);
    return !failure && fs::exists(status);
  };
  ops.rename = [](const fs::path& from, const fs::path& to) {
    std::error_code failure;
    fs::rename(from, to, failure);
    return !failure;
  };
  ops.copy = [](const fs::path& from, const fs::path& to) {
    std::error_code failure;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, failure);
    return !failure;
  };
  ops.remove = [](const fs::path& path) {
    std::error_code failure;
    return fs::remove(path, failure) && !failure;
  };
  return ops;
}

std::optional<fs::path> find_profile_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives return value 0 with `found` null, so both are tested.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir)
    return std::nullopt;
  return fs::path(found->pw_dir);
}

namespace {

// Rename, else copy and delete the source only when the copy succeeded.
void transfer_file(const fs::path& from, const fs::path& to, const FileOps& ops) {
  if (ops.rename(from, to)) return;
  if (ops.copy(from, to)) ops.remove(from);
}

// Appends to the name itself, "tovra.db" to "tovra.db-wal"; the path operator / would add a
// component.
fs::path with_suffix(const fs::path& path, const char* suffix) {
  return fs::path(path.native() + suffix);
}

}  // namespace

void move_legacy_database(const fs::path& database_path,
                          const std::optional<fs::path>& profile_folder, const FileOps& ops) {
  if (ops.attributes_readable(database_path) || !profile_folder) return;
  fs::path legacy = *profile_folder / ".tovra" / "tovra.db";
  if (!ops.attributes_readable(legacy)) return;
  transfer_file(legacy, database_path, ops);
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path side = with_suffix(legacy, suffix);
    if (ops.attributes_readable(side)) transfer_file(side, with_suffix(database_path, suffix), ops);
  }
}

}  // namespace tovra::store
