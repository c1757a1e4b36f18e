/*
 * Turns libuuid's random binary id into lowercase text, dropping the terminating NUL.
 */
#include "util/uuid.h"

#include <uuid/uuid.h>

namespace tovra {

std::string new_uuid_v4() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return std::string(text, 36);
}

}  // namespace tovra
