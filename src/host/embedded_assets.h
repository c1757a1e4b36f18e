// The page's files carried in the executable, Brotli-compressed, and the lookup that serves a
// request of the app scheme from them. The table is constant data (generated at build time by
// tools/embed-assets); lookups decompress afresh on every request and are safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::host {

struct EmbeddedAsset {
  std::string_view path;    // begins with "/"
  std::string_view stream;  // the compressed bytes; identical files share one stream
};

struct DocumentScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> assets;  // sorted by path
  std::span<const std::string_view> global_script_hashes;
  std::span<const DocumentScriptHashes> document_script_hashes;
};

// Decompresses one stored stream; nothing when the stream is damaged.
using StreamDecoder = std::function<std::optional<std::string>(std::string_view stream)>;

// The stored entry of an exact path, or null.
const EmbeddedAsset* find_embedded_asset(const EmbeddedAssetTable& table, std::string_view path);

// The global script hashes followed by the document's own.
std::vector<std::string_view> document_script_hashes(const EmbeddedAssetTable& table,
                                                     std::string_view html_path);

struct ServedAsset {
  std::string path;  // the key that was served
  std::string bytes;
  std::string content_type;
};

// Serves a request path of the app scheme: one trailing "/" dropped, percent-decoded, "" is
// "/index.html"; then the key, key + ".html", key + "/index.html" and "/index.html" in turn,
// where a stream that does not decompress counts as missing. Nothing when none is left.
std::optional<ServedAsset> lookup_embedded_asset(const EmbeddedAssetTable& table,
                                                 std::string_view request_path,
                                                 const StreamDecoder& decode);

// The content type from the bytes' own signature where known, else from the extension; an
// unknown extension is "text/html".
std::string content_type_for(std::string_view bytes, std::string_view path);

// Percent-decoding. The lenient form keeps a "%" that starts no valid escape; the strict form
// fails on one and on an escaped NUL.
std::string percent_decode(std::string_view text);
std::optional<std::string> percent_decode_strict(std::string_view text);

}  // namespace tovra::host
