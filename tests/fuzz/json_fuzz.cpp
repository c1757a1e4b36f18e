// libFuzzer target for the program's JSON reader: no crash and no deep recursion whatever the
// nesting; what the plain JSON reader accepts within the depth limit reads the same; lone
// surrogate escapes are mended in place and every string read is UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tovra::JsonScan scan = tovra::scan_json(text);
  std::string mended(text);
  tovra::replace_lone_surrogates(mended, scan);
  if (mended.size() != text.size()) std::abort();

  auto parsed = tovra::parse_json(text);
  if (scan.depth > tovra::kJsonDepthLimit && parsed) std::abort();
  const tovra::Json plain = tovra::Json::parse(text.begin(), text.end(), nullptr, false);
  if (!plain.is_discarded() && scan.depth <= tovra::kJsonDepthLimit &&
      (!parsed || *parsed != plain))
    std::abort();
  if (parsed) {
    try {
      (void)parsed->dump();  // throws on a string that is not UTF-8
    } catch (const tovra::Json::type_error&) {
      std::abort();
    }
  }
  return 0;
}
