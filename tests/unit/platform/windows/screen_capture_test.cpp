// The Windows screen capture: its script and two-attempt logic on a fake launcher, and whole
// captures through the real launcher and the stand-in powershell.exe.
#include "platform/windows/screen_capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <deque>
#include <fstream>
#include <regex>

#include "platform/windows/win32_handles.h"
#include "stand_in_directory.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;

// What one fake PowerShell run does.
struct Run {
  // Takes precedence over the other fields: the fake returns this error before it would write a
  // file.
  std::optional<std::string> start_error;  // cannot be started, with this description
  // A Run left at its defaults exits with 0 but writes nothing, which the capture has to treat as
  // a failed attempt.
  int exit_status = 0;
  bool writes_file = false;
  std::string stderr_text;
};

// Plays the given runs in turn and keeps the specs it was handed.
struct FakeLauncher {
  // The path must be the one handed to the capture, because the fake writes there itself and does
  // not read it out of the script.
  FakeLauncher(fs::path png_path, std::deque<Run> runs)
      : png_path(std::move(png_path)), runs(std::move(runs)) {}
  ProcessLauncher launcher() {
    // The lambda holds a pointer to this object, so the FakeLauncher must stay in place for as
    // long as the returned launcher is used.
    return [this](const ProcessSpec& spec) -> Result<Launched> {
      // Recorded before the outcome is decided, so an attempt that cannot start counts too.
      specs.push_back(spec);
      flags.push_back(spec.windows_creation_flags);
      // Once the list is used up, further calls get a default Run. An unexpected extra attempt
      // then shows up in flags instead of reading from an empty deque.
      Run next = runs.empty() ? Run{} : runs.front();
      if (!runs.empty()) runs.pop_front();
      if (next.start_error) return error(*next.start_error);
      // The temporary stream closes at the end of this statement, so the bytes are on disk before
      // the launcher returns.
      if (next.writes_file) std::ofstream(png_path, std::ios::binary) << "PNG bytes";
      Launched launched;
      launched.output.exit_status = next.exit_status;
      launched.output.stderr_text = next.stderr_text;
      return launched;
    };
  }
  fs::path png_path;
  std::deque<Run> runs;
  std::vector<ProcessSpec> specs;
  std::vector<std::uint32_t> flags;
};

TEST(WindowsCaptureScript, DoublesApostrophesAndRunsHiddenPowerShell) {
  std::string path = "C:\\Users\\O'Brien\\AppData\\Local\\Temp\\x-tovra.png";
  // In a single-quoted PowerShell string an apostrophe is written twice, so O'Brien must appear as
  // O''Brien or the string would end early.
  EXPECT_EQ(capture_script(path),
            "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
            "$b=[System.Windows.Forms.SystemInformation]::VirtualScreen; $bmp=New-Object "
            "System.Drawing.Bitmap $b.Width, $b.Height; "
            "$g=[System.Drawing.Graphics]::FromImage($bmp); "
            "$g.CopyFromScreen($b.X,$b.Y,0,0,$bmp.Size); "
            "$bmp.Save('C:\\Users\\O''Brien\\AppData\\Local\\Temp\\x-tovra.png', "
            "[System.Drawing.Imaging.ImageFormat]::Png); $g.Dispose(); $bmp.Dispose();");

  ProcessSpec spec = capture_process_spec(path);
  EXPECT_EQ(spec.program, "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  // The script has to come last, since PowerShell takes what follows -Command as the command.
  EXPECT_EQ(spec.arguments, (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive",
                                                      "-WindowStyle", "Hidden", "-ExecutionPolicy",
                                                      "Bypass", "-Command", capture_script(path)}));
  EXPECT_EQ(spec.stdin_mode, StreamMode::null_device);
  EXPECT_EQ(spec.stdout_mode, StreamMode::piped);
  EXPECT_EQ(spec.stderr_mode, StreamMode::piped);
  std::string line = windows_command_line(spec);
  EXPECT_NE(line.find(" -Command \"Add-Type "), std::string::npos) << line;
  // The last 16 characters include the closing quote: the script contains spaces, so it is wrapped
  // as one argument, and nothing follows it.
  EXPECT_EQ(line.substr(line.size() - 16), "$bmp.Dispose();\"");
}

struct AttemptCase {
  const char* name;
  std::deque<Run> runs;
  std::string error;  // empty: the file's bytes come back
  // The expected creation flags of each attempt in order; the length is also the expected number
  // of attempts.
  std::vector<std::uint32_t> flags;
  bool file_left;
};

TEST(WindowsCaptureAttempts, TriesOnceMoreAndReportsTheSecondRun) {
  // The two values differ in bit 0x8, DETACHED_PROCESS: the first attempt sets it together with
  // CREATE_NO_WINDOW, the second drops it.
  constexpr std::uint32_t first = 0x08000008, second = 0x08000000;
  const std::string failed = "Windows screenshot capture failed before file write: ";
  // An attempt succeeds when it exits with 0 and the file exists; missing either one leads to the
  // second attempt. Failing to start at all ends the capture at once. After two failures the
  // second run's error output is reported: trimmed, with bytes that are not UTF-8 replaced (\xFF
  // becomes U+FFFD, EF BF BD), or with a fixed text if only white space was there.
  const AttemptCase cases[] = {
      {.name = "first run writes the file",
       .runs = {{.writes_file = true}},
       .error = "",
       .flags = {first},
       .file_left = false},
      {.name = "exit 0 without a file, then a file",
       .runs = {{}, {.writes_file = true}},
       .error = "",
       .flags = {first, second},
       .file_left = false},
      {.name = "a file but exit 1, then success",
       .runs = {{.exit_status = 1, .writes_file = true}, {.writes_file = true}},
       .error = "",
       .flags = {first, second},
       .file_left = false},
      {.name = "both fail: the second's error output, trimmed",
       .runs = {{.exit_status = 1, .stderr_text = "first"},
                {.exit_status = 1, .stderr_text = "  Access denied\r\n"}},
       .error = failed + "Access denied",
       .flags = {first, second},
       .file_left = false},
      {.name = "both fail silently",
       .runs = {{.exit_status = 1}, {.exit_status = 2, .stderr_text = " \r\n\t"}},
       .error = failed + "no stderr from powershell",
       .flags = {first, second},
       .file_left = false},
      {.name = "error output that is not UTF-8",
       .runs = {{.exit_status = 1}, {.exit_status = 1, .stderr_text = "bad \xFF byte"}},
       .error = failed + "bad \xEF\xBF\xBD byte",
       .flags = {first, second},
       .file_left = false},
      {.name = "a failed run's file stays",
       .runs = {{.exit_status = 1, .writes_file = true}, {.exit_status = 1, .stderr_text = "no"}},
       .error = failed + "no",
       .flags = {first, second},
       .file_left = true},
      {.name = "powershell missing: no second attempt",
       .runs = {{.start_error = "The system cannot find the file specified. (os error 2)"}},
       .error = "failed to execute Windows screenshot capture: The system cannot find the file "
                "specified. (os error 2)",
       .flags = {first},
       .file_left = false},
      {.name = "second attempt cannot start",
       .runs = {{.exit_status = 1, .writes_file = true}, {.start_error = "denied"}},
       .error = "failed to execute Windows screenshot capture: denied",
       .flags = {first, second},
       .file_left = true},
  };
  for (const auto& c : cases) {
    // Eight characters of the case name keep the file name valid: "both fail: ..." is cut before
    // its colon, which Windows does not allow there. Two cases share "both fai", so the file is
    // removed before and after each case.
    fs::path png = fs::temp_directory_path() /
                   ("tovra-capture-test-" + std::string(c.name).substr(0, 8) + ".png");
    // A file left by an earlier run would make an attempt that wrote nothing look successful.
    fs::remove(png);
    FakeLauncher launcher(png, c.runs);
    auto result = capture_screen_powershell(launcher.launcher(), png);
    if (c.error.empty()) {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, "PNG bytes") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_EQ(launcher.flags, c.flags) << c.name;
    // Both attempts must run the same script on the same file; only the flags may differ.
    for (const auto& spec : launcher.specs) EXPECT_EQ(spec.arguments, launcher.specs[0].arguments);
    // Checked before the cleanup below: a successful capture deletes its file, a failed one leaves
    // whatever was written.
    EXPECT_EQ(fs::exists(png), c.file_left) << c.name;
    fs::remove(png);
  }
}

TEST(WindowsCaptureAttempts, RefusesATempPathThatIsNotUnicode) {
  FakeLauncher launcher(fs::current_path() / "unused.png", {});
  // 0xD800 is the first half of a surrogate pair; alone it has no UTF-8 form, so the path cannot
  // be put into the script.
  auto result = capture_screen_powershell(launcher.launcher(),
                                          fs::current_path() / std::wstring{L'x', wchar_t(0xD800)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "temp path is not valid UTF-8");
  EXPECT_TRUE(launcher.flags.empty()) << "no process is started";
}

TEST(WindowsCaptureText, Utf16PathsBecomeUtf8OrNothing) {
  EXPECT_EQ(path_utf8(fs::path(L"C:\\Temp\\caf\u00e9")), "C:\\Temp\\caf\xC3\xA9");
  // On Windows this character is two wchar_t units, which must be joined into one four-byte
  // sequence and not converted separately.
  EXPECT_EQ(path_utf8(fs::path(L"\U0001F600")), "\xF0\x9F\x98\x80");
  // A first half with nothing after it, then a second half with nothing before it: both give no
  // value instead of a replacement character.
  EXPECT_EQ(path_utf8(fs::path(std::wstring(1, wchar_t(0xD800)))), std::nullopt);
  EXPECT_EQ(path_utf8(fs::path(std::wstring{wchar_t(0xDC00), L'a'})), std::nullopt);
}

TEST(WindowsCaptureText, EveryCaptureGetsAFreshTemporaryName) {
  fs::path first = temp_png_path(), second = temp_png_path();
  EXPECT_NE(first, second);
  // Appending a name and taking the parent removes a trailing separator from the temporary folder,
  // which would otherwise make equal folders compare unequal.
  EXPECT_EQ(first.parent_path(), (fs::temp_directory_path() / "name").parent_path());
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}-tovra\\.png")));
}

// TMP pointed at a folder whose name needs the apostrophe doubled and UTF-16 beyond ASCII.
class StrangeTemporaryDirectory {
 public:
  StrangeTemporaryDirectory() : path_(fs::current_path() / L"temp O'Brien caf\u00e9 \U0001F600") {
    // The folder outlives the object and may exist already, which create_directories accepts.
    fs::create_directories(path_);
    // Must come before TMP is overwritten, or the destructor would put the strange folder back.
    GetEnvironmentVariableW(L"TMP", saved_, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", path_.c_str());
  }
  ~StrangeTemporaryDirectory() { SetEnvironmentVariableW(L"TMP", saved_); }
  StrangeTemporaryDirectory(const StrangeTemporaryDirectory&) = delete;
  StrangeTemporaryDirectory& operator=(const StrangeTemporaryDirectory&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  wchar_t saved_[MAX_PATH] = {};
};

// The script is split around the file name, which is random, so a test can check both fixed parts
// and cut out what lies between them.
const std::string script_start =
    "Add-Type -AssemblyName System.Windows.Forms; Add-Type -AssemblyName System.Drawing; "
    "$b=[System.Windows.Forms.SystemInformation]::VirtualScreen; $bmp=New-Object "
    "System.Drawing.Bitmap $b.Width, $b.Height; $g=[System.Drawing.Graphics]::FromImage($bmp); "
    "$g.CopyFromScreen($b.X,$b.Y,0,0,$bmp.Size); $bmp.Save('";
const std::string script_end =
    "', [System.Drawing.Imaging.ImageFormat]::Png); $g.Dispose(); $bmp.Dispose();";

TEST(WindowsCapture, TheSecondAttemptRunsHiddenWithoutDetachingAndItsPictureComesBack) {
  StrangeTemporaryDirectory temp;
  testing::StandInDirectory stand_in;
  // The explicit length 8 takes exactly the signature bytes. Its \r\n, lone \n and \x1a would be
  // damaged by any text-mode read or write on the way, and the filler brings the picture to
  // 200,008 bytes.
  const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200000, '\x7f');
  // Exit status 1 without a picture forces the second attempt, which has its own answer and exits
  // with the default 0.
  stand_in.answer(1, {.stderr_text = "first attempt failed", .exit_status = 1});
  stand_in.answer(2, {.picture = picture});

  auto png = make_screen_capture(nullptr)->capture_png();
  ASSERT_TRUE(png) << png.error();
  EXPECT_TRUE(*png == picture);

  ASSERT_EQ(stand_in.runs(), 2);
  auto first = stand_in.record(1), second = stand_in.record(2);
  EXPECT_EQ(first.console, "none");  // DETACHED_PROCESS with CREATE_NO_WINDOW
  EXPECT_EQ(second.console, "own");  // CREATE_NO_WINDOW alone
  EXPECT_EQ(second.console_window, "no window");
  for (const auto& record : {first, second}) {
    EXPECT_EQ(record.streams, "char pipe pipe");
    // The program, eight switches and the script make ten; the range below covers entries 1 to 8
    // and leaves the script at 9.
    ASSERT_EQ(record.arguments.size(), 10u);
    EXPECT_EQ(record.arguments[0],
              "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    EXPECT_EQ(std::vector<std::string>(record.arguments.begin() + 1, record.arguments.begin() + 9),
              (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-WindowStyle",
                                        "Hidden", "-ExecutionPolicy", "Bypass", "-Command"}));
  }
  EXPECT_EQ(first.arguments[9], second.arguments[9]) << "one script, one file for both";
  const std::string& script = first.arguments[9];
  ASSERT_TRUE(script.starts_with(script_start) && script.ends_with(script_end)) << script;
  // What remains after removing both fixed parts is the path as quoted in the script. The
  // assertion above has to hold first, or the lengths would not add up.
  std::string quoted_path =
      script.substr(script_start.size(), script.size() - script_start.size() - script_end.size());
  std::string folder = *path_utf8(temp.path()) + "\\";
  std::string doubled;
  // Applies the apostrophe doubling to the folder by hand: O'Brien becomes O''Brien, and other
  // bytes, UTF-8 included, pass unchanged.
  for (char c : folder) doubled += c == '\'' ? std::string("''") : std::string(1, c);
  ASSERT_TRUE(quoted_path.starts_with(doubled)) << quoted_path;
  EXPECT_TRUE(std::regex_match(quoted_path.substr(doubled.size()),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}-tovra\\.png")))
      << quoted_path;
  EXPECT_TRUE(fs::is_empty(temp.path())) << "the picture is deleted once read";
}

// The same failure as on the fake launcher, now with a real child: its padded error output arrives
// trimmed, and two starts show there is no third attempt.
TEST(WindowsCapture, BothAttemptsFailingGiveTheSecondsErrorOutput) {
  StrangeTemporaryDirectory temp;
  testing::StandInDirectory stand_in;
  stand_in.answer(1, {.stderr_text = "first", .exit_status = 1});
  stand_in.answer(2, {.stderr_text = "  Access denied\r\n", .exit_status = 1});
  auto png = make_screen_capture(nullptr)->capture_png();
  ASSERT_FALSE(png);
  EXPECT_EQ(png.error(), "Windows screenshot capture failed before file write: Access denied");
  EXPECT_EQ(stand_in.runs(), 2);
}

}  // namespace
}  // namespace tovra::platform
