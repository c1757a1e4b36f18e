// The window's two URI schemes. The app scheme (`tovra://localhost/...`) serves the embedded
// page files, HTML with its Content-Security-Policy header; the asset scheme
// (`asset://localhost/<percent-encoded absolute path>`) serves files inside the data directory:
// 403 outside it, 404 where nothing is. WebKit calls the handlers on the UI thread; UI thread
// only.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>

#include "host/embedded_assets.h"

namespace tovra::host::gtk {

class UriSchemes {
 public:
  // `assets` must outlive this.
  UriSchemes(const EmbeddedAssetTable& assets, std::filesystem::path data_dir);
  UriSchemes(const UriSchemes&) = delete;
  UriSchemes& operator=(const UriSchemes&) = delete;

  // Serves both schemes, as secure contexts, to every view of `context`, which must not outlive
  // this.
  void register_on(WebKitWebContext* context);

  // Each answers one request of its scheme.
  void serve_app(WebKitURISchemeRequest* request) const;
  void serve_asset(WebKitURISchemeRequest* request) const;

 private:
  const EmbeddedAssetTable& assets_;
  std::filesystem::path data_dir_;
};

}  // namespace tovra::host::gtk
