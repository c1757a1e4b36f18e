// Reading one long line of JSON members, the shape a service can send in place of an answer
// piece: a data line {"x0":0,"x1":0,...} with no "choices", fed to the answer parser as it comes
// from the service (the line buffer, the record reader and the error reader), and the same
// object read by parse_json (the reader of the page's arguments and of stored lists). Each is
// compared with the JSON library reading the same text with a handler that keeps nothing (the
// floor of any reading), and with an unordered DOM (std::map members) for parse_json. Two sizes,
// 160,000 members and the 16 MiB line limit, so that a cost that grows faster than the text
// shows against the floor. Prints "name value goal".
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/answer_stream.h"
#include "util/json.h"

namespace {

using namespace tovra;
using Clock = std::chrono::steady_clock;

// {"x0":0,"x1":0,...}: `count` members, or as many as fit in `bytes`.
std::string members_object(std::size_t count, std::size_t bytes) {
  std::string text = "{";
  for (std::size_t i = 0; i < count; ++i) {
    std::string member = "\"x" + std::to_string(i) + "\":0";
    if (text.size() + member.size() + 2 > bytes) break;
    if (i) text += ',';
    text += member;
  }
  return text + "}";
}

std::size_t count_members(const std::string& object) {
  return static_cast<std::size_t>(std::count(object.begin(), object.end(), ':'));
}

// A handler that only says yes: what the library's own reading costs.
struct Floor {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool key(std::string&) { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
};

struct Ignore : engine::AnswerEvents {
  bool thinking(std::string) override { return true; }
  bool token(std::string) override { return true; }
  bool done() override { return true; }
};

// Median milliseconds of `rounds` runs of `work`.
double median_ms(int rounds, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct Figures {
  double line_ms, floor_ms, parse_json_ms, unordered_ms;
};

Figures measure(const std::string& object, int rounds) {
  const std::string line = "data: " + object + "\n";
  Figures f{};
  f.line_ms = median_ms(rounds, [&] {
    engine::AnswerParser parser(engine::BackendKind::OpenAICompatible);
    Ignore events;
    // In frames of 64 KiB, as the HTTP client hands them out.
    for (std::size_t at = 0; at < line.size(); at += 64 << 10)
      if (parser.feed(std::string_view(line).substr(at, 64 << 10), events) !=
          engine::AnswerParser::Feed::more)
        std::abort();
  });
  f.floor_ms = median_ms(rounds, [&] {
    Floor floor;
    if (!Json::sax_parse(object.begin(), object.end(), &floor)) std::abort();
  });
  f.parse_json_ms = median_ms(rounds, [&] {
    if (!parse_json(object)) std::abort();
  });
  f.unordered_ms = median_ms(rounds, [&] {
    if (nlohmann::json::parse(object).empty()) std::abort();
  });
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::size_t mib = std::size_t{1} << 20;
  const std::string small = members_object(160000, engine::kAnswerLineLimit);
  const std::string full = members_object(SIZE_MAX, engine::kAnswerLineLimit - 16);
  const Figures a = measure(small, rounds);
  const Figures b = measure(full, rounds);
  std::fprintf(stderr, "members: %zu in %.1f MiB, %zu in %.1f MiB\n", count_members(small),
               double(small.size()) / double(mib), count_members(full),
               double(full.size()) / double(mib));
  std::printf("member_line_160k_ms %.1f -\n", a.line_ms);
  std::printf("member_line_16mib_ms %.1f -\n", b.line_ms);
  std::printf("member_line_16mib_vs_floor %.2f <=4\n", b.line_ms / b.floor_ms);
  // How the cost against the floor grows from 1.7 MiB to 16 MiB: 1 when the reading grows as
  // the library's own (linear) reading does; a cost that grows with the square would give 9.
  std::printf("member_line_growth_vs_floor %.2f <=1.5\n",
              (b.line_ms / b.floor_ms) / (a.line_ms / a.floor_ms));
  std::printf("parse_json_16mib_members_ms %.1f -\n", b.parse_json_ms);
  std::printf("parse_json_16mib_vs_unordered %.2f <=1.5\n", b.parse_json_ms / b.unordered_ms);
  std::printf("parse_json_growth_vs_floor %.2f <=1.5\n",
              (b.parse_json_ms / b.floor_ms) / (a.parse_json_ms / a.floor_ms));
}
