// SPDX-License-Identifier: MIT
// files.h on Windows: no lock between runs, a plain copy beside the archive
// and a replacing move.
#include "platform/files.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/platform.h"
#include "platform/win32_text.h"

namespace varnox::platform {

using win32::narrow;
using win32::widen;

DirectoryLock::DirectoryLock(const std::string& /*directory*/, const std::function<void()>& /*beforeWaiting*/) {}

std::size_t DirectoryLock::removeLeftoverCopies() const { return 0; }

WorkingCopy::WorkingCopy(const std::string& original) : original_(original) {
  const std::size_t nameStart = fileNameStart(original);
  // Shared by all copies this process makes, so two threads draw different numbers. For process 8
  // the first name ends in BBCD88 and the second, with the counter at 1, in BB53BF.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%06X",
                  static_cast<unsigned>(((::GetCurrentProcessId() * 2654435761u) ^ (counter++ * 40503u)) & 0xFFFFFFu));
    name_ = std::string(".varnox-change-") + suffix;
    path_ = original.substr(0, nameStart) + name_;
    // TRUE makes the copy fail when the name is taken, so another file is not overwritten. Only
    // that failure leads to a new name.
    if (::CopyFileW(widen(original).c_str(), widen(path_).c_str(), TRUE))
      return;
    if (::GetLastError() != ERROR_FILE_EXISTS) {
      // Read before DeleteFileW, which may set an error of its own. The emptied name_ tells the
      // destructor that there is nothing to delete.
      error_ = win32::lastError();
      (void)::DeleteFileW(widen(path_).c_str());
      name_.clear();
      return;
    }
  }
  error_ = mapErrorCode(ERROR_FILE_EXISTS);
  name_.clear();
}

WorkingCopy::~WorkingCopy() {
  if (!name_.empty() && !committed_)
    (void)::DeleteFileW(widen(path_).c_str());
}

int WorkingCopy::commit() {
  // On failure committed_ stays false, so the original keeps its name and the destructor deletes
  // the copy.
  if (!::MoveFileExW(widen(path_).c_str(), widen(original_).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return win32::lastError();
  committed_ = true;
  return 0;
}

std::optional<EntryIdentity> entryIdentity(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return EntryIdentity{(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0, true, 0, 0};
}

bool removeOwnRegularFile(const std::string& path) {
  const std::optional<EntryIdentity> entry = entryIdentity(path);
  return entry && entry->regular && ::DeleteFileW(widen(path).c_str()) != 0;
}

std::optional<std::string> resolvedPath(const std::string& path) {
  wchar_t buffer[32768];
  const DWORD length = ::GetFullPathNameW(widen(path).c_str(), 32768, buffer, nullptr);
  // On success the length leaves out the terminator; for a short buffer it is the size needed. The
  // path is worked out as text, so existence is checked separately.
  if (length == 0 || length >= 32768 || ::GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES)
    return std::nullopt;
  return narrow(std::wstring(buffer, length));
}

} // namespace varnox::platform
