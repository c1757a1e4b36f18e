// PageOutbox: the messages for the page's callbacks (channel messages, events), handed to the
// page in the order they were pushed. A message goes out at once while the page has no earlier
// script still running (text pieces no sooner than min_text_gap_ms after the last script went
// out); the ones that arrive meanwhile go out together, in one script, as soon as it has
// finished, so that a busy page runs one script for them instead of one each. Among
// those, text pieces (see Channel) of one type for one callback that follow each other are one
// message with their texts joined: a page that falls behind a stream of one-character pieces
// gets one string, not a script of millions of small objects. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/json.h"

namespace tovra::host {

class PageOutbox {
 public:
  // Runs `script` in the page and calls `done` once when it has run (or failed).
  using Evaluate = std::function<void(const std::string& script, std::function<void()> done)>;
  // Calls `task` once, `delay_ms` from now, on the UI thread.
  using Later = std::function<void(int delay_ms, std::function<void()> task)>;

  // A script that has not finished after this long no longer holds the messages behind it.
  static constexpr int max_hold_ms = 100;
  // Text pieces go out at most once this long: a page that keeps up with a flood of pieces
  // would otherwise run a script for every few hundred characters (over a thousand a second),
  // each of which leaves code behind that the web view collects late.
  static constexpr int min_text_gap_ms = 16;

  PageOutbox(Evaluate evaluate, Later later);
  ~PageOutbox();
  PageOutbox(const PageOutbox&) = delete;
  PageOutbox& operator=(const PageOutbox&) = delete;

  // `message` is the callback's argument.
  void push(int64_t callback, const Json& message);
  // Hands over everything held, even while a script runs: an answer to one of the page's calls
  // must not overtake the messages sent before it.
  void flush();
  // A new page: what is held is dropped, and the old page's scripts no longer hold anything.
  void reset();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The script that calls the callbacks, in order; exposed for the tests.
std::string deliver_script(const std::string& calls, int count);

}  // namespace tovra::host
