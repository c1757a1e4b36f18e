// util/uuid.h on Windows, where libuuid is not at hand: UuidCreate makes random (version 4) ids.
#include "util/uuid.h"

#include <rpc.h>
#include <windows.h>

namespace tovra {

std::string new_uuid_v4() {
  UUID id;
  UuidCreate(&id);
  RPC_CSTR text = nullptr;
  if (UuidToStringA(&id, &text) != RPC_S_OK) return {};
  std::string lowercase(reinterpret_cast<const char*>(text));
  RpcStringFreeA(&text);
  return lowercase;
}

}  // namespace tovra
