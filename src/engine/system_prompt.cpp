#include "engine/settings.h"

namespace tovra::engine {

const std::string& builtin_system_prompt() {
  static const std::string text = "# Identity\r\n\r\nYou are Idrevan, a personal AI secretary.\r\n";
  return text;
}

}  // namespace tovra::engine
