/*
 * Assembles the start-up configuration and works out the data directory. The context is built from
 * constants plus the caller's asset table, while the directory comes from two environment values,
 * with the decision kept apart from the environment lookup so that it depends on its arguments
 * alone.
 */
#include "host/app_config.h"

#include <cstdlib>

#include "host/window_icon.h"

namespace tovra::host {

std::string content_security_policy(const std::vector<std::string_view>& script_hashes) {
  std::string script_src = "script-src 'self'";
  // Hashes are copied as given, so each must already carry the single quotes the policy syntax
  // needs.
  for (std::string_view hash : script_hashes) script_src.append(" ").append(hash);
  return "default-src 'self'; " + script_src +
         "; style-src 'self' 'unsafe-inline'; "
         "img-src 'self' blob: asset: http://asset.localhost https://asset.localhost;";
}

ApplicationContext build_generated_context(const EmbeddedAssetTable& assets) {
  ApplicationContext context;
  // No hashes yet: this is the base policy, in which script-src holds only 'self'.
  context.configuration.content_security_policy = content_security_policy({});
  context.default_window_icon_png = window_icon_png();
  context.permissions = resolve_permission_table(default_capability(), permission_catalogue());
  // Only the address is kept, so the table has to outlive the context and its copies.
  context.assets = &assets;
  return context;
}

Result<std::filesystem::path> app_data_dir_from(std::string_view xdg_data_home,
                                                std::string_view home) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME counts as unset: "data" with HOME "/home/u" gives a directory under
  // /home/u/.local/share.
  if (!xdg_data_home.empty() && xdg_data_home.front() == '/') {
    base = xdg_data_home;
  } else if (!home.empty() && home.front() == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return error("no home directory: neither XDG_DATA_HOME nor HOME is an absolute path");
  }
  // Stored image paths are compared as text with paths spelled from this directory later, so
  // it has one spelling whatever separators the environment carries.
  return (base / app_identifier).lexically_normal();
}

Result<std::filesystem::path> app_data_dir_from_environment() {
  const char* xdg_data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // getenv returns null for an unset variable, and a string_view must not be built from null; the
  // empty string fails the absolute-path test instead.
  return app_data_dir_from(xdg_data_home ? xdg_data_home : "", home ? home : "");
}

}  // namespace tovra::host
