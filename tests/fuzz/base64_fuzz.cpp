// libFuzzer target for the strict Base64 decoder and the encoder: the decoder accepts exactly the
// encoder's output (so decoding then encoding gives the text back), and encoding then decoding
// gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto decoded = tovra::base64_decode(input);
      decoded && tovra::base64_encode(*decoded) != input)
    std::abort();
  if (tovra::base64_decode(tovra::base64_encode(input)) != input) std::abort();
  return 0;
}
