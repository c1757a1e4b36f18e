// The application's fixed configuration: identity, the window "main", the page's security
// policy and the asset protocol's scope. Every value is a constant; build_generated_context
// assembles them once at start-up with the permission table and the embedded asset table, and
// the result is read-only afterwards (safe to read from any thread).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/embedded_assets.h"
#include "host/identity.h"
#include "host/permissions.h"
#include "util/result.h"

namespace tovra::host {

// The page's origin and its entry, served from the embedded assets.
inline constexpr std::string_view app_scheme = "tovra";
inline constexpr std::string_view app_origin = "tovra://localhost";
// Every address of a page or file the app scheme serves starts with this.
inline constexpr std::string_view app_page_prefix = "tovra://localhost/";
inline constexpr std::string_view asset_scheme = "asset";

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";
  std::string title = std::string(product_name);
  double width = 600;
  double height = 700;
  bool visible = false;
  bool transparent = true;
  bool decorations = false;
  bool drag_drop_enabled = false;  // drops reach the page as DOM drag-and-drop
  bool resizable = true;
  bool center = false;  // the window system places the window
  bool zoom_hotkeys_enabled = false;
  bool incognito = false;
};

struct PackageDescription {
  std::string name = std::string(product_name);
  std::string version = std::string(app_version);
  std::string package_name = "tovra";
  std::string author = "dunmereko";
  std::string description = std::string(product_name) + ": a context-aware secretary";
};

struct ApplicationConfiguration {
  std::string identifier = std::string(app_identifier);
  WindowSettings main_window;
  // The content security policy before the script hashes of a document are added.
  std::string content_security_policy;
  // Glob patterns of the asset protocol's scope, with $APPDATA / $APPLOCALDATA.
  std::vector<std::string> asset_scope = {"$APPDATA/**", "$APPLOCALDATA/**"};
};

struct ApplicationContext {
  ApplicationConfiguration configuration;
  PackageDescription package;
  // The window "main" has no icon of its own: it shows this one (a PNG, 16 x 16 RGBA).
  std::string_view default_window_icon_png;
  PermissionTable permissions;
  const EmbeddedAssetTable* assets = nullptr;
};

// The policy for a document: default, script (with `script_hashes` after 'self'), style and
// image sources, each directive ended by ";" and separated by one space.
std::string content_security_policy(const std::vector<std::string_view>& script_hashes);

ApplicationContext build_generated_context(const EmbeddedAssetTable& assets);

// `<data home>/<identifier>`: $XDG_DATA_HOME when it is an absolute path, else
// $HOME/.local/share; an error when neither gives an absolute path. Lexically normal: no
// doubled or trailing separators, no "." or ".." components.
Result<std::filesystem::path> app_data_dir_from(std::string_view xdg_data_home,
                                                std::string_view home);
// The same from this process's XDG_DATA_HOME and HOME: the one lookup of both hosts.
Result<std::filesystem::path> app_data_dir_from_environment();

}  // namespace tovra::host
