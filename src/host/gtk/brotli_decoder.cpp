/*
 * Runs a compressed byte string through a streaming Brotli decoder and gathers the output in one
 * growing string. Each turn of the loop refills the input buffer if it is empty, lets the decoder
 * work, and appends what it wrote. The loop is left only by a return: the text on success, nullopt
 * otherwise.
 */
#include "host/gtk/brotli_decoder.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace tovra::host::gtk {

namespace {

struct DecoderFree {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(std::string_view stream) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  constexpr size_t buffer_size = 4096;
  std::array<uint8_t, buffer_size> input{};
  std::array<uint8_t, buffer_size> output{};
  std::string result;
  result.reserve(stream.size());

  size_t consumed = 0;
  size_t available_in = 0;
  const uint8_t* next_in = input.data();
  for (;;) {
    // Refills only when the decoder has used up the last slice, or unread bytes would be
    // overwritten. A 10,000-byte stream arrives as 4,096, 4,096 and 1,808 bytes.
    if (available_in == 0 && consumed < stream.size()) {
      size_t chunk = std::min(buffer_size, stream.size() - consumed);
      std::copy_n(stream.data() + consumed, chunk, input.begin());
      consumed += chunk;
      available_in = chunk;
      next_in = input.data();
    }
    size_t available_out = output.size();
    uint8_t* next_out = output.data();
    BrotliDecoderResult status = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The decoder lowers available_out by what it wrote: with 1,000 of 4,096 left, 3,096 bytes are
    // appended.
    result.append(reinterpret_cast<const char*>(output.data()), output.size() - available_out);
    switch (status) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // The stream must end exactly at its last byte.
        if (available_in != 0 || consumed != stream.size()) return std::nullopt;
        return result;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // Without this check a truncated stream would loop forever, asking for input that cannot
        // come.
        if (consumed == stream.size() && available_in == 0) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace tovra::host::gtk
