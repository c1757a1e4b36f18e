#include "host/page_outbox.h"

#include <utility>

namespace tovra::host {

struct PageOutbox::State : std::enable_shared_from_this<State> {
  Evaluate evaluate;
  Later later;
  std::string calls;  // "callback,message" pairs joined by commas
  int held = 0;
  int running = 0;  // scripts of this page not finished yet
  uint64_t page = 0;
  bool hold_check = false;

  void send() {
    if (held == 0) return;
    std::string script = deliver_script(calls, held);
    calls.clear();
    held = 0;
    ++running;
    evaluate(script, [weak = weak_from_this(), sent_on = page] {
      auto self = weak.lock();
      if (!self || self->page != sent_on) return;
      if (--self->running == 0) self->send();
    });
  }

  // A script that never reports back must not keep the messages behind it for good.
  void check_hold_later() {
    if (hold_check) return;
    hold_check = true;
    later(max_hold_ms, [weak = weak_from_this()] {
      auto self = weak.lock();
      if (!self) return;
      self->hold_check = false;
      self->send();
    });
  }
};

PageOutbox::PageOutbox(Evaluate evaluate, Later later) : state_(std::make_shared<State>()) {
  state_->evaluate = std::move(evaluate);
  state_->later = std::move(later);
}

PageOutbox::~PageOutbox() = default;

void PageOutbox::push(int64_t callback, const std::string& message) {
  State& state = *state_;
  if (state.held > 0) state.calls += ',';
  state.calls += std::to_string(callback);
  state.calls += ',';
  state.calls += message;
  ++state.held;
  if (state.running == 0)
    state.send();
  else
    state.check_hold_later();
}

void PageOutbox::flush() {
  state_->send();
}

void PageOutbox::reset() {
  state_->calls.clear();
  state_->held = 0;
  state_->running = 0;
  ++state_->page;
}

std::string deliver_script(const std::string& calls, int count) {
  if (count == 1) return "window.__TOVRA__&&window.__TOVRA__.deliver(" + calls + ")";
  return "window.__TOVRA__&&window.__TOVRA__.deliverAll([" + calls + "])";
}

}  // namespace tovra::host
