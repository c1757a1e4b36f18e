/*
 * Checks how a table of compressed assets answers page requests, from the request path to the
 * bytes, content type and security policy. The lookup tests share a Fixture that compresses a
 * small site and builds a table over it, and serve hands the Brotli decoder to
 * lookup_embedded_asset, so path rules and decompression are exercised together. The remaining
 * tests take the parts singly: content type detection, the decoder on damaged input, the policy
 * text and percent-decoding.
 */
#include "host/embedded_assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "host/app_config.h"
#include "host/gtk/brotli_decoder.h"

namespace tovra::host {
namespace {

// Compresses in one call into a buffer sized for the worst case. The size variable goes in as the
// buffer's capacity and comes back as the encoded length, which the final resize uses to cut off
// the unused tail.
std::string compress(std::string_view bytes) {
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size()) + 64;
  std::string out(size, '\0');
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot stand
  // in a function that returns a string.
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

const std::string png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
// The length must be given: the signature begins with a zero byte, so building the string from the
// bare literal would leave it empty.
const std::string ico_bytes = std::string("\x00\x00\x01\x00", 4) + "icon";

// A small page: entry, a script, a nested index, a page reached through ".html", one icon
// stored once under two paths, and a damaged stream.
struct Fixture {
  // Members are initialised in the order they are declared, so the compressed strings have to stay
  // above the array that refers to them, and the arrays above the table.
  std::string index = compress("<!doctype html><p>entry</p>");
  std::string script = compress("console.log(1)");
  std::string about = compress("<p>about</p>");
  std::string docs = compress("<p>docs</p>");
  std::string icon = compress(ico_bytes);
  std::string logo = compress(png_bytes);
  std::string style = compress("p{}");
  // Three bytes of a valid stream: it starts properly and breaks off, so the path is found in the
  // table but its content cannot be decoded.
  std::string damaged = compress("lost").substr(0, 3);
  // Keep /index.html and /logo.png as the last two rows. The test for a missing entry page takes
  // the first seven rows to get a table without them.
  std::array<EmbeddedAsset, 9> assets{{
      {"/about.html", about},
      {"/assets/app.js", script},
      {"/assets/broken.js", damaged},
      {"/assets/copy.ico", icon},
      {"/assets/style.css", style},
      {"/docs/index.html", docs},
      {"/icon.ico", icon},
      {"/index.html", index},
      {"/logo.png", logo},
  }};
  std::array<std::string_view, 1> global{{"'sha256-global'"}};
  std::array<std::string_view, 1> own{{"'sha256-own'"}};
  // Only the entry page has script hashes of its own; other documents are left with the global
  // one.
  std::array<DocumentScriptHashes, 1> documents{{{"/index.html", own}}};
  EmbeddedAssetTable table{assets, global, documents};
};

std::optional<ServedAsset> serve(const EmbeddedAssetTable& table, std::string_view path) {
  return lookup_embedded_asset(table, path, gtk::brotli_decompress);
}

TEST(EmbeddedAssetLookup, ResolvesRequestPathsToEntries) {
  Fixture page;
  struct Case {
    const char* request;
    const char* served;
  };
  // An exact path is served as it is; otherwise .html or /index.html may complete it, as /about
  // and /docs show. In the encoded row %61 is "a" and %2E is ".", giving /assets/app.js. Whatever
  // still matches nothing ends at the entry page.
  const Case cases[] = {
      {.request = "", .served = "/index.html"},
      {.request = "/", .served = "/index.html"},
      {.request = "/index.html", .served = "/index.html"},
      {.request = "/assets/app.js", .served = "/assets/app.js"},
      {.request = "/assets/app.js/", .served = "/assets/app.js"},     // one trailing slash dropped
      {.request = "/%61ssets/app%2Ejs", .served = "/assets/app.js"},  // percent-decoded
      {.request = "/about", .served = "/about.html"},
      {.request = "/docs", .served = "/docs/index.html"},
      {.request = "/docs/", .served = "/docs/index.html"},
      {.request = "/no/such/file.js", .served = "/index.html"},  // the final fallback, not an error
      // A damaged stream counts as missing.
      {.request = "/assets/broken.js", .served = "/index.html"},
      {.request = "/assets/app.js//", .served = "/index.html"},  // only one slash is dropped
  };
  for (const Case& c : cases) {
    auto served = serve(page.table, c.request);
    ASSERT_TRUE(served) << c.request;
    // The result carries the path of the entry that was found, not the one requested, which is how
    // a fallback shows itself here.
    EXPECT_EQ(served->path, c.served) << c.request;
  }
}

TEST(EmbeddedAssetLookup, DecompressesBytesAndTypes) {
  Fixture page;
  struct Case {
    const char* request;
    std::string bytes;
    const char* type;
  };
  const Case cases[] = {
      {.request = "/", .bytes = "<!doctype html><p>entry</p>", .type = "text/html"},
      {.request = "/assets/app.js", .bytes = "console.log(1)", .type = "text/javascript"},
      {.request = "/assets/style.css", .bytes = "p{}", .type = "text/css"},
      {.request = "/logo.png", .bytes = png_bytes, .type = "image/png"},
      {.request = "/icon.ico", .bytes = ico_bytes, .type = "image/vnd.microsoft.icon"},
  };
  for (const Case& c : cases) {
    auto served = serve(page.table, c.request);
    ASSERT_TRUE(served) << c.request;
    EXPECT_EQ(served->bytes, c.bytes) << c.request;
    EXPECT_EQ(served->content_type, c.type) << c.request;
  }
  EXPECT_EQ(serve(page.table, "/icon.ico")->bytes, serve(page.table, "/assets/copy.ico")->bytes);
}

TEST(EmbeddedAssetLookup, FailsOnlyWithoutAnEntryPage) {
  Fixture page;
  // The first seven rows stop just before /index.html. An unknown path then has nothing to fall
  // back on and gives no result, while an entry that does exist is still served.
  EmbeddedAssetTable without_entry{std::span(page.assets).first(7), {}, {}};
  EXPECT_FALSE(serve(without_entry, "/nothing"));
  EXPECT_TRUE(serve(without_entry, "/assets/app.js"));
}

TEST(ContentType, SignatureBeforeExtension) {
  struct Case {
    std::string bytes;
    const char* path;
    const char* type;
  };
  // The first two rows give a misleading extension, and the signature overrides it. Bytes without
  // a known signature go by extension, and a missing or unknown extension ends as text/html.
  const Case cases[] = {
      {.bytes = png_bytes, .path = "/disguised.js", .type = "image/png"},
      {.bytes = ico_bytes, .path = "/x.html", .type = "image/vnd.microsoft.icon"},
      {.bytes = "plain", .path = "/a.js", .type = "text/javascript"},
      {.bytes = "plain", .path = "/a.css", .type = "text/css"},
      {.bytes = "plain", .path = "/a.html", .type = "text/html"},
      {.bytes = "plain", .path = "/a.svg", .type = "image/svg+xml"},
      {.bytes = "plain", .path = "/README", .type = "text/html"},
      {.bytes = "plain", .path = "/archive.tar", .type = "text/html"},
  };
  for (const Case& c : cases) EXPECT_EQ(content_type_for(c.bytes, c.path), c.type) << c.path;
}

TEST(BrotliDecoder, RejectsDamagedStreams) {
  std::string large(100000, 'x');
  // 7919 leaves 15 when divided by 26, so each letter is 15 places after the last, wrapping round:
  // a, p, e, t and so on. 15 and 26 share no factor, so the whole alphabet appears before the
  // pattern repeats.
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>('a' + (i * 7919) % 26);
  std::string stream = compress(large);
  EXPECT_EQ(gtk::brotli_decompress(stream), large);  // grows past the 4 KiB buffers
  // An empty text still compresses to a stream of at least one byte. Decoding it succeeds with an
  // empty string, which must stay distinct from the failure that zero bytes of input give below.
  EXPECT_EQ(gtk::brotli_decompress(compress("")), "");
  EXPECT_FALSE(gtk::brotli_decompress(stream.substr(0, stream.size() / 2)));  // truncated
  EXPECT_FALSE(gtk::brotli_decompress(stream + "x"));  // not consumed to its last byte
  EXPECT_FALSE(gtk::brotli_decompress(""));
  EXPECT_FALSE(gtk::brotli_decompress("not brotli at all"));
}

TEST(ContentSecurityPolicy, DirectivesAndScriptHashes) {
  EXPECT_EQ(content_security_policy({}),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' blob: asset: http://asset.localhost https://asset.localhost;");
  Fixture page;
  // The global hashes come before the document's own, and the policy text keeps that order after
  // 'self'.
  auto hashes = document_script_hashes(page.table, "/index.html");
  EXPECT_EQ(content_security_policy(hashes),
            "default-src 'self'; script-src 'self' 'sha256-global' 'sha256-own'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' blob: asset: http://asset.localhost https://asset.localhost;");
  // This document has no row of its own, which is no error: the global hashes still apply.
  EXPECT_EQ(document_script_hashes(page.table, "/about.html"),
            std::vector<std::string_view>{"'sha256-global'"});
}

TEST(PercentDecoding, LenientAndStrict) {
  // The lenient form leaves a malformed escape as it stands, here %zz and the cut-off %4, and
  // decodes the rest.
  EXPECT_EQ(percent_decode("/a%20b%zz%4"), "/a b%zz%4");
  EXPECT_EQ(percent_decode_strict("%2Ftmp%2Fa%2Fb.jpg"), "/tmp/a/b.jpg");
  // The strict form gives no result at all for a malformed or cut-off escape. It also refuses %00,
  // since a NUL inside a path would end it early in any call that takes a C string.
  EXPECT_FALSE(percent_decode_strict("%2Ftmp%zz"));
  EXPECT_FALSE(percent_decode_strict("%2Ftmp%2"));
  EXPECT_FALSE(percent_decode_strict("%2Ftmp%00.jpg"));
}

}  // namespace
}  // namespace tovra::host
