// SPDX-License-Identifier: MIT
// Windows implementation of the directory tree work. Every entry is opened
// with FILE_FLAG_OPEN_REPARSE_POINT, so a junction or symbolic link is the
// entry itself and never what it points to; a directory's entries are looked
// up beneath the path the system gives for the directory held open, so a
// name swapped for a junction meanwhile cannot send the removal elsewhere;
// and each entry is deleted through its own handle.
#include "platform/directory_tree.h"

#include "platform/platform.h"
#include "platform/win32_text.h"

#include <windows.h>

namespace varnox::platform {
namespace win32 {
namespace {

constexpr DWORD entryFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

// The names of a directory, without "." and "..".
std::optional<std::vector<std::wstring>> entryNames(const std::wstring& directory) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(std::vector<std::wstring>()) : std::nullopt;
  std::vector<std::wstring> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..")
      names.emplace_back(name);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

bool markForDeletion(HANDLE entry) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  return ::SetFileInformationByHandle(entry, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Clears the read-only attribute, which refuses the deletion.
void makeDeletable(HANDLE entry, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
    return;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof basic))
    return;
  basic.FileAttributes = (attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  ::SetFileInformationByHandle(entry, FileBasicInfo, &basic, sizeof basic);
}

// Opens the entry itself, never what a reparse point names; absent (with
// the error set) when that fails.
std::optional<Handle> openEntry(const std::wstring& path, DWORD access) {
  Handle entry(::CreateFileW(path.c_str(), access, shareAll, nullptr, OPEN_EXISTING, entryFlags, nullptr));
  return entry.valid() ? std::optional<Handle>(std::move(entry)) : std::nullopt;
}

bool isGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

int removeEntry(const std::wstring& path) {
  // First emptied, when it is a directory: what it holds is looked up
  // beneath the path of the directory held open, as the system names it
  // now, so a name swapped for a junction meanwhile cannot lead elsewhere.
  int result = 0;
  {
    const auto entry = openEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    if (!entry)
      return isGone(::GetLastError()) ? 0 : lastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(entry->get(), &info))
      return lastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !isReparsePoint(info.dwFileAttributes)) {
      const std::wstring held = finalPath(entry->get());
      result = held.empty() ? lastError() : removeContents(held, {});
    }
  }
  // Then deleted through a handle of its own. Listing a directory conflicts
  // with a handle open for deletion, so this is a second one; it too opens
  // the entry itself, so whatever now has the name is removed and nothing
  // it might point to.
  const auto entry = openEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
  if (!entry)
    return result != 0 || isGone(::GetLastError()) ? result : lastError();
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileInformationByHandle(entry->get(), &info))
    makeDeletable(entry->get(), info.dwFileAttributes);
  if (!markForDeletion(entry->get()) && result == 0)
    result = lastError();
  return result;
}

} // namespace

bool isReparsePoint(unsigned long attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

int removeContents(const std::wstring& directory, const std::set<std::string>& keep) {
  const auto names = entryNames(directory);
  if (!names)
    return lastError();
  int first = 0;
  for (const std::wstring& name : *names) {
    if (keep.contains(narrow(name)))
      continue;
    const int result = removeEntry(directory + L"\\" + name);
    if (first == 0)
      first = result;
  }
  return first;
}

int removeTree(const std::wstring& path) { return removeEntry(path); }

} // namespace win32

DirectorySnapshot snapshotDirectory(const std::string& path) {
  DirectorySnapshot snapshot;
  const DWORD attributes = ::GetFileAttributesW(win32::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return snapshot;
  const auto names = listDirectory(path);
  if (!names) {
    snapshot.error = win32::lastError();
    return snapshot;
  }
  snapshot.names.insert(names->begin(), names->end());
  return snapshot;
}

// The directory stays open; its entries are looked up beneath the path the
// system gives for the handle when the removal starts.
OpenDirectory::OpenDirectory(const std::string& path)
    : directory_(::CreateFileW(win32::widen(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, win32::shareAll,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {
  if (!directory_.valid())
    error_ = win32::lastError();
}

int OpenDirectory::removeEntriesExcept(const std::set<std::string>& keep) const {
  if (!directory_.valid())
    return error_;
  const std::wstring path = win32::finalPath(directory_.get());
  if (path.empty())
    return win32::lastError();
  return win32::removeContents(path, keep);
}

bool OpenDirectory::isPrivateAt(const std::string& /*path*/) const { return false; }

} // namespace varnox::platform
