/*
 * Detects a copy by comparing the clipboard's text before and after the shortcut, since the
 * shortcut itself reports nothing here.
 */
#include "activator/selection_capture.h"

#include "util/text.h"

namespace tovra::activator {

overlay::CapturedContext capture_selected_text_via_copy(platform::Clipboard& clipboard,
                                                        platform::SyntheticInput& input,
                                                        Clock& clock) {
  const auto saved_contents = clipboard.save_contents();
  const std::string& saved = saved_contents->text();
  input.send_copy_shortcut();
  std::string current = saved;
  // Without a change the reads come about 15, 45, 105 and 205 ms after the shortcut; the first
  // different text ends the waiting.
  for (auto wait : reread_waits) {
    clock.sleep_for(wait);
    current = clipboard.read_text();
    if (current != saved) break;
  }
  overlay::CapturedContext captured;
  if (current == saved) return captured;
  // Restoring comes before the blank check, so a copy of only spaces is undone too.
  clipboard.restore_contents(*saved_contents);
  std::string trimmed = trim(current);
  if (!trimmed.empty()) captured.selected_text = std::move(trimmed);
  return captured;
}

}  // namespace tovra::activator
