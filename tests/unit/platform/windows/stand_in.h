// The stand-in powershell.exe and the tests that drive it share one directory, named by the
// environment variable below (the stand-in inherits it). For its n-th start (from 1) the stand-in
// answers from answer-<n>/ (or answer/ when that is missing) and records what it was given in
// run-<n>/. Windows only.
#pragma once

#include <string_view>

namespace tovra::platform::stand_in {

inline constexpr wchar_t directory_variable[] = L"TOVRA_STAND_IN_DIR";
// An inheritable event of the test's, by its handle value and its name: the stand-in tells
// whether that handle reached it.
inline constexpr wchar_t probe_handle_variable[] = L"TOVRA_STAND_IN_PROBE_HANDLE";
inline constexpr wchar_t probe_name_variable[] = L"TOVRA_STAND_IN_PROBE_NAME";

// Files of an answer: bytes for standard output and error, the exit status in decimal, the bytes
// of a picture to save where the capture script's $bmp.Save names, and "hang" (present: never
// end).
inline constexpr wchar_t answer_stdout[] = L"stdout";
inline constexpr wchar_t answer_stderr[] = L"stderr";
inline constexpr wchar_t answer_exit_status[] = L"exit_status";
inline constexpr wchar_t answer_picture[] = L"picture";
inline constexpr wchar_t answer_hang[] = L"hang";

// Files of a record: GetCommandLineW as UTF-16LE bytes; CommandLineToArgvW's arguments as UTF-8,
// each ended by a NUL; the standard input read to its end; the kinds of the three standard
// handles ("pipe", "char" for the null device, "none"); the console ("own", "shared" with the
// parent, "none") and whether it has a window ("window", "no window"); "inherited" or "not
// inherited" for the probe; the process id in decimal.
inline constexpr wchar_t record_command_line[] = L"command_line";
inline constexpr wchar_t record_arguments[] = L"arguments";
inline constexpr wchar_t record_stdin[] = L"stdin";
inline constexpr wchar_t record_streams[] = L"streams";
inline constexpr wchar_t record_console[] = L"console";
inline constexpr wchar_t record_console_window[] = L"console_window";
inline constexpr wchar_t record_probe[] = L"probe";
inline constexpr wchar_t record_pid[] = L"pid";

// Where the capture script names its file: between these two texts, apostrophes doubled.
inline constexpr std::wstring_view picture_path_start = L"$bmp.Save('";
inline constexpr std::wstring_view picture_path_end = L"', [System.Drawing.Imaging";

}  // namespace tovra::platform::stand_in
