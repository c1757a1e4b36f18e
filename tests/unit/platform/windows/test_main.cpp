// The Windows back ends' tests under Wine. The test process gets a console of its own first, so
// that a child started without creation flags would share it, and the stand-in powershell.exe
// can tell each kind of start apart by the console it finds.
#include <gtest/gtest.h>
#include <windows.h>

int main(int argc, char** argv) {
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return 2;
  // The report still goes where ctest reads it.
  SetStdHandle(STD_INPUT_HANDLE, in);
  SetStdHandle(STD_OUTPUT_HANDLE, out);
  SetStdHandle(STD_ERROR_HANDLE, err);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
