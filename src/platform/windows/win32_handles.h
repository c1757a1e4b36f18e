// Small Win32 helpers shared by the Windows back ends: an owning HANDLE and UTF-8 to UTF-16.
// Windows only; included inside `#ifdef _WIN32` sections.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>

namespace tovra::platform::win32 {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

inline std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

}  // namespace tovra::platform::win32
