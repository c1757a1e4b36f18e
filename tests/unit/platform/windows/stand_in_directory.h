// The test's side of the stand-in powershell.exe: a fresh directory under the working directory
// for the running test, named to the stand-in through the environment while the object lives, where
// the test leaves answers and reads back what each start recorded.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "stand_in.h"

namespace tovra::platform::testing {

// Turns answers into files that the child reads, and the files the child leaves into a
// StandInRecord. Constructing a StandInDirectory empties the test's folder and publishes its path
// in the environment, so it must exist before the child starts. Answers are written next, then the
// child runs, then runs() and record() look at the results. The variable is process-wide and the
// folder is named after the test, so two live objects in one test would interfere.
struct StandInAnswer {
  std::string stdout_text;
  std::string stderr_text;
  int exit_status = 0;
  std::optional<std::string> picture;  // saved where the capture script says
  bool hang = false;
};

struct StandInRecord {
  std::u16string command_line;
  std::vector<std::string> arguments;  // argv[0] first
  std::string stdin_text;
  std::string streams;
  std::string console;
  std::string console_window;
  std::string probe;
  // Stays 0 when the child recorded no process id.
  DWORD pid = 0;
};

class StandInDirectory {
 public:
  StandInDirectory() {
    // Gives null outside a running test, so the object must be created inside one.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::current_path() /
            (std::string("stand-in-") + test->test_suite_name() + "-" + test->name());
    // Clears earlier runs, so counting starts at 1 again. The destructor leaves the files in
    // place.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    SetEnvironmentVariableW(stand_in::directory_variable, path_.c_str());
  }
  ~StandInDirectory() { SetEnvironmentVariableW(stand_in::directory_variable, nullptr); }
  StandInDirectory(const StandInDirectory&) = delete;
  StandInDirectory& operator=(const StandInDirectory&) = delete;

  // The answer of every start without one of its own.
  void answer(const StandInAnswer& answer) { write_answer(path_ / L"answer", answer); }
  // The answer of the run-th start (from 1).
  void answer(int run, const StandInAnswer& answer) {
    write_answer(path_ / (L"answer-" + std::to_wstring(run)), answer);
  }

  // Counts up to the first gap: with run-1 and run-2 present and run-3 missing it returns 2.
  int runs() const {
    int count = 0;
    while (std::filesystem::exists(run_path(count + 1))) ++count;
    return count;
  }

  // A run that never happened gives a record of empty fields, not an error, because read() returns
  // an empty string for a missing file.
  StandInRecord record(int run) const {
    std::filesystem::path at = run_path(run);
    StandInRecord record;
    std::string line = read(at / stand_in::record_command_line);
    record.command_line.resize(line.size() / 2);
    // Low byte first: E9 00 becomes 0x00E9. The unsigned casts stop bytes from 0x80 up from being
    // sign-extended into the high half.
    for (size_t i = 0; i < record.command_line.size(); ++i)
      record.command_line[i] =
          char16_t(std::uint8_t(line[2 * i]) | std::uint8_t(line[2 * i + 1]) << 8);
    std::string joined = read(at / stand_in::record_arguments);
    // Splitting at each NUL keeps empty arguments: a, NUL, NUL, b, NUL gives "a", "" and "b".
    for (size_t start = 0, end; (end = joined.find('\0', start)) != std::string::npos;
         start = end + 1)
      record.arguments.push_back(joined.substr(start, end - start));
    record.stdin_text = read(at / stand_in::record_stdin);
    record.streams = read(at / stand_in::record_streams);
    record.console = read(at / stand_in::record_console);
    record.console_window = read(at / stand_in::record_console_window);
    record.probe = read(at / stand_in::record_probe);
    std::string pid = read(at / stand_in::record_pid);
    record.pid = pid.empty() ? 0 : DWORD(std::stoul(pid));
    return record;
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path run_path(int run) const { return path_ / (L"run-" + std::to_wstring(run)); }

  static void write(const std::filesystem::path& path, const std::string& bytes) {
    // Binary mode keeps \n from becoming \r\n.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  }
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write_answer(const std::filesystem::path& at, const StandInAnswer& answer) {
    std::filesystem::create_directories(at);
    write(at / stand_in::answer_stdout, answer.stdout_text);
    write(at / stand_in::answer_stderr, answer.stderr_text);
    write(at / stand_in::answer_exit_status, std::to_string(answer.exit_status));
    // Written just when asked for, and an existing file is not removed: answering the same run
    // again without a picture leaves the earlier one there.
    if (answer.picture) write(at / stand_in::answer_picture, *answer.picture);
    if (answer.hang) write(at / stand_in::answer_hang, "");
  }

  std::filesystem::path path_;
};

}  // namespace tovra::platform::testing
