#include "host/gtk/web_context.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace tovra::host::gtk {

namespace {

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer view) {
  return GTK_WIDGET(view);
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
  ApplicationInfoPtr info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "tovra");
  webkit_application_info_set_version(info.get(), 0, 1, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), view);
}

// The software GL's shader cache, when one is set (toolkit.cpp sets it where there is no GPU):
// the web process compiles its shaders in the sandbox and keeps them there.
void allow_shader_cache(WebKitWebContext* context) {
  const char* dir = std::getenv("MESA_SHADER_CACHE_DIR");
  if (!dir || !*dir || !std::filesystem::path(dir).is_absolute()) return;
  std::error_code failure;
  if (std::filesystem::is_directory(dir, failure))
    webkit_web_context_add_path_to_sandbox(context, dir, FALSE);
}

}  // namespace

// A normal run never allows automation.
bool automation_requested() {
  const char* automation = std::getenv("TOVRA_AUTOMATION");
  return automation && std::string_view(automation) == "1";
}

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              const std::filesystem::path& cache_dir) {
  const std::string data = (data_dir / "webview").string();
  const std::string cache = (cache_dir / "webview").string();
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  allow_shader_cache(context.get());
  // One page, loaded once and never navigated: no back-forward or page cache to keep.
  webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_automation_allowed(context.get(), automation_requested());
  return context;
}

void drive_by_automation(WebKitWebContext* context, WebKitWebView* view) {
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), view);
}

}  // namespace tovra::host::gtk
