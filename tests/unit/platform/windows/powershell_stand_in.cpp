// Stands in for powershell.exe at its fixed path in the test prefix: records its command line,
// standard input, standard handles, console and inherited handles, then answers as told (see
// stand_in.h).
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "stand_in.h"

namespace fs = std::filesystem;
using namespace tovra::platform;

namespace {

std::optional<std::wstring> variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD size = GetEnvironmentVariableW(name, value, 32768);
  // 0 means unset or empty, and both count as absent. If the buffer is too small, the call returns
  // the size it needs instead of the length, so such a result must not be used as one.
  if (size == 0 || size >= 32768) return std::nullopt;
  return std::wstring(value, size);
}

std::string utf8(std::wstring_view wide) {
  // WideCharToMultiByte reports an error for a length of 0, so the empty text is answered here.
  // Otherwise the first call measures and the second converts, and with explicit lengths no
  // terminator is counted.
  if (wide.empty()) return {};
  int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(size_t(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr,
                      nullptr);
  return text;
}

// Binary mode keeps line ends as they are; text mode would turn each \n into \r\n.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A missing file gives no value and an empty file gives an empty string. answer() relies on this
// to tell "not asked for" from "asked for, but empty".
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Claims the next run number: the first run-<n> directory that did not exist yet.
int claim_run(const fs::path& directory) {
  for (int run = 1;; ++run) {
    if (CreateDirectoryW((directory / (L"run-" + std::to_wstring(run))).c_str(), nullptr))
      return run;
    // Any other error, such as a missing parent directory, would come back for each number and
    // keep the loop going forever. 0 is never a valid run.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  }
}

// Ends on a read of 0 bytes or on a failed read, which is how a pipe reports that its writers have
// closed. Until then it blocks.
std::string read_to_end(HANDLE handle) {
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// "char" covers a console as well as the null device, since Windows gives both the same file type.
std::string handle_kind(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

std::string console_kind() {
  DWORD processes[8];
  // The call returns the number of attached processes even if the array is too small, so 8 entries
  // are enough. A count of 1 means that this process is alone on its console, and 0 that it has
  // none.
  DWORD attached = GetConsoleProcessList(processes, 8);
  return attached == 0 ? "none" : attached == 1 ? "own" : "shared";
}

// The number of a handle says little by itself, because an unrelated handle in this process may
// have the same value. The event is therefore opened again by name, and the two handles are
// compared for the object behind them.
std::string probe_kind() {
  auto value = variable(stand_in::probe_handle_variable);
  auto name = variable(stand_in::probe_name_variable);
  if (!value || !name) return "no probe";
  HANDLE probe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(*value)));
  // Not in this mingw-w64's import library.
  using Compare = BOOL(WINAPI*)(HANDLE, HANDLE);
  auto compare = reinterpret_cast<Compare>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles")));
  if (compare == nullptr) return "cannot compare handles";
  HANDLE named = OpenEventW(SYNCHRONIZE, FALSE, name->c_str());
  bool inherited = named != nullptr && compare(probe, named);
  if (named != nullptr) CloseHandle(named);
  return inherited ? "inherited" : "not inherited";
}

void record(const fs::path& run) {
  std::wstring_view line = GetCommandLineW();
  // The command line is stored as raw UTF-16, two bytes for each wchar_t, so that its quoting can
  // be compared exactly.
  write_file(run / stand_in::record_command_line,
             std::string_view(reinterpret_cast<const char*>(line.data()), line.size() * 2));
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string joined;
  // Each argument is followed by a NUL, so spaces and empty arguments survive: "a" and "" become
  // a, NUL, NUL.
  for (int i = 0; i < count; ++i) joined += utf8(arguments[i]) + '\0';
  LocalFree(arguments);
  write_file(run / stand_in::record_arguments, joined);
  write_file(run / stand_in::record_streams, handle_kind(STD_INPUT_HANDLE) + " " +
                                                 handle_kind(STD_OUTPUT_HANDLE) + " " +
                                                 handle_kind(STD_ERROR_HANDLE));
  write_file(run / stand_in::record_console, console_kind());
  write_file(run / stand_in::record_console_window,
             GetConsoleWindow() != nullptr ? "window" : "no window");
  write_file(run / stand_in::record_probe, probe_kind());
  write_file(run / stand_in::record_pid, std::to_string(GetCurrentProcessId()));
  // A console input would wait for a person: only pipes and the null device are read.
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD console_mode = 0;
  // GetConsoleMode succeeds only on a console. The null device fails it, counts as readable and
  // gives its end of file at once.
  bool readable =
      input != nullptr && input != INVALID_HANDLE_VALUE && !GetConsoleMode(input, &console_mode);
  // Waits until the parent closes its end of the pipe, so the record is complete before answer()
  // writes anything.
  write_file(run / stand_in::record_stdin, readable ? read_to_end(input) : "");
}

// The file the capture script saves to, taken from the script the way PowerShell reads it.
std::optional<fs::path> picture_path() {
  std::wstring_view line = GetCommandLineW();
  size_t start = line.find(stand_in::picture_path_start);
  if (start == std::wstring_view::npos) return std::nullopt;
  start += stand_in::picture_path_start.size();
  size_t end = line.find(stand_in::picture_path_end, start);
  if (end == std::wstring_view::npos) return std::nullopt;
  std::wstring path;
  // Inside a single-quoted PowerShell string, a doubled quote stands for one. The first is copied
  // and the second skipped, so it''s becomes it's.
  for (size_t i = start; i < end; ++i) {
    path += line[i];
    if (line[i] == L'\'' && i + 1 < end && line[i + 1] == L'\'') ++i;
  }
  return fs::path(path);
}

// WriteFile may take only part of the bytes, so the rest is offered again. A failure, such as a
// reader that has gone, ends the writing quietly.
void write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    if (!WriteFile(handle, bytes.data(), DWORD(bytes.size()), &done, nullptr)) return;
    bytes.remove_prefix(done);
  }
}

int answer(const fs::path& directory, int run) {
  fs::path answer = directory / (L"answer-" + std::to_wstring(run));
  // An answer made for this run number wins over the general one. If neither exists, each step
  // below finds no file, so nothing is written and the exit status is 0.
  if (!fs::exists(answer)) answer = directory / L"answer";
  if (auto picture = read_file(answer / stand_in::answer_picture)) {
    if (auto path = picture_path()) write_file(*path, *picture);
  }
  if (auto out = read_file(answer / stand_in::answer_stdout))
    write_all(GetStdHandle(STD_OUTPUT_HANDLE), *out);
  if (auto err = read_file(answer / stand_in::answer_stderr))
    write_all(GetStdHandle(STD_ERROR_HANDLE), *err);
  // Comes after the outputs, so a parent can receive text and still be left with a child that
  // never ends by itself.
  if (fs::exists(answer / stand_in::answer_hang)) Sleep(INFINITE);
  auto status = read_file(answer / stand_in::answer_exit_status);
  return status ? std::stoi(*status) : 0;
}

}  // namespace

int main() {
  auto directory = variable(stand_in::directory_variable);
  if (!directory) {
    std::fputs("stand-in powershell.exe: no directory to record in\n", stderr);
    return 100;
  }
  // The claim must come before the record, because it creates the run directory and write_file
  // would not. The exit codes 100 and 101 tell a missing variable from a failed claim.
  int run = claim_run(*directory);
  if (run == 0) return 101;
  record(fs::path(*directory) / (L"run-" + std::to_wstring(run)));
  return answer(*directory, run);
}
