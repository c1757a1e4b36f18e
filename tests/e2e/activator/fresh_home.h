// A throw-away home for everything a test starts: HOME, the XDG directories and the working
// directory point into a new temporary directory, removed (with the old values put back) at the
// end.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tovra::testing {

class FreshHome {
 public:
  FreshHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tovra-e2e-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    for (const char* dir : {"home", "data", "config", "cache", "work"})
      std::filesystem::create_directories(root_ / dir);
    set("HOME", root_ / "home");
    set("XDG_DATA_HOME", root_ / "data");
    set("XDG_CONFIG_HOME", root_ / "config");
    set("XDG_CACHE_HOME", root_ / "cache");
    // The session bus and accessibility launcher that the first GTK child auto-launches outlive
    // the test and keep its environment; a runtime directory that lasts as long as the process
    // keeps their sockets valid for the later tests (and out of any real home).
    set("XDG_RUNTIME_DIR", process_runtime_dir());
    previous_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_ / "work");
  }
  ~FreshHome() {
    std::filesystem::current_path(previous_cwd_);
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FreshHome(const FreshHome&) = delete;
  FreshHome& operator=(const FreshHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data"; }

 private:
  static std::filesystem::path process_runtime_dir() {
    struct RuntimeDir {
      std::filesystem::path path;
      RuntimeDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tovra-e2e-runtime-XXXXXX").string();
        path = ::mkdtemp(pattern.data());  // mode 0700, as a runtime directory must be
      }
      ~RuntimeDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
      }
    };
    static const RuntimeDir dir;
    return dir.path;
  }

  void set(const std::string& name, const std::filesystem::path& value) {
    const char* old = ::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  std::filesystem::path root_;
  std::filesystem::path previous_cwd_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tovra::testing
