// libFuzzer target for the .env reader and the line the key store writes: any text parses
// without a crash into entries without NUL, and every value (NUL aside) written as a line reads
// back byte for byte, whatever line follows it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "util/dotenv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (const auto& [name, value] : tovra::parse_dotenv(input))
    if (name.empty() || name.find('\0') != std::string::npos ||
        value.find('\0') != std::string::npos)
      std::abort();

  const std::size_t cut = input.find('\0');
  const std::string value(input.substr(0, cut));
  const std::string next = cut == std::string_view::npos ? "" : std::string(input.substr(cut + 1));
  const auto entries =
      tovra::parse_dotenv(tovra::dotenv_line("TOVRA_API_KEY", value) + "\n" + next);
  if (entries.empty() || entries.front().first != "TOVRA_API_KEY" ||
      entries.front().second != value)
    std::abort();
  return 0;
}
