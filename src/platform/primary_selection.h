// PrimarySelection: the text selected right now, as the window system holds it apart from the
// clipboard, and the application whose window has the keyboard focus. On X11 this is the PRIMARY
// selection, which terminals and toolkits set as soon as text is selected: reading it sends no
// key and leaves the clipboard alone. Thread-safe.
// Back end: X11. A system without such a selection has no back end here, and the capture copies
// the selection through the clipboard instead.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/result.h"

namespace tovra::platform {

// Who a window belongs to, as far as the system tells; each field is absent when unknown. Two
// windows of one application agree on at least one of them.
struct ClientIdentity {
  std::optional<std::uint64_t> connection;  // the display connection that made the window
  std::optional<std::uint64_t> leader;      // the window its client names as the group's leader
  std::optional<std::int64_t> process;      // the process id the client reports
  std::string machine;                      // the host that process id belongs to
};

struct FocusedClient {
  ClientIdentity identity;
  // The names the application gives its window's class (X11 WM_CLASS: instance, then class).
  std::vector<std::string> class_names;
};

class PrimarySelection {
 public:
  virtual ~PrimarySelection() = default;
  // The application that has the keyboard focus, or none when no window has it.
  virtual std::optional<FocusedClient> focused_client() = 0;
  // Who owns the selection now, or none when nobody does.
  virtual std::optional<ClientIdentity> selection_owner() = 0;
  // The selection's text exactly as its owner gives it (UTF-8), or none when the owner has no
  // text or does not answer in time.
  virtual std::optional<std::string> read_text() = 0;
};

// The selection of this system. Fails when the system cannot be asked (X11: "cannot open
// display").
Result<std::unique_ptr<PrimarySelection>> open_primary_selection();

}  // namespace tovra::platform
