// SPDX-License-Identifier: MIT
// The one owner of an open file or directory of the operating system.
#pragma once

#include <cstdint>
#include <utility>

namespace varnox::platform {

// Holds one open file or directory and closes it when it goes: move-only,
// so exactly one owner ever closes it. Only src/platform looks at the native
// value: a file descriptor on POSIX, a HANDLE on Windows.
class Handle {
public:
#if defined(_WIN32)
  using Native = void*;
  static constexpr Native none = nullptr;
#else
  using Native = int;
  static constexpr Native none = -1;
#endif

  Handle() noexcept = default;
  explicit Handle(Native native) noexcept : native_(native) {}
  Handle(Handle&& other) noexcept : native_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other)
      reset(other.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { reset(); }

  // False for none and for the value a failed open gives (-1 on POSIX;
  // INVALID_HANDLE_VALUE or null on Windows).
  [[nodiscard]] bool valid() const noexcept {
#if defined(_WIN32)
    return native_ != none && reinterpret_cast<std::intptr_t>(native_) != -1;
#else
    return native_ >= 0;
#endif
  }
  // The native value, still owned here.
  [[nodiscard]] Native get() const noexcept { return native_; }
  // Gives the native value up without closing it.
  [[nodiscard]] Native release() noexcept { return std::exchange(native_, none); }
  // Closes what is held (if valid) and holds `native` instead. On POSIX
  // closing leaves errno as it was and is async-signal-safe.
  void reset(Native native = none) noexcept;

private:
  Native native_ = none;
};

} // namespace varnox::platform
