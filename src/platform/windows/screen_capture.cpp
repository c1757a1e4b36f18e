#include "platform/windows/screen_capture.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <type_traits>

#include "platform/windows/powershell_clipboard.h"
#include "platform/windows/process.h"
#include "util/text.h"
#include "util/uuid.h"

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

void append_utf8(std::string& out, char32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// `bytes` as UTF-8 with each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    size_t length = 1;
    while (length <= 4 && at + length <= bytes.size() && !is_valid_utf8(bytes.substr(at, length)))
      ++length;
    if (length <= 4 && at + length <= bytes.size()) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      out += replacement_character;
      ++at;
    }
  }
  return out;
}

bool file_is_there(const fs::path& path) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  return !ec && status.type() != fs::file_type::not_found;
}

Result<std::string> read_whole_file(const fs::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return error("failed to read screenshot file: " +
                 std::generic_category().message(errno ? errno : ENOENT));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return error("failed to read screenshot file: read error");
  return bytes;
}

// A path's native text (UTF-16 on Windows, bytes elsewhere) as UTF-8.
template <class Native>
std::optional<std::string> native_utf8(const Native& native) {
  if constexpr (sizeof(typename Native::value_type) == 2) {
    return utf8_from_utf16(std::u16string(native.begin(), native.end()));
  } else {
    if (!is_valid_utf8(native)) return std::nullopt;
    return std::string(native);
  }
}

}  // namespace

std::string powershell_single_quoted(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out;
}

std::string capture_script(std::string_view png_path) {
  return "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
         "$b=[System.Windows.Forms.SystemInformation]::VirtualScreen; "
         "$bmp=New-Object System.Drawing.Bitmap $b.Width, $b.Height; "
         "$g=[System.Drawing.Graphics]::FromImage($bmp); "
         "$g.CopyFromScreen($b.X,$b.Y,0,0,$bmp.Size); $bmp.Save('" +
         powershell_single_quoted(png_path) +
         "', [System.Drawing.Imaging.ImageFormat]::Png); $g.Dispose(); $bmp.Dispose();";
}

ProcessSpec capture_process_spec(std::string_view png_path) {
  return powershell_command_spec(capture_script(png_path));
}

std::optional<std::string> utf8_from_utf16(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    }
    append_utf8(out, unit);
  }
  return out;
}

std::optional<std::string> path_utf8(const fs::path& path) {
  return native_utf8(path.native());
}

fs::path temp_png_path() {
  return fs::temp_directory_path() / (new_uuid_v4() + "-tovra.png");
}

Result<std::string> capture_screen_powershell(CaptureProcessLauncher& launcher,
                                              const fs::path& png_path) {
  auto path_text = path_utf8(png_path);
  if (!path_text) return error("temp path is not valid UTF-8");
  ProcessSpec spec = capture_process_spec(*path_text);
  auto start = [&](std::uint32_t flags) -> Result<ProcessOutput> {
    auto run = launcher.run(spec, flags);
    if (!run) return error("failed to execute Windows screenshot capture: " + run.error());
    return run;
  };

  auto first = start(first_capture_creation_flags);
  if (!first) return std::move(first).take_error();
  if (!(first->exit_status == 0 && file_is_there(png_path))) {
    auto second = start(second_capture_creation_flags);
    if (!second) return std::move(second).take_error();
    if (!(second->exit_status == 0 && file_is_there(png_path))) {
      std::string detail = trim(utf8_lossy(second->stderr_text));
      if (detail.empty()) detail = "no stderr from powershell";
      return error("Windows screenshot capture failed before file write: " + detail);
    }
  }
  auto bytes = read_whole_file(png_path);
  if (!bytes) return bytes;
  std::error_code ignored;
  fs::remove(png_path, ignored);
  return bytes;
}

}  // namespace tovra::platform

#ifdef _WIN32

#include <windows.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/windows/win32_handles.h"

namespace tovra::platform {

namespace {

using win32::UniqueHandle;
using win32::widen;

std::string system_text(DWORD code) {
  char* buffer = nullptr;
  DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text = size > 0 ? std::string(buffer, size) : "error " + std::to_string(code);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text + " (os error " + std::to_string(code) + ")";
}

// Reads the pipe until the child closes its end.
std::string read_to_end(HANDLE pipe) {
  std::string out;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(pipe, chunk, sizeof chunk, &got, nullptr) && got > 0) out.append(chunk, got);
  return out;
}

class WindowsCaptureLauncher final : public CaptureProcessLauncher {
 public:
  Result<ProcessOutput> run(const ProcessSpec& spec, std::uint32_t creation_flags) override {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr));
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    if (nul.get() == INVALID_HANDLE_VALUE || !CreatePipe(&out_read, &out_write, &inherit, 0))
      return error(system_text(GetLastError()));
    UniqueHandle out_parent(out_read), out_child(out_write);
    if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return error(system_text(GetLastError()));
    UniqueHandle err_parent(err_read), err_child(err_write);
    SetHandleInformation(out_parent.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_parent.get(), HANDLE_FLAG_INHERIT, 0);

    // Only the three standard handles reach the child, even with other starts running.
    HANDLE inherited[3] = {nul.get(), out_child.get(), err_child.get()};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
      return error(system_text(GetLastError()));
    bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                            inherited, sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = out_child.get();
    startup.StartupInfo.hStdError = err_child.get();
    startup.lpAttributeList = attributes;
    std::wstring application = widen(spec.program);
    std::wstring command_line = widen(windows_command_line(spec));
    PROCESS_INFORMATION info{};
    BOOL started =
        listed && CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                 creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                 &startup.StartupInfo, &info);
    DWORD start_error = started ? 0 : GetLastError();
    DeleteProcThreadAttributeList(attributes);
    if (!started) return error(system_text(start_error));
    UniqueHandle process(info.hProcess);
    CloseHandle(info.hThread);
    out_child.reset();
    err_child.reset();
    nul.reset();

    ProcessOutput output;
    std::thread error_reader(
        [&output, pipe = err_parent.get()] { output.stderr_text = read_to_end(pipe); });
    output.stdout_text = read_to_end(out_parent.get());
    error_reader.join();
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    output.exit_status = int(code);
    return output;
  }
};

}  // namespace

std::unique_ptr<CaptureProcessLauncher> make_windows_capture_launcher() {
  return std::make_unique<WindowsCaptureLauncher>();
}

std::unique_ptr<ScreenCapture> make_screen_capture(PngEncoder) {
  return std::make_unique<PowerShellScreenCapture>(make_windows_capture_launcher());
}

}  // namespace tovra::platform

#endif  // _WIN32
