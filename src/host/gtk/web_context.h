// The window's web context: its website data and cache folders, the web process's sandbox, a
// cache model for one page loaded once, and WebKit's automation when a test asks for it with
// TOVRA_AUTOMATION=1 (a WebDriver session then drives the one window's view). UI thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "host/gtk/gobject_ptr.h"

namespace tovra::host::gtk {

// Whether this run lets WebKit's automation drive the page.
bool automation_requested();

GObjectPtr<WebKitWebContext> make_web_context(const std::filesystem::path& data_dir,
                                              const std::filesystem::path& cache_dir);

// Gives a WebDriver session `view` (which must outlive the context) instead of a new one.
void drive_by_automation(WebKitWebContext* context, WebKitWebView* view);

}  // namespace tovra::host::gtk
