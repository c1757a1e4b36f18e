// The permission table of the host's built-in commands ("plugin:<plugin>|<command>"): the
// catalogue of the nine core plugins and the host's own clipboard plugin, the one capability
// "default", its resolution into allowed and denied maps, and the check of one call. The
// program's own commands are never checked here. Everything is built once at start-up and
// read-only afterwards (safe from any thread).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace tovra::host {

enum class OriginKind { local, remote };

// One plugin of the catalogue: its commands (each with an "allow-" and a "deny-" permission,
// "_" written as "-") and the permission names of its set "default".
struct PluginPermissions {
  std::string key;     // "core:window"
  std::string plugin;  // "window"
  std::vector<std::string> commands;
  std::vector<std::string> default_set;
};

struct PermissionCatalogue {
  std::vector<PluginPermissions> plugins;
  std::vector<std::string> core_default_set;  // "core:window:default", ...
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // glob patterns
  OriginKind origin = OriginKind::local;
  std::vector<std::string> permissions;  // "core:window:allow-hide", "core:app:default", ...
};

struct CommandGrant {
  std::vector<std::string> windows;   // glob patterns
  std::vector<std::string> webviews;  // glob patterns
  OriginKind origin = OriginKind::local;
};

struct PermissionTable {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
};

// Who is calling: the labels of the calling window and web view, and the page's origin kind.
struct Caller {
  std::string_view window_label;
  std::string_view webview_label;
  OriginKind origin = OriginKind::local;
};

const PermissionCatalogue& permission_catalogue();
const Capability& default_capability();
PermissionTable resolve_permission_table(const Capability& capability,
                                         const PermissionCatalogue& catalogue);

// "plugin:window|hide" and the like.
bool is_builtin_command(std::string_view name);
// Succeeds when a grant matches the caller and the name is not denied; otherwise fails with
// "Command {name} not allowed by ACL".
Result<void> check_builtin_command(const PermissionTable& table, std::string_view name,
                                   const Caller& caller);

// Glob match with "*" (any run of characters) and "?" (one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tovra::host
