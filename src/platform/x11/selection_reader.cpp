/*
 * Asks a selection's owner for one target and collects the reply from a property on the link's
 * window. A conversion clears that property, sends the request, waits for the matching
 * notification and takes the property's contents. If the type is INCR, the contents are only an
 * announcement, and the data follows in pieces, each requested by deleting the one before. All
 * conversions share the same transfer property, so they must run one after another on a link.
 */
#include "platform/x11/selection_reader.h"

#include <cstring>
#include <memory>

namespace tovra::platform {
namespace {

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

// Read in pieces of this many 4-byte units, so that one reply stays small.
constexpr uint32_t property_piece_units = 1 << 18;

// The whole property on our window, then deleted (which, for an incremental answer, asks the
// owner for the next piece).
Result<SelectionData> take_property(XcbLink& link, size_t size_limit) {
  // Offsets count 4-byte units, so one reply carries at most 1 MiB. A 2.5 MiB property takes three
  // reads, at offsets 0, 262144 and 524288. The limit is checked before each append, and the
  // property is deleted only once it has been read to the end.
  SelectionData data;
  uint32_t offset = 0;
  while (true) {
    auto cookie = xcb_get_property(link.connection(), 0, link.window(), link.atoms().transfer,
                                   XCB_GET_PROPERTY_TYPE_ANY, offset, property_piece_units);
    PropertyReply reply(xcb_get_property_reply(link.connection(), cookie, nullptr), &std::free);
    if (!reply) return error("the property could not be read");
    if (reply->type == XCB_ATOM_NONE) return error("the owner stored nothing");
    data.type = reply->type;
    data.format = reply->format;
    auto length = static_cast<size_t>(xcb_get_property_value_length(reply.get()));
    if (data.bytes.size() + length > size_limit) return error("over the size limit");
    data.bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    if (reply->bytes_after == 0) break;
    offset += static_cast<uint32_t>(length / 4);
  }
  xcb_delete_property(link.connection(), link.window(), link.atoms().transfer);
  link.flush();
  return data;
}

bool is_answer(const XcbLink& link, const xcb_generic_event_t& event, xcb_atom_t selection,
               xcb_atom_t target) {
  if (event_kind(event) != XCB_SELECTION_NOTIFY) return false;
  const auto& answer = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
  // Selection and target are compared too, so a late answer to a different conversion is not taken
  // for this one.
  return answer.requestor == link.window() && answer.selection == selection &&
         answer.target == target;
}

bool is_new_piece(const XcbLink& link, const xcb_generic_event_t& event) {
  if (event_kind(event) != XCB_PROPERTY_NOTIFY) return false;
  const auto& change = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  // Deleting the property raises the same event with another state; only a new value means there
  // is something to read.
  return change.window == link.window() && change.atom == link.atoms().transfer &&
         change.state == XCB_PROPERTY_NEW_VALUE;
}

// The pieces of an incremental answer, until the empty piece that ends it.
Result<SelectionData> receive_pieces(XcbLink& link, size_t size_limit,
                                     std::chrono::milliseconds patience,
                                     const XcbEventSink& elsewhere) {
  SelectionData whole;
  while (true) {
    auto piece_arrived = link.wait_for(
        XcbClock::now() + patience,
        [&link](const xcb_generic_event_t& event) { return is_new_piece(link, event); }, elsewhere);
    if (!piece_arrived) return error("the owner stopped sending");
    // This cannot wrap around: every piece was checked against what remained of the limit before
    // it was added.
    auto piece = take_property(link, size_limit - whole.bytes.size());
    if (!piece) return piece;
    // The type and format returned are those of the last piece that held data.
    if (piece->bytes.empty()) return whole;
    whole.type = piece->type;
    whole.format = piece->format;
    whole.bytes += piece->bytes;
  }
}

}  // namespace

Result<SelectionData> convert_selection(XcbLink& link, xcb_atom_t selection, xcb_atom_t target,
                                        size_t size_limit, std::chrono::milliseconds patience,
                                        const XcbEventSink& elsewhere) {
  const auto& atoms = link.atoms();
  // Removes anything an earlier, abandoned conversion left behind, so that it cannot be read as
  // this answer.
  xcb_delete_property(link.connection(), link.window(), atoms.transfer);
  xcb_convert_selection(link.connection(), link.window(), selection, target, atoms.transfer,
                        XCB_CURRENT_TIME);
  auto answer = link.wait_for(
      XcbClock::now() + patience,
      [&](const xcb_generic_event_t& event) { return is_answer(link, event, selection, target); },
      elsewhere);
  if (!answer) return error("the owner did not answer");
  if (reinterpret_cast<const xcb_selection_notify_event_t*>(answer.get())->property ==
      XCB_ATOM_NONE)
    return error("the owner refused the target");
  auto first = take_property(link, size_limit);
  // Failures and complete answers leave here. For INCR, take_property has already deleted the
  // announcement, which tells the owner to send the first piece.
  if (!first || first->type != atoms.incr) return first;
  return receive_pieces(link, size_limit, patience, elsewhere);
}

std::vector<xcb_atom_t> target_list(const SelectionData& targets) {
  std::vector<xcb_atom_t> atoms;
  // Atoms are 32-bit units, so any other format gives an empty list. Trailing bytes short of a
  // whole atom are dropped: 10 bytes give two atoms.
  if (targets.format != 32) return atoms;
  atoms.resize(targets.bytes.size() / sizeof(xcb_atom_t));
  std::memcpy(atoms.data(), targets.bytes.data(), atoms.size() * sizeof(xcb_atom_t));
  return atoms;
}

}  // namespace tovra::platform
