/*
 * Takes a screenshot by running a PowerShell script that writes a PNG, then loads that file into
 * memory. The path is turned into UTF-8 and placed in the script, the script in a process spec,
 * and the spec goes to the supplied launcher, so the capture logic never starts a process itself.
 * A first attempt counts only if the child exits with 0 and the file exists; otherwise the same
 * spec is launched again with the second set of flags.
 */
#include "platform/windows/screen_capture.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

#include "platform/windows/powershell_clipboard.h"
#include "platform/windows/win32_handles.h"
#include "util/text.h"
#include "util/uuid.h"

namespace tovra::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// `bytes` as UTF-8 with each invalid byte replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes) {
  // Tries lengths 1 to 4 at each position and copies the first that is valid. If none is, only one
  // byte is consumed, so "a", 0xFF, "b" keeps both letters around one replacement, and a sequence
  // cut off after two bytes yields two.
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
  // Cleared first so that an old errno is not reported; if the failed open sets none, ENOENT
  // stands in.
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
  // The virtual screen's origin can be negative when a monitor lies left of or above the primary
  // one, hence the copy starts at X,Y and not at 0,0.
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

std::optional<std::string> path_utf8(const fs::path& path) {
  return win32::utf8_from_utf16(path.native());
}

fs::path temp_png_path() {
  return fs::temp_directory_path() / (new_uuid_v4() + "-tovra.png");
}

Result<std::string> capture_screen_powershell(const ProcessLauncher& launch,
                                              const fs::path& png_path) {
  auto path_text = path_utf8(png_path);
  if (!path_text) return error("temp path is not valid UTF-8");
  ProcessSpec spec = capture_process_spec(*path_text);
  auto start = [&](std::uint32_t flags) -> Result<ProcessOutput> {
    // Both attempts share one spec; only the flags change. A launch that fails outright ends the
    // capture without a second attempt.
    spec.windows_creation_flags = flags;
    auto run = launch(spec);
    if (!run) return error("failed to execute Windows screenshot capture: " + run.error());
    return std::move(run->output);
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
  // The bytes are already in memory, so a failed deletion does not fail the capture.
  std::error_code ignored;
  fs::remove(png_path, ignored);
  return bytes;
}

std::unique_ptr<ScreenCapture> make_screen_capture(PngEncoder) {
  return std::make_unique<PowerShellScreenCapture>(launch_process);
}

}  // namespace tovra::platform
