// The orphaned-image sweep: removes every regular file in <app data>/images whose path text no
// stored message refers to (paths compared in their lexically normal form, letter case kept;
// subdirectories are left alone). One pass runs
// in the setup step, then one every hour. Blocking; thread-safe (the Database lock is held only
// while the referenced paths are read, never while files are deleted).
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "store/database.h"
#include "util/result.h"

namespace tovra::images {

inline constexpr std::chrono::milliseconds orphan_sweep_period = std::chrono::hours(1);

// Deletes the unreferenced regular files and returns how many went; a missing images directory
// gives 0. Fails only when the directory cannot be listed ("failed to read images directory: ").
Result<size_t> cleanup_orphaned_images(const std::filesystem::path& app_data_dir,
                                       const std::vector<std::string>& referenced);

// One pass against the database. A poisoned lock, a failed query or an unresolvable
// application-data directory end it quietly, deleting nothing.
void sweep_orphaned_images(host::Host& app, store::Database& db);

// Repeats the pass every `period` on the runtime until the process ends; the first tick, due at
// once, is skipped (the setup step has just run a pass).
void start_orphaned_image_cleanup_task(host::Host& app, store::Database& db,
                                       std::chrono::milliseconds period = orphan_sweep_period);

}  // namespace tovra::images
