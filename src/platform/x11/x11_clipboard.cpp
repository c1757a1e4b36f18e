/*
 * Runs all clipboard work on one thread that owns the X connection, and lets other threads hand it
 * jobs. A public method wraps its work in a lambda, call queues it and wakes the thread through an
 * eventfd, and serve runs it on the Session. Between jobs the same loop answers clients that want
 * the data we own. mutex_ guards the queue and the state flags, while the Session needs no lock
 * because only the clipboard's thread touches it.
 */
#include "platform/x11/x11_clipboard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <future>
#include <optional>

#include "platform/x11/selection_reader.h"
#include "platform/x11/selection_server.h"
#include "platform/x11/xcb_link.h"
#include "util/text.h"

namespace tovra::platform {
namespace {

// What a save kept. `unknown`: the clipboard had an owner but nothing of it could be kept, so
// a restore leaves the clipboard alone rather than put something else in its place.
class X11ClipboardContents final : public ClipboardContents {
 public:
  enum class Held { unknown, nothing, data };

  X11ClipboardContents() = default;
  X11ClipboardContents(std::shared_ptr<const SelectionContents> contents, std::string text)
      : held_(Held::data), contents_(std::move(contents)), text_(std::move(text)) {}
  static std::unique_ptr<X11ClipboardContents> nothing() {
    auto empty = std::make_unique<X11ClipboardContents>();
    empty->held_ = Held::nothing;
    return empty;
  }

  const std::string& text() const override { return text_; }
  Held held() const { return held_; }
  const std::shared_ptr<const SelectionContents>& contents() const { return contents_; }

 private:
  Held held_ = Held::unknown;
  std::shared_ptr<const SelectionContents> contents_;
  std::string text_;
};

// Targets that are requests to the owner rather than data: never asked for while saving.
bool is_meta_target(const ClipboardAtoms& atoms, xcb_atom_t target) {
  // Asking for some of these has side effects: converting DELETE, for one, tells the owner to
  // delete what is selected.
  for (xcb_atom_t meta : {atoms.targets, atoms.timestamp, atoms.multiple, atoms.delete_target,
                          atoms.insert_selection, atoms.insert_property, atoms.save_targets}) {
    if (target == meta) return true;
  }
  return target == XCB_ATOM_NONE;
}

// The UTF8_STRING target's data when it is valid UTF-8, else the empty text.
std::string text_of(const SelectionContents& contents, xcb_atom_t utf8_string) {
  for (const auto& entry : contents) {
    if (entry.target == utf8_string && is_valid_utf8(entry.data.bytes)) return entry.data.bytes;
  }
  return {};
}

}  // namespace

// The clipboard's work on its own thread: reading from the owner, and serving what was given
// back while we own the selection.
class X11Clipboard::Session {
 public:
  explicit Session(XcbLink& link) : link_(link), server_(link) {}

  XcbLink& link() { return link_; }
  SelectionServer& server() { return server_; }

  std::unique_ptr<ClipboardContents> save() {
    xcb_window_t current = link_.clipboard_owner();
    if (current == XCB_WINDOW_NONE) return X11ClipboardContents::nothing();
    // We are the owner ourselves, so the save shares the data being served, without a conversion
    // or a copy.
    if (current == link_.window() && server_.held()) {
      return std::make_unique<X11ClipboardContents>(
          server_.held(), text_of(*server_.held(), link_.atoms().utf8_string));
    }
    auto kept = std::make_shared<SelectionContents>(keep_targets());
    if (kept->empty()) return std::make_unique<X11ClipboardContents>();
    std::string text = text_of(*kept, link_.atoms().utf8_string);
    return std::make_unique<X11ClipboardContents>(std::move(kept), std::move(text));
  }

  std::string read_text() {
    const auto& atoms = link_.atoms();
    if (link_.clipboard_owner() == link_.window() && server_.held())
      return text_of(*server_.held(), atoms.utf8_string);
    auto text = convert_selection(link_, link_.atoms().clipboard, atoms.utf8_string,
                                  clipboard_save_limit, selection_answer_patience, elsewhere());
    if (!text || !is_valid_utf8(text->bytes)) return {};
    return std::move(text->bytes);
  }

  void restore(const ClipboardContents& saved) {
    const auto* ours = dynamic_cast<const X11ClipboardContents*>(&saved);
    if (!ours || ours->held() == X11ClipboardContents::Held::unknown) return;
    // Taking or clearing the selection needs the server's time, not the local clock, as the server
    // compares it with the time of the last ownership change.
    xcb_timestamp_t now =
        link_.server_time(XcbClock::now() + selection_answer_patience, elsewhere());
    if (ours->held() == X11ClipboardContents::Held::nothing) {
      if (link_.clipboard_owner() != XCB_WINDOW_NONE) server_.clear(now);
      return;
    }
    (void)server_.own(ours->contents(), now);
  }

 private:
  XcbEventSink elsewhere() {
    // Waiting takes events off the connection's queue, so those meant for the server are passed on
    // here. Other clients' requests thus still get answered while a read or a restore waits.
    return [this](const xcb_generic_event_t& event) { server_.handle(event); };
  }

  // The targets the owner lists, or text alone when it lists none; then each one's data, in
  // the owner's order, as long as they fit together and time is left.
  std::vector<xcb_atom_t> offered_targets() {
    const auto& atoms = link_.atoms();
    auto listed = convert_selection(link_, link_.atoms().clipboard, atoms.targets,
                                    clipboard_save_limit, selection_answer_patience, elsewhere());
    std::vector<xcb_atom_t> targets;
    if (listed) targets = target_list(*listed);
    if (targets.empty()) targets.push_back(atoms.utf8_string);
    return targets;
  }

  SelectionContents keep_targets() {
    // Set before the targets are listed, so that wait counts too. The limit is checked only
    // between targets: a conversion already begun may run past it.
    auto give_up_at = XcbClock::now() + clipboard_save_time_limit;
    SelectionContents kept;
    size_t total = 0;
    for (xcb_atom_t target : offered_targets()) {
      if (XcbClock::now() >= give_up_at) break;
      // Looks only at targets already kept, so one that is listed twice and failed the first time
      // is asked for again.
      bool seen = std::any_of(kept.begin(), kept.end(),
                              [&](const SelectionEntry& entry) { return entry.target == target; });
      if (seen || is_meta_target(link_.atoms(), target)) continue;
      // Each target may use only what the earlier ones left: with 50 MiB kept of 64, the next may
      // take 14. One that fails is skipped, and smaller ones after it can still fit.
      auto data =
          convert_selection(link_, link_.atoms().clipboard, target, clipboard_save_limit - total,
                            selection_answer_patience, elsewhere());
      if (!data) continue;
      total += data->bytes.size();
      kept.push_back({target, std::move(*data)});
    }
    return kept;
  }

  XcbLink& link_;
  SelectionServer server_;
};

X11Clipboard::X11Clipboard() : wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Started in the body, once every member it uses has been initialised.
  thread_ = std::thread([this] { run(); });
}

X11Clipboard::~X11Clipboard() {
  {
    // The flag is set before the wake, so the woken thread finds it. The lock must be released
    // before the join, because run takes it once more on its way out.
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  // Closed only after the join, as the thread polls and reads this descriptor until it ends.
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

std::unique_ptr<ClipboardContents> X11Clipboard::save_contents() {
  std::unique_ptr<ClipboardContents> saved;
  if (!call([&saved](Session& session) { saved = session.save(); }) || !saved)
    return std::make_unique<X11ClipboardContents>();
  // Reached only with real contents; a call that failed gives `unknown` ones above, which a later
  // restore ignores.
  return saved;
}

std::string X11Clipboard::read_text() {
  std::string text;
  if (!call([&text](Session& session) { text = session.read_text(); })) return {};
  return text;
}

void X11Clipboard::restore_contents(const ClipboardContents& saved) {
  (void)call([&saved](Session& session) { session.restore(saved); });
}

// Must not be called from the clipboard's own thread, which would then wait for itself. Callers'
// lambdas may capture locals by reference because this blocks until the job has run.
bool X11Clipboard::call(Job job) {
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  {
    std::unique_lock lock(mutex_);
    started_.wait(lock, [this] { return !connecting_; });
    // Checked under the same lock under which run clears the queue, so no job is added after that.
    if (!running_ || wake_fd_ < 0) return false;
    jobs_.push_back([job = std::move(job), done](Session& session) {
      job(session);
      done->set_value();
    });
  }
  uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  try {
    finished.get();
    return true;
  } catch (const std::future_error&) {
    return false;  // the thread ended before it ran the job
  }
}

void X11Clipboard::run() {
  auto link = XcbLink::open();
  // Declared after the link it refers to, so it is destroyed first.
  std::optional<Session> session;
  if (link) session.emplace(**link);
  {
    std::lock_guard guard(mutex_);
    // Cleared whether or not a display was found; otherwise callers would wait in call for ever.
    connecting_ = false;
    running_ = session.has_value();
  }
  started_.notify_all();
  if (session) serve(*session);
  std::lock_guard guard(mutex_);
  running_ = false;
  jobs_.clear();  // their callers see the jobs dropped
}

void X11Clipboard::serve(Session& session) {
  XcbLink& link = session.link();
  while (!link.broken()) {
    while (XcbEvent event = link.poll_event()) session.server().handle(*event);
    std::deque<Job> jobs;
    {
      std::lock_guard guard(mutex_);
      if (stopping_) return;
      // Takes the whole queue at once, so several wakes merged into one lose nothing, and jobs run
      // without the lock.
      jobs.swap(jobs_);
    }
    for (auto& job : jobs) {
      try {
        job(session);
      } catch (...) {
        // The job's caller sees it dropped; the clipboard goes on serving.
      }
    }
    // A job may have left events in xcb's own queue, where poll on the socket would not see them;
    // going round again drains them before sleeping.
    if (!jobs.empty()) continue;

    int timeout_ms = -1;
    if (auto expiry = session.server().next_expiry()) {
      // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until the expiry.
      // Without a send running, -1 waits with no limit.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*expiry - XcbClock::now());
      timeout_ms = static_cast<int>(std::max<long long>(0, left.count()));
    }
    link.flush();
    std::array<pollfd, 2> waits{pollfd{link.file_descriptor(), POLLIN, 0},
                                pollfd{wake_fd_, POLLIN, 0}};
    (void)::poll(waits.data(), waits.size(), timeout_ms);
    // Resets the eventfd's count, or the next poll would return at once. It does not block when
    // the socket caused the wake.
    uint64_t wakes = 0;
    (void)!::read(wake_fd_, &wakes, sizeof wakes);
    session.server().expire(XcbClock::now());
  }
}

std::unique_ptr<Clipboard> make_clipboard() {
  return std::make_unique<X11Clipboard>();
}

}  // namespace tovra::platform
