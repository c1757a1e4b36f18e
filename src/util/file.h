// Reading and rewriting whole files. Only regular files (through links to them) are read or
// written: a FIFO or a device could block the caller for good or never end, so anything else is
// refused at once, a directory with the system's "Is a directory", the rest with "not a regular
// file". Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace tovra {

// The file's bytes, or the operating system's description of the failure (strerror text).
Result<std::string> read_file(const std::string& path);

// Replaces the content of the user's file at `path`, keeping how the user arranged it: a link is
// written through to its target, the new content goes into a temporary file beside the target
// that is then renamed over it with the old file's permissions (so a failed write leaves the old
// content whole); where the directory cannot take that temporary file, a file the user may
// write is rewritten in place. A file the user may not write is refused and left as it is. A
// file that did not exist is created owner-only (0600). Fails with the operating system's text.
Result<void> rewrite_user_file(const std::string& path, std::string_view bytes);

}  // namespace tovra
