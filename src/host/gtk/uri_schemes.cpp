/*
 * Answers WebKit's requests for the two custom schemes from memory. The static callbacks recover
 * the UriSchemes object from the user pointer and pass the request to its serve method, which
 * checks the address, looks up the content and settles on a status. Each path ends in the same
 * helper, which finishes the request exactly once, with an empty text body for a refusal.
 */
#include "host/gtk/uri_schemes.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "host/app_config.h"
#include "host/asset_scope.h"
#include "host/gtk/brotli_decoder.h"
#include "host/gtk/gobject_ptr.h"

namespace tovra::host::gtk {

namespace {

const char* reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 403:
      return "Forbidden";
    // Any other status gets this phrase too, so a new status needs its own case.
    default:
      return "Not Found";
  }
}

void finish_request(WebKitURISchemeRequest* request, int status, std::string body,
                    const std::string& content_type, const std::string* policy = nullptr) {
  // The body moves to the heap so that WebKit can go on reading it after this function returns;
  // the GBytes deletes the string when its last reference goes.
  auto owned = std::make_unique<std::string>(std::move(body));
  // Taken before owned.release() below: the arguments of that call are evaluated in no fixed
  // order, so reading through `owned` there could meet a null pointer.
  const std::string* text = owned.get();
  GBytesPtr bytes(g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned.release()));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), text->size()));
  webkit_uri_scheme_response_set_status(response.get(), status, reason_phrase(status));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_app_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const UriSchemes*>(self)->serve_app(request);
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<const UriSchemes*>(self)->serve_asset(request);
}

}  // namespace

UriSchemes::UriSchemes(const EmbeddedAssetTable& assets, std::filesystem::path data_dir)
    : assets_(assets), data_dir_(std::move(data_dir)) {}

void UriSchemes::register_on(WebKitWebContext* context) {
  const std::string app(app_scheme), asset(asset_scheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, asset.c_str());
  // The callbacks receive `this` as a bare pointer, with no destroy notification to tell when the
  // context drops it.
  webkit_web_context_register_uri_scheme(context, app.c_str(), on_app_request, this, nullptr);
  webkit_web_context_register_uri_scheme(context, asset.c_str(), on_asset_request, this, nullptr);
}

void UriSchemes::serve_app(WebKitURISchemeRequest* request) const {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<ServedAsset> asset;
  // Only the bare origin or an address under the page prefix is looked up; anything else leaves
  // `asset` empty and ends as a 404.
  if (uri == app_origin || uri.starts_with(app_page_prefix))
    asset = lookup_embedded_asset(assets_, path ? path : "", brotli_decompress);
  if (!asset) {
    finish_request(request, 404, {}, "text/plain");
    return;
  }
  if (asset->path.ends_with(".html")) {
    // The policy is built per document from the hashes of that page's scripts, so it has to be
    // computed for the path that was actually served.
    std::string policy = content_security_policy(document_script_hashes(assets_, asset->path));
    finish_request(request, 200, std::move(asset->bytes), asset->content_type, &policy);
    return;
  }
  finish_request(request, 200, std::move(asset->bytes), asset->content_type);
}

void UriSchemes::serve_asset(WebKitURISchemeRequest* request) const {
  std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  AssetRequest asset;
  if (uri.starts_with("asset://localhost/"))
    asset = read_asset_request(path ? path : "", {data_dir_});
  if (asset.access == AssetAccess::forbidden) {
    finish_request(request, 403, {}, "text/plain");
    return;
  }
  if (asset.access == AssetAccess::missing) {
    finish_request(request, 404, {}, "text/plain");
    return;
  }
  // Worked out in its own statement because it reads the bytes that the next line moves away.
  std::string type = content_type_for(asset.bytes, asset.file.string());
  finish_request(request, 200, std::move(asset.bytes), type);
}

}  // namespace tovra::host::gtk
