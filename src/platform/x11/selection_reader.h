// Reading a selection (CLIPBOARD, PRIMARY) from its owner on an XcbLink: one target converted into
// a property of our window, large answers received piece by piece (INCR). Runs on the link's
// thread; events that belong to others (requests while we own the clipboard) are handed on.
#pragma once

#include <xcb/xcb.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/x11/xcb_link.h"
#include "util/result.h"

namespace tovra::platform {

// One target's data as the owner gave it: its type, its format (8, 16 or 32 bits a unit) and
// the bytes.
struct SelectionData {
  xcb_atom_t type = XCB_ATOM_NONE;
  uint8_t format = 8;
  std::string bytes;
};

// The data of `selection` as `target`, or why there is none: the owner refused it, did not answer
// by `deadline` (each piece of an incremental answer moves the deadline on by `patience`), or sent
// more than `size_limit` bytes.
Result<SelectionData> convert_selection(XcbLink& link, xcb_atom_t selection, xcb_atom_t target,
                                        size_t size_limit, std::chrono::milliseconds patience,
                                        const XcbEventSink& elsewhere);

// The atoms of a TARGETS answer.
std::vector<xcb_atom_t> target_list(const SelectionData& targets);

}  // namespace tovra::platform
