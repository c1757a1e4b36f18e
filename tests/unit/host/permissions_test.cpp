/*
 * Follows permissions from the catalogue of plugins, through the table resolved for the default
 * capability, to the answer a caller gets for one command. The catalogue and the table are pinned
 * by exact counts, so adding a command or a grant means changing the numbers here. The checks then
 * pass a command and its caller (window, webview and origin) to the same resolved table. Two
 * smaller tests cover what this rests on, telling builtin commands by their prefix and matching
 * glob patterns.
 */
#include "host/permissions.h"

#include <gtest/gtest.h>

#include <set>

namespace tovra::host {
namespace {

// Resolved on first use and then shared by the tests of the table, which can rely on it because it
// is const.
const PermissionTable& table() {
  static const PermissionTable resolved =
      resolve_permission_table(default_capability(), permission_catalogue());
  return resolved;
}

TEST(PermissionCatalogue, CountsOfCommandsAndDefaultSets) {
  const PermissionCatalogue& catalogue = permission_catalogue();
  // Per plugin, the number of commands and the number of those in its default set.
  std::map<std::string, std::pair<size_t, size_t>> counts;
  size_t commands = 0;
  for (const PluginPermissions& plugin : catalogue.plugins) {
    counts[plugin.plugin] = {plugin.commands.size(), plugin.default_set.size()};
    commands += plugin.commands.size();
    // A set drops duplicates, so a smaller set means that a command is listed twice.
    EXPECT_EQ(std::set<std::string>(plugin.commands.begin(), plugin.commands.end()).size(),
              plugin.commands.size())
        << plugin.plugin << " lists a command twice";
  }
  // Comparing whole maps also catches a plugin that is missing or new. The last three have empty
  // default sets, so what the table allows of them does not come from there. The default sets of
  // the nine core plugins add up to 88.
  std::map<std::string, std::pair<size_t, size_t>> expected = {
      {"app", {14, 7}},     {"event", {4, 4}},     {"image", {5, 5}},  {"menu", {22, 22}},
      {"path", {8, 8}},     {"resources", {1, 1}}, {"tray", {11, 11}}, {"webview", {18, 4}},
      {"window", {76, 26}}, {"clipboard", {1, 0}}, {"drop", {1, 0}},   {"shape", {1, 0}}};
  EXPECT_EQ(counts, expected);
  // The nine core plugins' 159 commands and the host's clipboard, drop and shape plugins' one
  // each, each with an allow and a deny permission.
  EXPECT_EQ(commands, 162u);
  EXPECT_EQ(catalogue.core_default_set.size(), 9u);
}

TEST(PermissionTable, ResolvesTheDefaultCapability) {
  // The core plugins' 92, the images of the clipboard and of a drop, and the window's outline.
  EXPECT_EQ(table().allowed.size(), 95u);
  ASSERT_EQ(table().denied.size(), 1u);
  // This command is in the allowed list too, as the loop at the end checks. Resolving keeps both
  // entries and leaves the conflict to the check.
  EXPECT_EQ(table().denied.begin()->first, "plugin:window|internal_toggle_maximize");
  for (const auto& [name, grants] : table().allowed) {
    // Asserted before grants[0] is read.
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"});
    // The grants name a window but no webview. A caller in the window "main" passes all the same,
    // as the next test shows.
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_EQ(grants[0].origin, OriginKind::local);
  }
  for (const char* name :
       {"plugin:window|hide", "plugin:window|minimize", "plugin:window|set_size",
        "plugin:window|start_dragging", "plugin:window|internal_toggle_maximize",
        "plugin:app|host_version", "plugin:event|listen", "plugin:webview|webview_size"})
    EXPECT_TRUE(table().allowed.count(name)) << name;
}

// A command passes when it is allowed for the caller's window and origin and not denied.
TEST(PermissionCheck, GrantsAndRefusals) {
  // The caller the grants are meant for. The rows that differ from it change the origin or the
  // window, so a refusal there can be put down to that.
  const Caller main{.window_label = "main", .webview_label = "main", .origin = OriginKind::local};
  struct Case {
    const char* command;
    Caller caller;
    bool allowed;
  };
  // The refusals have different causes: a command both allowed and denied, commands without a
  // grant, an unknown plugin, a remote origin, and a window other than "main".
  const Case cases[] = {
      {.command = "plugin:window|hide", .caller = main, .allowed = true},
      {.command = "plugin:window|set_size", .caller = main, .allowed = true},
      {.command = "plugin:window|start_dragging", .caller = main, .allowed = true},
      {.command = "plugin:window|minimize", .caller = main, .allowed = true},
      {.command = "plugin:event|listen", .caller = main, .allowed = true},
      {.command = "plugin:event|unlisten", .caller = main, .allowed = true},
      // Denial wins.
      {.command = "plugin:window|internal_toggle_maximize", .caller = main, .allowed = false},
      {.command = "plugin:window|show", .caller = main, .allowed = false},
      {.command = "plugin:window|set_focus", .caller = main, .allowed = false},
      {.command = "plugin:window|close", .caller = main, .allowed = false},
      {.command = "plugin:window|set_position", .caller = main, .allowed = false},
      {.command = "plugin:shell|open", .caller = main, .allowed = false},  // no such plugin
      {.command = "plugin:clipboard|read_images", .caller = main, .allowed = true},
      {.command = "plugin:clipboard|read_images",
       .caller = {.window_label = "main", .webview_label = "main", .origin = OriginKind::remote},
       .allowed = false},
      {.command = "plugin:drop|read_images", .caller = main, .allowed = true},
      {.command = "plugin:drop|read_images",
       .caller = {.window_label = "main", .webview_label = "main", .origin = OriginKind::remote},
       .allowed = false},
      {.command = "plugin:shape|set_outline", .caller = main, .allowed = true},
      {.command = "plugin:window|hide",
       .caller = {.window_label = "settings",
                  .webview_label = "settings",
                  .origin = OriginKind::local},
       .allowed = false},
      {.command = "plugin:window|hide",
       .caller = {.window_label = "main", .webview_label = "main", .origin = OriginKind::remote},
       .allowed = false},
  };
  for (const Case& c : cases) {
    Result<void> checked = check_builtin_command(table(), c.command, c.caller);
    EXPECT_EQ(checked.ok(), c.allowed) << c.command << " from " << c.caller.window_label;
    if (!checked.ok()) {
      // The text is the same whatever the cause, so it does not tell which rule refused the
      // command.
      EXPECT_EQ(checked.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

// The prefix has to stand at the very start: "xplugin:" contains it one character in and does not
// count.
TEST(PermissionCheck, BuiltinNames) {
  EXPECT_TRUE(is_builtin_command("plugin:window|hide"));
  EXPECT_FALSE(is_builtin_command("notify_frontend_ready"));
  EXPECT_FALSE(is_builtin_command("xplugin:window|hide"));
}

// The pattern must cover the whole text, so "main" does not match "mainx". A star may stand for
// nothing or for several characters: in "a*b*c" against "abxbc" the first takes nothing and the
// second takes "xb". "acb" fails because nothing after its "b" can be the "c".
TEST(GlobMatch, Patterns) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {{.pattern = "main", .text = "main", .matches = true},
                        {.pattern = "main", .text = "mainx", .matches = false},
                        {.pattern = "main", .text = "", .matches = false},
                        {.pattern = "*", .text = "", .matches = true},
                        {.pattern = "m*n", .text = "main", .matches = true},
                        {.pattern = "m*n", .text = "mai", .matches = false},
                        {.pattern = "ma?n", .text = "main", .matches = true},
                        {.pattern = "*-*", .text = "a-b-c", .matches = true},
                        {.pattern = "a*b*c", .text = "abxbc", .matches = true},
                        {.pattern = "a*b*c", .text = "acb", .matches = false}};
  for (const Case& c : cases)
    EXPECT_EQ(glob_match(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
}

}  // namespace
}  // namespace tovra::host
