// SurrogateJoiner: mends characters that a service split between two pieces of one streamed
// text, by cutting the text by UTF-16 length between the two halves of a surrogate pair. Each
// piece arrives as read by parse_json's rules (every lone half already U+FFFD) with the halves
// found at its ends; a high half at the end is held back and joined with a low half that starts
// the next piece. A half that finds no partner stays U+FFFD. One joiner per text stream (answer
// and reasoning are two); not thread-safe.
#pragma once

#include <string>

#include "util/json.h"

namespace tovra {

class SurrogateJoiner {
 public:
  // The text to pass on for `piece`: a held-back half in front (joined or as U+FFFD), the piece's
  // own trailing high half taken off and held back.
  std::string join(std::string piece, SurrogateEdges edges);
  // The half still held back, as U+FFFD; empty when there is none.
  std::string flush();

 private:
  char16_t held_high_ = 0;
};

}  // namespace tovra
