// The Windows screen capture's script, command line and two-attempt logic, on a fake launcher.
#include "platform/windows/screen_capture.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <regex>

#include "platform/windows/process.h"

namespace tovra::platform {
namespace {

namespace fs = std::filesystem;

// What one fake PowerShell run does.
struct Run {
  std::optional<std::string> start_error;  // cannot be started, with this description
  int exit_status = 0;
  bool writes_file = false;
  std::string stderr_text;
};

// Stands in for starting PowerShell: each call takes the next scripted run from the front of the
// queue and acts it out, writing the picture file if the run says so. The specs and flags it
// collects are public, so a test can check afterwards how many attempts were made and with what.
class FakeLauncher final : public CaptureProcessLauncher {
 public:
  FakeLauncher(fs::path png_path, std::deque<Run> runs)
      : png_path_(std::move(png_path)), runs_(std::move(runs)) {}
  Result<ProcessOutput> run(const ProcessSpec& spec, std::uint32_t creation_flags) override {
    // Recorded before the run is acted out, so an attempt that cannot start is counted as well.
    specs.push_back(spec);
    flags.push_back(creation_flags);
    // With the queue empty a default run is used, exit 0 and no file. An attempt too many then
    // shows up as an extra entry in flags and does not read from an empty deque.
    Run next = runs_.empty() ? Run{} : runs_.front();
    if (!runs_.empty()) runs_.pop_front();
    if (next.start_error) return error(*next.start_error);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // run returns.
    if (next.writes_file) std::ofstream(png_path_, std::ios::binary) << "PNG bytes";
    ProcessOutput output;
    output.exit_status = next.exit_status;
    output.stderr_text = next.stderr_text;
    return output;
  }
  std::vector<ProcessSpec> specs;
  std::vector<std::uint32_t> flags;

 private:
  fs::path png_path_;
  std::deque<Run> runs_;
};

TEST(WindowsCaptureScript, DoublesApostrophesAndRunsHiddenPowerShell) {
  // The apostrophe is the point of this path. Inside a single-quoted PowerShell string two
  // apostrophes stand for one, and a single one would end the file name early.
  std::string path = "C:\\Users\\O'Brien\\AppData\\Local\\Temp\\x-tovra.png";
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
  EXPECT_EQ(spec.arguments, (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive",
                                                      "-WindowStyle", "Hidden", "-ExecutionPolicy",
                                                      "Bypass", "-Command", capture_script(path)}));
  EXPECT_EQ(spec.stdin_mode, StreamMode::null_device);
  EXPECT_EQ(spec.stdout_mode, StreamMode::piped);
  EXPECT_EQ(spec.stderr_mode, StreamMode::piped);
  std::string line = windows_command_line(spec);
  // The script holds blanks, so it is quoted as one argument, and it contains no double quote that
  // would need escaping. The last 16 characters are the 15 of $bmp.Dispose(); and the closing
  // quote.
  EXPECT_NE(line.find(" -Command \"Add-Type "), std::string::npos) << line;
  EXPECT_EQ(line.substr(line.size() - 16), "$bmp.Dispose();\"");
}

// One scripted sequence of runs and what has to come of it. The runs are written in the field
// order of Run: start error, exit status, whether a file is written, error output.
struct AttemptCase {
  const char* name;
  // Played in order, one for each attempt.
  std::deque<Run> runs;
  std::string error;  // empty: the file's bytes come back
  // The creation flags of the attempts in order, so the length of the list is also the number of
  // attempts expected.
  std::vector<std::uint32_t> flags;
  bool file_left;
};

TEST(WindowsCaptureAttempts, TriesOnceMoreAndReportsTheSecondRun) {
  // The two values differ in the 0x00000008 bit alone, which the second attempt leaves out. That
  // is enough to tell from the recorded flags which attempt was which.
  constexpr std::uint32_t first = 0x08000008, second = 0x08000000;
  const std::string failed = "Windows screenshot capture failed before file write: ";
  // A run counts as a success when it exits with 0 and the file is there; either one alone leads
  // to the second attempt. When both fail, the message comes from the second run, so the text
  // "first" in the fourth case is dropped. A PowerShell that cannot be started ends the capture at
  // once, on the first attempt as on the second.
  const AttemptCase cases[] = {
      {"first run writes the file", {{{}, 0, true, ""}}, "", {first}, false},
      {"exit 0 without a file, then a file",
       {{{}, 0, false, ""}, {{}, 0, true, ""}},
       "",
       {first, second},
       false},
      {"a file but exit 1, then success",
       {{{}, 1, true, ""}, {{}, 0, true, ""}},
       "",
       {first, second},
       false},
      {"both fail: the second's error output, trimmed",
       {{{}, 1, false, "first"}, {{}, 1, false, "  Access denied\r\n"}},
       failed + "Access denied",
       {first, second},
       false},
      {"both fail silently",
       {{{}, 1, false, ""}, {{}, 2, false, " \r\n\t"}},
       failed + "no stderr from powershell",
       {first, second},
       false},
      {"error output that is not UTF-8",
       {{{}, 1, false, ""}, {{}, 1, false, "bad \xFF byte"}},
       failed + "bad \xEF\xBF\xBD byte",
       {first, second},
       false},
      {"a failed run's file stays",
       {{{}, 1, true, ""}, {{}, 1, false, "no"}},
       failed + "no",
       {first, second},
       true},
      {"powershell missing: no second attempt",
       {{std::string("The system cannot find the file specified. (os error 2)"), 0, false, ""}},
       "failed to execute Windows screenshot capture: The system cannot find the file "
       "specified. (os error 2)",
       {first},
       false},
      {"second attempt cannot start",
       {{{}, 1, true, ""}, {std::string("denied"), 0, false, ""}},
       "failed to execute Windows screenshot capture: denied",
       {first, second},
       true},
  };
  for (const auto& c : cases) {
    // Eight characters of the case name go into the file name, and both cases that begin with
    // "both fail" get "both fai". Removing the file before and after each case keeps one from
    // seeing the picture of another.
    fs::path png = fs::temp_directory_path() /
                   ("tovra-capture-test-" + std::string(c.name).substr(0, 8) + ".png");
    fs::remove(png);
    FakeLauncher launcher(png, c.runs);
    auto result = capture_screen_powershell(launcher, png);
    if (c.error.empty()) {
      // An assertion and not an expectation, because the next line reads the result's value.
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, "PNG bytes") << c.name;
    } else {
      ASSERT_FALSE(result) << c.name;
      EXPECT_EQ(result.error(), c.error) << c.name;
    }
    EXPECT_EQ(launcher.flags, c.flags) << c.name;
    // The second attempt must repeat the first one's arguments; just the flags may change. With no
    // specs the loop body does not run, so specs[0] is not touched.
    for (const auto& spec : launcher.specs) EXPECT_EQ(spec.arguments, launcher.specs[0].arguments);
    // After a success the file is gone, since its bytes have been returned. It stays where a run
    // wrote it, exited with 1, and the second attempt failed too.
    EXPECT_EQ(fs::exists(png), c.file_left) << c.name;
    fs::remove(png);
  }
}

TEST(WindowsCaptureAttempts, RefusesATempPathThatIsNotUnicode) {
  FakeLauncher launcher(fs::path("/tmp/unused.png"), {});
  // 0xE9 opens a three-byte UTF-8 sequence, but a hyphen follows it, so this path cannot be put
  // into the script as UTF-8.
  auto result = capture_screen_powershell(launcher, fs::path("/tmp/caf\xE9-tovra.png"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "temp path is not valid UTF-8");
  // The path has to be checked before the first attempt, so the launcher must not have been
  // called.
  EXPECT_TRUE(launcher.flags.empty()) << "no process is started";
}

TEST(WindowsCaptureText, Utf16PathsBecomeUtf8OrNothing) {
  EXPECT_EQ(utf8_from_utf16(u"C:\\Temp\\caf\u00e9"), "C:\\Temp\\caf\xC3\xA9");
  // This character lies above U+FFFF, so UTF-16 holds it as a surrogate pair. The two units have
  // to be joined into one code point, which takes four bytes in UTF-8.
  EXPECT_EQ(utf8_from_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A high surrogate at the end of the text has no partner, and in the next line a low surrogate
  // comes first. Neither has a UTF-8 form, so the whole text is refused and nothing is replaced or
  // dropped.
  EXPECT_EQ(utf8_from_utf16(std::u16string(1, char16_t(0xD800))), std::nullopt);
  EXPECT_EQ(utf8_from_utf16(std::u16string{char16_t(0xDC00), u'a'}), std::nullopt);
}

TEST(WindowsCaptureText, EveryCaptureGetsAFreshTemporaryName) {
  fs::path first = temp_png_path(), second = temp_png_path();
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), fs::temp_directory_path());
  // The name has the form of a random version 4 UUID in lower case: the third group begins with 4
  // and the fourth with 8, 9, a or b. The suffix follows directly.
  EXPECT_TRUE(std::regex_match(first.filename().string(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}-tovra\\.png")));
}

}  // namespace
}  // namespace tovra::platform
