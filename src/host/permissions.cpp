/*
 * Decides whether a window's page may run a built-in command. A catalogue of plugins and a
 * capability, both fixed in code, are resolved into a table of allowed and denied command names,
 * and each call is then looked up in that table by name, origin and window or web view label.
 * Permission names use dashes while command names keep their underscores; the resolver is the one
 * place that maps the first to the second. Resolution has to come before checking, since a name
 * missing from the table is refused. A denied name is refused whatever was allowed.
 */
#include "host/permissions.h"

#include <algorithm>
#include <utility>

namespace tovra::host {

namespace {

// Turns command names into permission names in the same order, so "set_size" gives
// "allow-set-size". The resolver spells its dashed names the same way; if the two differed, a
// default set would silently grant nothing.
std::vector<std::string> allow_all(const std::vector<std::string>& commands) {
  std::vector<std::string> names;
  for (const std::string& command : commands) {
    std::string name = "allow-" + command;
    std::replace(name.begin(), name.end(), '_', '-');
    names.push_back(std::move(name));
  }
  return names;
}

// `defaults` are both commands and members of the set "default"; `others` are commands that a
// capability has to name one by one.
PluginPermissions plugin(std::string name, std::vector<std::string> defaults,
                         std::vector<std::string> others = {}) {
  PluginPermissions entry;
  // The key is built before `name` is moved away in the next statement.
  entry.key = "core:" + name;
  entry.plugin = std::move(name);
  // Read `defaults` here, before it is moved into `commands` below; the other way round the
  // default set would come out empty.
  entry.default_set = allow_all(defaults);
  entry.commands = std::move(defaults);
  entry.commands.insert(entry.commands.end(), others.begin(), others.end());
  std::sort(entry.commands.begin(), entry.commands.end());
  return entry;
}

// A command absent from these lists has no permission, so no capability can allow it and a call to
// it is refused.
PermissionCatalogue make_catalogue() {
  PermissionCatalogue catalogue;
  catalogue.plugins = {
      plugin("app",
             {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
              "version", "host_version"},
             {"app_show", "app_hide", "default_window_icon", "set_app_theme",
              "fetch_data_store_identifiers", "remove_data_store", "set_dock_visibility"}),
      plugin("event", {"emit", "emit_to", "listen", "unlisten"}),
      plugin("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
      plugin("menu", {"append",
                      "create_default",
                      "get",
                      "insert",
                      "is_checked",
                      "is_enabled",
                      "items",
                      "new",
                      "popup",
                      "prepend",
                      "remove",
                      "remove_at",
                      "set_accelerator",
                      "set_as_app_menu",
                      "set_as_help_menu_for_nsapp",
                      "set_as_window_menu",
                      "set_as_windows_menu_for_nsapp",
                      "set_checked",
                      "set_enabled",
                      "set_icon",
                      "set_text",
                      "text"}),
      plugin("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize",
                      "resolve", "resolve_directory"}),
      plugin("resources", {"close"}),
      plugin("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                      "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                      "set_tooltip", "set_visible"}),
      plugin("webview",
             {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
             {"clear_all_browsing_data", "create_webview", "create_webview_window", "reparent",
              "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus",
              "set_webview_position", "set_webview_size", "set_webview_zoom", "webview_close",
              "webview_hide", "webview_show", "print"}),
      plugin("window",
             {"available_monitors",
              "current_monitor",
              "cursor_position",
              "get_all_windows",
              "inner_position",
              "inner_size",
              "internal_toggle_maximize",
              "is_always_on_top",
              "is_closable",
              "is_decorated",
              "is_enabled",
              "is_focused",
              "is_fullscreen",
              "is_maximizable",
              "is_maximized",
              "is_minimizable",
              "is_minimized",
              "is_resizable",
              "is_visible",
              "monitor_from_point",
              "outer_position",
              "outer_size",
              "primary_monitor",
              "scale_factor",
              "theme",
              "title"},
             {"hide",
              "minimize",
              "set_size",
              "start_dragging",
              "center",
              "close",
              "create",
              "destroy",
              "maximize",
              "unmaximize",
              "toggle_maximize",
              "unminimize",
              "show",
              "set_focus",
              "set_position",
              "set_title",
              "set_resizable",
              "set_maximizable",
              "set_minimizable",
              "set_closable",
              "set_decorations",
              "set_shadow",
              "set_always_on_top",
              "set_always_on_bottom",
              "set_content_protected",
              "set_min_size",
              "set_max_size",
              "set_size_constraints",
              "set_fullscreen",
              "set_simple_fullscreen",
              "set_skip_taskbar",
              "set_cursor_grab",
              "set_cursor_visible",
              "set_cursor_icon",
              "set_cursor_position",
              "set_ignore_cursor_events",
              "set_icon",
              "set_progress_bar",
              "set_badge_count",
              "set_badge_label",
              "set_overlay_icon",
              "set_visible_on_all_workspaces",
              "set_title_bar_style",
              "set_theme",
              "set_background_color",
              "set_enabled",
              "set_focusable",
              "request_user_attention",
              "start_resize_dragging",
              "set_size_increments"}),
  };
  // Runs while the catalogue holds just the core plugins, so that "core:default" does not expand
  // to the host's own plugins added below.
  for (const PluginPermissions& entry : catalogue.plugins)
    catalogue.core_default_set.push_back(entry.key + ":default");
  // The host's own plugins, outside the core sets: the clipboard's images for a paste, and a
  // drop's, that the web view delivers without them; the outline of what the window shows.
  for (auto [name, command] :
       {std::pair{"clipboard", "read_images"}, std::pair{"drop", "read_images"},
        std::pair{"shape", "set_outline"}}) {
    // With no defaults the plugin's "default" set is empty, and "host:clipboard:default" would
    // grant nothing.
    PluginPermissions own = plugin(name, {}, {command});
    // Replaces the "core:" key that plugin() made. The `plugin` field stays as it was, so the
    // command is still called "plugin:clipboard|read_images".
    own.key = std::string("host:") + name;
    catalogue.plugins.push_back(std::move(own));
  }
  return catalogue;
}

// Grants to the window labelled "main", for local pages, the default set of each core plugin plus
// the few extras below.
Capability make_default_capability() {
  Capability capability;
  capability.identifier = "default";
  capability.windows = {"main"};
  capability.origin = OriginKind::local;
  for (std::string_view name :
       {"app", "event", "image", "menu", "path", "resources", "tray", "webview", "window"})
    capability.permissions.push_back("core:" + std::string(name) + ":default");
  // The four allowed commands are outside the window plugin's default set.
  // internal_toggle_maximize is inside it, so "core:window:default" allows it and the deny entry
  // here takes it back.
  for (std::string_view name : {"allow-hide", "allow-minimize", "allow-set-size",
                                "allow-start-dragging", "deny-internal-toggle-maximize"})
    capability.permissions.push_back("core:window:" + std::string(name));
  // The host plugins are in no default set, so each of their permissions is written out in full.
  capability.permissions.push_back("host:clipboard:allow-read-images");
  capability.permissions.push_back("host:drop:allow-read-images");
  capability.permissions.push_back("host:shape:allow-set-outline");
  return capability;
}

// Expands permission identifiers into table entries, each carrying the same grant. It holds
// references only, so the catalogue, grant and table must outlive it.
struct Resolver {
  const PermissionCatalogue& catalogue;
  const CommandGrant& grant;
  PermissionTable& table;

  // Returns null for an unknown key; the pointer is good as long as the catalogue's plugin list is
  // unchanged.
  const PluginPermissions* find_plugin(std::string_view key) const {
    for (const PluginPermissions& entry : catalogue.plugins)
      if (entry.key == key) return &entry;
    return nullptr;
  }

  // `identifier` is "<catalogue key>:<permission name>".
  void add(std::string_view identifier) {
    // Splits at the last colon because keys contain one themselves: "core:window:allow-hide" gives
    // "core:window" and "allow-hide", while "core:default" gives "core" and "default".
    size_t colon = identifier.rfind(':');
    // An identifier without a colon, with an unknown key or with an unknown name adds nothing and
    // reports nothing, so a misspelt permission shows up only as a refused call.
    if (colon == std::string_view::npos) return;
    std::string_view key = identifier.substr(0, colon);
    std::string_view name = identifier.substr(colon + 1);
    // Sets expand by recursion, at most two levels deep: "core:default" to "core:window:default"
    // to "core:window:allow-title".
    if (key == "core") {
      if (name == "default")
        for (const std::string& set : catalogue.core_default_set) add(set);
      return;
    }
    const PluginPermissions* entry = find_plugin(key);
    if (!entry) return;
    if (name == "default") {
      for (const std::string& member : entry->default_set) add(entry->key + ":" + member);
      return;
    }
    for (const std::string& command : entry->commands) {
      std::string dashed = command;
      std::replace(dashed.begin(), dashed.end(), '_', '-');
      // The table key keeps the underscores, as callers send them: "core:window:allow-set-size" is
      // stored under "plugin:window|set_size". A permission reached twice appends an equal grant,
      // which does not change the outcome of a check.
      std::string full = "plugin:" + entry->plugin + "|" + command;
      if (name == "allow-" + dashed) table.allowed[full].push_back(grant);
      if (name == "deny-" + dashed) table.denied[full].push_back(grant);
    }
  }
};

// The origin must be equal, and then either label is enough. An empty pattern list matches no
// label.
bool grant_matches(const CommandGrant& grant, const Caller& caller) {
  if (grant.origin != caller.origin) return false;
  auto matches = [](const std::vector<std::string>& patterns, std::string_view label) {
    return std::any_of(patterns.begin(), patterns.end(),
                       [&](const std::string& pattern) { return glob_match(pattern, label); });
  };
  return matches(grant.windows, caller.window_label) ||
         matches(grant.webviews, caller.webview_label);
}

}  // namespace

// Built on the first call, which C++ makes safe between threads, and kept until the program ends,
// so references to it may be stored.
const PermissionCatalogue& permission_catalogue() {
  static const PermissionCatalogue catalogue = make_catalogue();
  return catalogue;
}

const Capability& default_capability() {
  static const Capability capability = make_default_capability();
  return capability;
}

// The order of the permissions does not matter, since allows and denials go into separate maps and
// the check reads the denials first.
PermissionTable resolve_permission_table(const Capability& capability,
                                         const PermissionCatalogue& catalogue) {
  PermissionTable table;
  // The web view list is left empty, so these grants match by window label alone.
  const CommandGrant grant{capability.windows, {}, capability.origin};
  Resolver resolver{catalogue, grant, table};
  for (const std::string& permission : capability.permissions) resolver.add(permission);
  return table;
}

// Tests the prefix only: "plugin:none|x" counts as built-in and is then refused by the check for
// want of an entry.
bool is_builtin_command(std::string_view name) {
  return name.starts_with("plugin:");
}

Result<void> check_builtin_command(const PermissionTable& table, std::string_view name,
                                   const Caller& caller) {
  auto refusal = [&] { return error("Command " + std::string(name) + " not allowed by ACL"); };
  // The presence of the name is enough: the grants stored with a denial are not compared with the
  // caller, so it holds for every window and origin.
  if (table.denied.find(name) != table.denied.end()) return refusal();
  auto allowed = table.allowed.find(name);
  if (allowed == table.allowed.end()) return refusal();
  // One matching grant suffices; the others are alternatives, not further conditions.
  for (const CommandGrant& grant : allowed->second)
    if (grant_matches(grant, caller)) return success();
  return refusal();
}

// Walks both strings once and goes back only to the latest star, so it needs no recursion. With
// "ma*n" and "main", the star first takes nothing, "n" fails against "i", the star takes the "i",
// and "n" then matches.
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where its run starts; the run is empty at first.
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let the star take one more character and retry the pattern just
      // behind it. `resume` only grows, so the loop ends.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The text is used up, so whatever pattern remains after trailing stars is unmatched: "main*"
  // accepts "main", "main?" does not, and an empty pattern accepts only empty text.
  return p == pattern.size();
}

}  // namespace tovra::host
