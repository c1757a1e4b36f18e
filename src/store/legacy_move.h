// The one-time move of a database file (with its "-wal" and "-shm" files) from the legacy folder
// `.tovra` of the user's home into the application-data directory. Every failure is ignored: the
// move is best effort and the open goes on. Not thread-safe (runs once, before the open).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace tovra::store {

// The file operations the move uses; each reports whether it succeeded.
struct FileOps {
  std::function<bool(const std::filesystem::path&)> attributes_readable;
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Copies, replacing a file at `to`.
  std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
  std::function<bool(const std::filesystem::path&)> remove;
};

FileOps real_file_ops();

// The user's home folder: $HOME, else the password database's entry; none when neither is known.
std::optional<std::filesystem::path> find_profile_folder();

// Moves `<profile>/.tovra/tovra.db` and its side files to `database_path` when `database_path`
// cannot be examined (it does not exist) and the legacy file can.
void move_legacy_database(const std::filesystem::path& database_path,
                          const std::optional<std::filesystem::path>& profile_folder,
                          const FileOps& ops = real_file_ops());

}  // namespace tovra::store
