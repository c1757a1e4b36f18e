// Random (version 4) UUIDs in their lowercase hyphenated text form, 36 characters.
#pragma once

#include <string>

namespace tovra {

std::string new_uuid_v4();

}  // namespace tovra
