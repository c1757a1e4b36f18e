#include "host/page_outbox.h"

#include <optional>
#include <string_view>
#include <utility>

namespace tovra::host {

namespace {

bool is_text_piece(const Json& message) {
  if (!message.is_object() || message.size() != 2) return false;
  auto type = message.find("type");
  auto data = message.find("data");
  return type != message.end() && type->is_string() && data != message.end() && data->is_string();
}

// A JSON string's text without its quotes: such texts joined are the text of the joined string.
void append_string_body(std::string& to, const Json& text) {
  std::string quoted = to_json_text(text);
  to.append(quoted, 1, quoted.size() - 2);
}

}  // namespace

struct PageOutbox::State : std::enable_shared_from_this<State> {
  // The last held message while it is a text piece, which the next piece of its type and
  // callback joins.
  struct OpenPiece {
    int64_t callback;
    std::string type;  // as JSON text
    std::string data;  // as JSON string text without its quotes
  };

  Evaluate evaluate;
  Later later;
  std::string calls;  // "callback,message" pairs joined by commas, the open piece not among them
  std::optional<OpenPiece> piece;
  int held = 0;     // messages in calls and the open piece
  int running = 0;  // scripts of this page not finished yet
  uint64_t page = 0;
  bool hold_check = false;
  bool urgent = false;  // a held message is no text piece
  bool pacing = false;  // a script went out less than min_text_gap_ms ago

  void add_call(int64_t callback, std::string_view message) {
    if (!calls.empty()) calls += ',';
    calls += std::to_string(callback);
    calls += ',';
    calls += message;
  }

  void close_piece() {
    if (!piece) return;
    std::string message = R"({"type":)" + piece->type + R"(,"data":")" + piece->data + "\"}";
    add_call(piece->callback, message);
    piece.reset();
  }

  void hold(int64_t callback, const Json& message) {
    if (!is_text_piece(message)) {
      close_piece();
      add_call(callback, to_json_text(message));
      ++held;
      urgent = true;
      return;
    }
    std::string type = to_json_text(message["type"]);
    if (!piece || piece->callback != callback || piece->type != type) {
      close_piece();
      piece = OpenPiece{callback, std::move(type), {}};
      ++held;
    }
    append_string_body(piece->data, message["data"]);
  }

  void clear() {
    calls.clear();
    piece.reset();
    held = 0;
    urgent = false;
  }

  // Text pieces wait for the gap after the last script; anything else goes when the page is free.
  void send_when_due() {
    if (running == 0 && (!pacing || urgent)) send();
  }

  void send() {
    if (held == 0) return;
    close_piece();
    std::string script = deliver_script(calls, held);
    clear();
    ++running;
    evaluate(script, [weak = weak_from_this(), sent_on = page] {
      auto self = weak.lock();
      if (!self || self->page != sent_on) return;
      if (--self->running == 0) self->send_when_due();
    });
    pace();
  }

  void pace() {
    if (pacing) return;
    pacing = true;
    later(min_text_gap_ms, [weak = weak_from_this(), sent_on = page] {
      auto self = weak.lock();
      if (!self || self->page != sent_on) return;
      self->pacing = false;
      self->send_when_due();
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

void PageOutbox::push(int64_t callback, const Json& message) {
  State& state = *state_;
  state.hold(callback, message);
  if (state.running == 0)
    state.send_when_due();
  else
    state.check_hold_later();
}

void PageOutbox::flush() {
  state_->send();
}

void PageOutbox::reset() {
  state_->clear();
  state_->running = 0;
  state_->pacing = false;
  ++state_->page;
}

std::string deliver_script(const std::string& calls, int count) {
  if (count == 1) return "window.__TOVRA__&&window.__TOVRA__.deliver(" + calls + ")";
  return "window.__TOVRA__&&window.__TOVRA__.deliverAll([" + calls + "])";
}

}  // namespace tovra::host
