/*
 * Chooses between two ways of getting the focused application's selected text. When that
 * application owns the primary selection, its text is read directly; otherwise the copy capture
 * runs. With no focused client, or in a terminal without a selection of its own, the result is
 * empty and no key is sent.
 */
#include "activator/focused_selection.h"

#include "activator/selection_capture.h"
#include "activator/terminal_windows.h"
#include "util/text.h"

namespace tovra::activator {
namespace {

template <class T>
bool both_equal(const std::optional<T>& a, const std::optional<T>& b) {
  // Two absent values are not equal, so windows that both lack an id are not taken for one
  // application.
  return a && b && *a == *b;
}

// The trimmed text of the focused application's own selection, when there is one.
std::optional<std::string> own_selection(platform::PrimarySelection& primary,
                                         const platform::FocusedClient& focused) {
  auto owner = primary.selection_owner();
  if (!owner || !same_client(*owner, focused.identity)) return std::nullopt;
  auto text = primary.read_text();
  if (!text) return std::nullopt;
  std::string trimmed = trim(*text);
  // Blank text counts as no selection, so outside a terminal the copy capture still gets its turn.
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace

bool same_client(const platform::ClientIdentity& a, const platform::ClientIdentity& b) {
  if (both_equal(a.connection, b.connection) || both_equal(a.leader, b.leader)) return true;
  // Process ids repeat between hosts, so an equal id counts only with an equal, non-empty machine
  // name.
  return both_equal(a.process, b.process) && !a.machine.empty() && a.machine == b.machine;
}

overlay::CapturedContext capture_focused_selection(platform::PrimarySelection* primary,
                                                   platform::Clipboard& clipboard,
                                                   platform::SyntheticInput& input, Clock& clock) {
  if (!primary) return capture_selected_text_via_copy(clipboard, input, clock);
  auto focused = primary->focused_client();
  if (!focused) return {};  // the keys would reach no window
  overlay::CapturedContext captured;
  captured.selected_text = own_selection(*primary, *focused);
  if (captured.selected_text || is_terminal(focused->class_names)) return captured;
  return capture_selected_text_via_copy(clipboard, input, clock);
}

}  // namespace tovra::activator
