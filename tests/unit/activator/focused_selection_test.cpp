/*
 * Checks where a quote comes from: the focused application's own selection if that has text,
 * otherwise a copy through the clipboard, which a terminal is spared because Ctrl+C would
 * interrupt its program. FakePrimary answers for the focus, the owner and the text, and shares one
 * EventLog with FakeDesktop, so the log shows which route was taken and in what order. The rules
 * for ownership and for terminals, same_client and is_terminal, have tables of their own.
 */
#include "activator/focused_selection.h"

#include <gtest/gtest.h>

#include "activator/terminal_windows.h"
#include "fakes.h"

namespace tovra::activator {
namespace {

using platform::ClientIdentity;
using platform::FocusedClient;
using testing::EventLog;
using testing::FakeClock;
using testing::FakeDesktop;

// A sign left out is unknown: nullopt, or an empty machine name. In the tables, {} in the leader's
// place means unknown too.
ClientIdentity identity(std::optional<std::uint64_t> connection,
                        std::optional<std::uint64_t> leader = std::nullopt,
                        std::optional<std::int64_t> process = std::nullopt,
                        std::string machine = "") {
  return {connection, leader, process, std::move(machine)};
}

// These three share the machine name alone, and that must not be enough to make them one
// application.
const ClientIdentity editor = identity(0x600000, 0x600001, 41, "desk");
const ClientIdentity terminal = identity(0x800000, 0x80000c, 42, "desk");
const ClientIdentity browser = identity(0xa00000, 0xa00001, 43, "desk");

// The system's selection as a script: who has the focus, who owns the selection and what it
// reads; reading it is logged, so a read of another application's selection shows.
class FakePrimary final : public platform::PrimarySelection {
 public:
  FakePrimary(EventLog& log, std::optional<FocusedClient> focused,
              std::optional<ClientIdentity> owner, std::optional<std::string> text)
      : log_(log), focused_(std::move(focused)), owner_(std::move(owner)), text_(std::move(text)) {}
  // Focus and owner queries are not logged, so an empty log means that the text was not read, not
  // that nothing was asked.
  std::optional<FocusedClient> focused_client() override { return focused_; }
  std::optional<ClientIdentity> selection_owner() override { return owner_; }
  std::optional<std::string> read_text() override {
    log_.add("primary");
    return text_;
  }

 private:
  EventLog& log_;
  std::optional<FocusedClient> focused_;
  std::optional<ClientIdentity> owner_;
  std::optional<std::string> text_;
};

FocusedClient focused_editor() {
  return {editor, {"gedit", "Gedit"}};
}
FocusedClient focused_terminal() {
  return {terminal, {"xterm", "XTerm"}};
}

// The copy fallback as the fake desktop logs it when the copy brings "copied" onto a clipboard
// that held "kept".
const std::vector<std::string> copied = {"save:kept", "copy", "read:copied", "restore:kept"};

std::vector<std::string> steps_after_primary() {
  std::vector<std::string> steps = {"primary"};
  steps.insert(steps.end(), copied.begin(), copied.end());
  return steps;
}

TEST(CaptureFocusedSelection, TakesTheFocusedApplicationsOwnSelectionAndNeverCopiesInATerminal) {
  struct Case {
    const char* name;
    std::optional<FocusedClient> focused;
    std::optional<ClientIdentity> owner;
    std::optional<std::string> text;
    std::optional<std::string> selected;
    std::vector<std::string> events;
  };
  // The owner is settled before the text is read: with another application as owner the log has no
  // "primary" entry. An own selection that is blank or unreadable sends an editor on to the copy,
  // while a terminal whose text cannot be read ends without a quote.
  const Case cases[] = {
      {.name = "editor owns the selection: quoted trimmed, nothing copied",
       .focused = focused_editor(),
       .owner = editor,
       .text = "  picked words\n",
       .selected = "picked words",
       .events = {"primary"}},
      {.name = "terminal owns the selection: quoted, nothing copied",
       .focused = focused_terminal(),
       .owner = terminal,
       .text = "ls -l",
       .selected = "ls -l",
       .events = {"primary"}},
      {.name = "terminal, another application's selection: not read, no Ctrl+C",
       .focused = focused_terminal(),
       .owner = browser,
       .text = "old text",
       .selected = std::nullopt,
       .events = {}},
      {.name = "terminal, no selection anywhere: no Ctrl+C",
       .focused = focused_terminal(),
       .owner = std::nullopt,
       .text = std::nullopt,
       .selected = std::nullopt,
       .events = {}},
      {.name = "terminal whose selection cannot be read: no Ctrl+C",
       .focused = focused_terminal(),
       .owner = terminal,
       .text = std::nullopt,
       .selected = std::nullopt,
       .events = {"primary"}},
      {.name = "editor, another application's old selection: copied instead, never quoted",
       .focused = focused_editor(),
       .owner = browser,
       .text = "old text",
       .selected = "copied",
       .events = copied},
      {.name = "editor's own selection is blank: copied instead",
       .focused = focused_editor(),
       .owner = editor,
       .text = " \n ",
       .selected = "copied",
       .events = steps_after_primary()},
      {.name = "editor's selection does not answer: copied instead",
       .focused = focused_editor(),
       .owner = editor,
       .text = std::nullopt,
       .selected = "copied",
       .events = steps_after_primary()},
      {.name = "no window has the focus: nothing to copy from",
       .focused = std::nullopt,
       .owner = browser,
       .text = "old text",
       .selected = std::nullopt,
       .events = {}},
  };
  for (const auto& c : cases) {
    EventLog log;
    FakeDesktop desktop(log, "kept", {"copied"});
    FakePrimary primary(log, c.focused, c.owner, c.text);
    // Its sleeps take no real time and are not logged, so the expected events hold no waits.
    FakeClock clock;
    // The desktop is both clipboard and input: its copy puts "copied" in place of "kept", and the
    // re-read then finds the text changed.
    auto captured = capture_focused_selection(&primary, desktop, desktop, clock);
    EXPECT_EQ(captured.selected_text, c.selected) << c.name;
    EXPECT_EQ(log.events(), c.events) << c.name;
    EXPECT_EQ(desktop.content(), "kept") << c.name << ": the clipboard keeps what it held";
  }
}

TEST(CaptureFocusedSelection, WithoutASystemSelectionCopiesAsBefore) {
  EventLog log;
  FakeDesktop desktop(log, "kept", {"copied"});
  FakeClock clock;
  // A null primary selection is a valid argument: with no focus or owner to ask about, the capture
  // goes straight to the copy and the log has no "primary" entry.
  auto captured = capture_focused_selection(nullptr, desktop, desktop, clock);
  EXPECT_EQ(captured.selected_text, "copied");
  EXPECT_EQ(log.events(), copied);
}

TEST(SameClient, AgreesOnAnyKnownSignOfOneApplication) {
  struct Case {
    const char* name;
    ClientIdentity a, b;
    bool same;
  };
  // One agreeing sign is enough even if others differ: the shared leader 7 outweighs connections 1
  // and 2. A process id counts together with a named machine, as ids repeat between hosts. Unknown
  // signs must not match: two empty optionals compare equal, so comparing them without checking
  // for a value would make two unknown clients the same.
  const Case cases[] = {
      {"one connection", identity(1), identity(1, 9), true},
      {"one group leader", identity(1, 7), identity(2, 7), true},
      {"one process on one host", identity(1, {}, 5, "desk"), identity(2, {}, 5, "desk"), true},
      {"one process id on two hosts", identity(1, {}, 5, "desk"), identity(2, {}, 5, "far"), false},
      {"one process id, no host named", identity(1, {}, 5), identity(2, {}, 5), false},
      {"nothing in common", editor, browser, false},
      {"nothing known", identity({}), identity({}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_client(c.a, c.b), c.same) << c.name;
    // The answer must not depend on which side is the focused client and which the owner.
    EXPECT_EQ(same_client(c.b, c.a), c.same) << c.name << " (swapped)";
  }
}

TEST(IsTerminal, KnowsTerminalsByTheirClassNames) {
  struct Case {
    std::vector<std::string> names;
    bool terminal;
  };
  // Either name can decide: an empty first name does not spoil a match on the second. Starting
  // with "st" is not enough, as st-256color is a terminal and station is not.
  const Case cases[] = {
      {{"xterm", "XTerm"}, true},
      {{"urxvt", "URxvt"}, true},
      {{"gnome-terminal-server", "Gnome-terminal"}, true},
      {{"org.gnome.Console", "Kgx"}, true},
      {{"konsole", "konsole"}, true},
      {{"kitty", "kitty"}, true},
      {{"Alacritty", "Alacritty"}, true},
      {{"st-256color", "St"}, true},
      {{"xfce4-terminal", "Xfce4-terminal"}, true},
      {{"", "com.mitchellh.ghostty"}, true},
      {{"gedit", "Gedit"}, false},
      {{"tovra-selection-window", "Tovra-selection-window"}, false},
      {{"Navigator", "firefox-esr"}, false},
      {{"station", "Station"}, false},
      {{}, false},
  };
  for (const auto& c : cases) {
    // Calling back() on an empty list is undefined, so the case without names gets a label of its
    // own.
    std::string shown = c.names.empty() ? "(no names)" : c.names.back();
    EXPECT_EQ(is_terminal(c.names), c.terminal) << shown;
  }
}

}  // namespace
}  // namespace tovra::activator
