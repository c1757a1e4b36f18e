/*
 * Starts a child process with redirected standard streams and serves it until it ends or its time
 * limit passes. The launch opens the streams, restricts handle inheritance, builds one quoted
 * command line and creates the process. From then on a writer thread feeds stdin while the calling
 * thread alternates short waits with draining both outputs, so neither side stalls on a full pipe.
 * The writer is joined before the result is returned, and run turns a failed launch or a timeout
 * into an error text.
 */
#include "platform/windows/process.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/windows/win32_handles.h"

namespace tovra::platform {

// Windows passes one command line string, so this escapes an argument for the usual C runtime
// parsing. Backslashes are special only before a double quote, hence they are counted and held
// back until the next character is known. In a\"b the one backslash becomes 1 * 2 + 1 = 3, giving
// a\\\"b, while C:\x stays as it is.
std::string quote_windows_argument(std::string_view argument) {
  bool quoted = argument.empty() || argument.find_first_of(" \t\n\v") != std::string_view::npos;
  std::string out;
  if (quoted) out += '"';
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  if (quoted) {
    out.append(backslashes * 2, '\\');
    out += '"';
  } else {
    out.append(backslashes, '\\');
  }
  return out;
}

std::string windows_command_line(const ProcessSpec& spec) {
  std::string line = quote_windows_argument(spec.program);
  for (const std::string& argument : spec.arguments) {
    line += ' ';
    line += quote_windows_argument(argument);
  }
  return line;
}

namespace {

using win32::UniqueHandle;
using win32::widen;

// The system's description of an error code, as "<message> (os error <code>)".
std::string system_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast and the LocalFree below. Inserts are ignored because no values are supplied for them.
  DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = size > 0
                         ? win32::utf8_from_utf16(std::wstring_view(buffer, size)).value_or("error")
                         : "error";
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

// The child's end of one standard stream and, for a pipe, the parent's end.
struct StreamEnds {
  UniqueHandle child;
  UniqueHandle parent;
};

constexpr DWORD pipe_buffer_size = 1 << 20;

bool open_stream(StreamMode mode, bool child_reads, StreamEnds& ends) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (mode == StreamMode::null_device) {
    // Opened for reading and writing because the same call serves stdin and the outputs.
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return false;
    ends.child.reset(nul);
    return true;
  }
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, pipe_buffer_size)) return false;
  ends.child.reset(child_reads ? read_end : write_end);
  ends.parent.reset(child_reads ? write_end : read_end);
  // CreatePipe made both ends inheritable. A child holding the write end of its own stdin would
  // never see end of file, so the parent's end loses the flag.
  SetHandleInformation(ends.parent.get(), HANDLE_FLAG_INHERIT, 0);
  return true;
}

// Takes what the pipe holds now, without waiting; closes it at its end.
void read_available(UniqueHandle& pipe, std::string& into) {
  while (pipe) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) {
      pipe.reset();
      return;
    }
    // Asking ReadFile for no more than the peeked count keeps it from blocking. An empty but open
    // pipe is left for a later call.
    if (available == 0) return;
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!ReadFile(pipe.get(), chunk.data(), available, &got, nullptr)) {
      pipe.reset();
      return;
    }
    into.append(chunk.data(), got);
  }
}

// The attribute list that limits inheritance to the given handles.
class InheritList {
 public:
  explicit InheritList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    // This first call is expected to fail; it only reports the size the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    // The list refers to the handle array rather than copying it, so handles_ must live as long as
    // the list.
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                    handles_.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  ~InheritList() {
    if (ok_) DeleteProcThreadAttributeList(list_);
  }
  InheritList(const InheritList&) = delete;
  InheritList& operator=(const InheritList&) = delete;
  bool ok() const { return ok_; }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

}  // namespace

Result<Launched> launch_process(const ProcessSpec& spec) {
  // Reads the last error, so call it before another system call can overwrite it.
  auto failed = [] { return error(system_text(GetLastError())); };
  StreamEnds in, out, err;
  if (!open_stream(spec.stdin_mode, true, in) || !open_stream(spec.stdout_mode, false, out) ||
      !open_stream(spec.stderr_mode, false, err))
    return failed();

  // Only the three standard handles reach the child, even with other starts running.
  InheritList inherit({in.child.get(), out.child.get(), err.child.get()});
  if (!inherit.ok()) return failed();
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in.child.get();
  startup.StartupInfo.hStdOutput = out.child.get();
  startup.StartupInfo.hStdError = err.child.get();
  startup.lpAttributeList = inherit.get();

  std::wstring application = widen(spec.program);
  std::wstring command_line = widen(windows_command_line(spec));
  PROCESS_INFORMATION info{};
  // Without the extended flag CreateProcessW would ignore the attribute list.
  DWORD flags = spec.windows_creation_flags | EXTENDED_STARTUPINFO_PRESENT;
  // CreateProcessW may modify the command line, so it gets a writable buffer.
  if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                      nullptr, nullptr, &startup.StartupInfo, &info))
    return failed();
  UniqueHandle process(info.hProcess);
  CloseHandle(info.hThread);
  // The parent must drop its copies of the child's ends: otherwise the output pipes would never
  // report their end, and a write to stdin could block after the child has gone.
  in.child.reset();
  out.child.reset();
  err.child.reset();

  Launched launched;
  ProcessOutput& output = launched.output;
  std::thread writer;
  if (in.parent) {
    // The thread owns the pipe, and its closure's destruction closes it, which gives the child end
    // of file. It borrows spec and output, so it must be joined before this function returns. It
    // touches only stdin_written, apart from the texts the loop below fills.
    writer =
        std::thread([&input = spec.stdin_text, pipe = std::move(in.parent), &output]() mutable {
          size_t written = 0;
          while (written < input.size()) {
            // Capping the chunk at 1 MiB keeps a large size_t within DWORD range.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(input.size() - written, 1 << 20));
            DWORD done = 0;
            if (!WriteFile(pipe.get(), input.data() + written, chunk, &done, nullptr)) break;
            written += done;
          }
          output.stdin_written = written == input.size();
        });
  }
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (spec.time_limit) deadline = std::chrono::steady_clock::now() + *spec.time_limit;
  // The 10 ms wait is also the drain interval. Exit is tested before the deadline, so a child
  // found finished is not reported as timed out.
  while (WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
    read_available(out.parent, output.stdout_text);
    read_available(err.parent, output.stderr_text);
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      TerminateProcess(process.get(), 1);
      // TerminateProcess only requests the end, so wait for it before the last drain.
      WaitForSingleObject(process.get(), INFINITE);
      launched.timed_out = true;
      break;
    }
  }
  // Collects what was written after the loop's last drain.
  read_available(out.parent, output.stdout_text);
  read_available(err.parent, output.stderr_text);
  if (writer.joinable()) writer.join();
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  // Codes above the int range turn negative: 0xC0000005 becomes -1073741819.
  output.exit_status = static_cast<int>(code);
  return launched;
}

Result<ProcessOutput> WindowsProcessRunner::run(const ProcessSpec& spec) {
  auto launched = launch_process(spec);
  if (!launched) return error("failed to start " + spec.program + ": " + launched.error());
  if (launched->timed_out) return error(spec.program + " timed out");
  return std::move(launched->output);
}

std::unique_ptr<ProcessRunner> make_process_runner() {
  return std::make_unique<WindowsProcessRunner>();
}

}  // namespace tovra::platform
