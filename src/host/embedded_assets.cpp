/*
 * Resolves a request path to stored bytes and a content type. lookup_embedded_asset decodes the
 * path, tries a short row of keys by binary search in the table, decompresses the first usable hit
 * and lets content_type_for name its type. The table is only read and no state is kept between
 * calls. The percent decoders share one escape parser and differ in what they do when it fails.
 */
#include "host/embedded_assets.h"

#include <algorithm>
#include <array>

namespace tovra::host {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The decoded byte of the escape at text[i] ("%XY"), or -1.
int escape_at(std::string_view text, size_t i) {
  // Both digits must lie inside the text: "%41" passes at i = 0, while "%4" does not. "%2F" gives
  // 2 * 16 + 15 = 47, a slash.
  if (text[i] != '%' || i + 2 >= text.size()) return -1;
  int high = hex_value(text[i + 1]);
  int low = hex_value(text[i + 2]);
  return high < 0 || low < 0 ? -1 : high * 16 + low;
}

struct Signature {
  std::string_view magic;
  std::string_view type;
};

// The lengths are spelled out because the icon signature starts with NUL bytes; measured as a C
// string it would be empty and match every file.
constexpr std::array<Signature, 6> signatures{{
    {std::string_view("\x89PNG\r\n\x1a\n", 8), "image/png"},
    {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    {std::string_view("\xff\xd8\xff", 3), "image/jpeg"},
    {"GIF87a", "image/gif"},
    {"GIF89a", "image/gif"},
    {"wOF2", "font/woff2"},
}};

struct Extension {
  std::string_view suffix;
  std::string_view type;
};

// Each suffix starts with its only dot, so none is the tail of another and the order does not
// affect the result.
constexpr std::array<Extension, 13> extensions{{
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".ico", "image/vnd.microsoft.icon"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".woff2", "font/woff2"},
    {".wasm", "application/wasm"},
}};

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int byte = escape_at(text, i);
    if (byte < 0) {
      out.push_back(text[i]);
    } else {
      out.push_back(static_cast<char>(byte));
      // Skips the two digits, with the loop stepping over the "%". Output is not decoded again, so
      // "%2541" becomes "%41".
      i += 2;
    }
  }
  return out;
}

std::optional<std::string> percent_decode_strict(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      if (text[i] == '\0') return std::nullopt;
      out.push_back(text[i]);
      continue;
    }
    int byte = escape_at(text, i);
    // Covers both failures at once: -1 for a malformed escape and 0 for "%00".
    if (byte <= 0) return std::nullopt;
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  return out;
}

const EmbeddedAsset* find_embedded_asset(const EmbeddedAssetTable& table, std::string_view path) {
  // The search needs the assets sorted by path in the byte order of string_view. It yields the
  // first path not less than the key, so equality is still tested below.
  auto it = std::lower_bound(
      table.assets.begin(), table.assets.end(), path,
      [](const EmbeddedAsset& asset, std::string_view key) { return asset.path < key; });
  return it != table.assets.end() && it->path == path ? &*it : nullptr;
}

std::vector<std::string_view> document_script_hashes(const EmbeddedAssetTable& table,
                                                     std::string_view html_path) {
  std::vector<std::string_view> hashes(table.global_script_hashes.begin(),
                                       table.global_script_hashes.end());
  for (const DocumentScriptHashes& document : table.document_script_hashes)
    if (document.path == html_path)
      hashes.insert(hashes.end(), document.hashes.begin(), document.hashes.end());
  return hashes;
}

std::optional<ServedAsset> lookup_embedded_asset(const EmbeddedAssetTable& table,
                                                 std::string_view request_path,
                                                 const StreamDecoder& decode) {
  // Dropped before decoding, so a final "%2F" stays part of the path.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    // The slash is put back in the key, so "about" and "/about" both look up "/about".
    path.erase(0, 1);
  }
  const std::string key = "/" + path;
  // "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and last "/index.html", so an unknown
  // path gets the start page.
  for (const std::string& candidate :
       {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
    const EmbeddedAsset* asset = find_embedded_asset(table, candidate);
    if (!asset) continue;
    std::optional<std::string> bytes = decode(asset->stream);
    if (!bytes) continue;
    // Typed by the key that was found, not by the request, so the start page served for "/x.png"
    // is still text/html.
    std::string type = content_type_for(*bytes, candidate);
    return ServedAsset{candidate, std::move(*bytes), std::move(type)};
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view bytes, std::string_view path) {
  // Signatures go before extensions: PNG bytes stored under a ".jpg" name are served as image/png.
  for (const Signature& signature : signatures)
    if (bytes.starts_with(signature.magic)) return std::string(signature.type);
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
    return "image/webp";
  for (const Extension& extension : extensions)
    if (path.ends_with(extension.suffix)) return std::string(extension.type);
  return "text/html";
}

}  // namespace tovra::host
