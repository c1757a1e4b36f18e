/*
 * Decides from class names alone whether a window is a terminal. A name is cut to its last dotted
 * part and lowercased, then compared whole with a list and, failing that, searched for telling
 * fragments. One matching name is enough, and an empty list gives false.
 */
#include "activator/terminal_windows.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace tovra::activator {
namespace {

// Terminals whose names hold none of the telling parts below.
constexpr std::array<std::string_view, 19> known_terminals = {
    "konsole",    "yakuake", "kitty",   "alacritty", "st",     "st-256color", "foot",
    "footclient", "tilix",   "guake",   "tilda",     "sakura", "kgx",         "ptyxis",
    "hyper",      "tabby",   "contour", "ghostty",   "zutty"};

// Searched for anywhere in the name: "XTerm" and "gnome-terminal-server" both hold "term".
constexpr std::array<std::string_view, 3> telling_parts = {"term", "rxvt", "console"};

std::string normalised(std::string_view name) {
  // A name without a dot stays whole; one that ends in a dot becomes empty and matches nothing.
  if (size_t dot = name.rfind('.'); dot != std::string_view::npos) name.remove_prefix(dot + 1);
  std::string lower(name);
  // std::tolower is undefined for negative values, so each byte passes through unsigned char
  // first.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

bool names_a_terminal(std::string_view class_name) {
  const std::string name = normalised(class_name);
  if (name.empty()) return false;
  // Whole names only: as a fragment, "st" would also match "steam".
  if (std::find(known_terminals.begin(), known_terminals.end(), name) != known_terminals.end())
    return true;
  return std::any_of(telling_parts.begin(), telling_parts.end(),
                     [&](std::string_view part) { return name.find(part) != std::string::npos; });
}

}  // namespace

bool is_terminal(const std::vector<std::string>& class_names) {
  return std::any_of(class_names.begin(), class_names.end(),
                     [](const std::string& name) { return names_a_terminal(name); });
}

}  // namespace tovra::activator
