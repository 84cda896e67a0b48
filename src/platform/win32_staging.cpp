// SPDX-License-Identifier: MIT
// Windows implementation of the staging directory. A junction or symbolic
// link the archiver made is never followed, never moved, and removed as
// itself; the target must exist and be a directory when the move starts.
#include "platform/staging.h"

#include "platform/platform.h"
#include "platform/win32_text.h"

#include <windows.h>

#include <atomic>
#include <cwchar>
#include <optional>

namespace varnox::platform {

using win32::narrow;
using win32::widen;

namespace {

constexpr std::wstring_view stagingPrefix = L".varnox-staging-";
constexpr int invalidArgument = 19;

// The staging directory in use, for the interrupt handler (which runs on a
// thread of its own on Windows).
std::atomic<const std::wstring*> stagingInUse{nullptr};
// The children's temporary directory in use, likewise.
std::atomic<const std::wstring*> temporaryInUse{nullptr};

// A directory can be opened only with FILE_FLAG_BACKUP_SEMANTICS. With
// FILE_FLAG_OPEN_REPARSE_POINT a link put in its place is opened as itself, not what it points to.
Handle openDirectory(const std::wstring& path) {
  return Handle(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, win32::shareAll, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The whole list is read before it is returned, so callers can move or delete entries while they
// go through it. A search that cannot start gives an empty list, just as an empty directory does.
std::vector<WIN32_FIND_DATAW> entries(const std::wstring& directory) {
  std::vector<WIN32_FIND_DATAW> result;
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return result;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..")
      result.push_back(found);
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return result;
}

// More than one name for the file: a hard link the archiver made to a file
// outside the staged tree would carry that file's data into the target.
// The files (not directories) beneath a directory, links not followed.
std::size_t countFiles(const std::wstring& directory) {
  std::size_t count = 0;
  for (const WIN32_FIND_DATAW& entry : entries(directory)) {
    const bool isDirectory = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // A junction carries the directory attribute too; without the second test the count would walk
    // out of the staged tree. Two files, a junction and a subdirectory of three files make 6; an
    // empty directory makes 0.
    count += isDirectory && !win32::isReparsePoint(entry.dwFileAttributes)
                 ? countFiles(directory + L"\\" + entry.cFileName)
                 : 1;
  }
  return count;
}

// A file that cannot be opened or queried counts as having other names, so move() drops it when
// its links cannot be checked.
bool hasOtherNames(const std::wstring& path) {
  const Handle file(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return !file.valid() || !::GetFileInformationByHandle(file.get(), &info) || info.nNumberOfLinks > 1;
}

// Walks a staged tree and sorts what it meets into the report: moved, dropped, not replaced or
// failed. One entry's failure does not stop the walk. Options and report are held by reference and
// must outlive the object.
class StagedMove {
public:
  StagedMove(const MoveOptions& options, MoveReport& report) : options_(options), report_(report) {}

  // `relative` is empty at the top and otherwise ends in a backslash, so that names can be
  // appended directly: "docs\" and "a.txt" are reported as "docs\a.txt".
  void move(const std::wstring& from, const std::wstring& to, const std::string& relative) {
    for (const WIN32_FIND_DATAW& entry : entries(from)) {
      const std::wstring source = from + L"\\" + entry.cFileName;
      const std::wstring destination = to + L"\\" + entry.cFileName;
      const std::string name = relative + narrow(entry.cFileName);
      // Tested before the directory attribute, because a junction has both and would otherwise be
      // entered as a plain directory.
      if (win32::isReparsePoint(entry.dwFileAttributes)) {
        drop(source, name);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        moveDirectory(source, destination, name);
      } else if (hasOtherNames(source)) {
        drop(source, name);
      } else {
        moveFile(source, destination, name);
      }
    }
  }

private:
  // A directory the target lacks is renamed in one step. One that exists there is merged entry by
  // entry, and its emptied source stays behind for remove() to clear.
  void moveDirectory(const std::wstring& source, const std::wstring& destination, const std::string& name) {
    const DWORD existing = ::GetFileAttributesW(destination.c_str());
    if (existing == INVALID_FILE_ATTRIBUTES) {
      // Counted before the move, since afterwards the source path no longer leads to the files. A
      // directory of five files adds 5 to staged, and 5 to moved only if the rename succeeds.
      const std::size_t files = countFiles(source);
      report_.staged += files;
      if (::MoveFileExW(source.c_str(), destination.c_str(), 0))
        report_.moved += files;
      else
        fail(name);
      return;
    }
    // Only a real directory is merged into. A link in the target would lead the move elsewhere,
    // and a file there cannot hold entries; both end in notReplaced().
    if ((existing & FILE_ATTRIBUTE_DIRECTORY) != 0 && !win32::isReparsePoint(existing)) {
      move(source, destination, name + "\\");
      return;
    }
    notReplaced(source, name);
  }

  // The first attempt never replaces anything, so its error tells whether the name is taken. Only
  // then do the options matter.
  void moveFile(const std::wstring& source, const std::wstring& destination, const std::string& name) {
    ++report_.staged;
    // MOVEFILE_COPY_ALLOWED: onto another volume the file is copied.
    if (::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_COPY_ALLOWED)) {
      ++report_.moved;
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      fail(name);
      return;
    }
    const DWORD existing = ::GetFileAttributesW(destination.c_str());
    // Keeps a directory or link in the target from being replaced, even when replaceExisting is
    // set.
    const bool replaceable = existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                             !win32::isReparsePoint(existing);
    if (options_.replaceExisting && replaceable &&
        ::MoveFileExW(source.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
      ++report_.moved;
      return;
    }
    // Reached when replacing is not wanted, not possible or refused by the system; report_.error
    // is left alone in these cases.
    notReplaced(source, name);
  }

  // A dropped entry counts as staged but not as moved, and a whole link counts as one.
  void drop(const std::wstring& source, const std::string& name) {
    ++report_.staged;
    report_.dropped.push_back(name);
    (void)win32::removeTree(source);
  }

  // The staged entry is deleted here, and what the target holds stays as it is. moveFile() has
  // already counted its file as staged, so nothing is added.
  void notReplaced(const std::wstring& source, const std::string& name) {
    report_.notReplaced.push_back(name);
    (void)win32::removeTree(source);
  }

  // Keeps the first error and its entry; later ones do not overwrite them. Call it before any
  // other system call, which could change the last error.
  void fail(const std::string& name) {
    if (report_.error == 0) {
      report_.error = win32::lastError();
      report_.failedEntry = name;
    }
  }

  const MoveOptions& options_;
  MoveReport& report_;
};

} // namespace

// An empty path means the current directory. With makeMissing only the last part of the path is
// created: for "a\b" a missing "a" is an error. Callers learn of failure through error(), as
// nothing is thrown here on a failed call.
TargetDirectory::TargetDirectory(const std::string& path, bool makeMissing) : path_(path) {
  const std::wstring wide = widen(path.empty() ? std::string(".") : withoutTrailingSeparator(path));
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && makeMissing) {
    if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
      error_ = win32::lastError();
      return;
    }
    made_ = true;
    // Read again, because the value from before the creation would still say that the directory is
    // missing.
    attributes = ::GetFileAttributesW(wide.c_str());
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_ = win32::lastError();
    return;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    // A file stands where the directory should be. A caller who wanted it made learns that the
    // name is taken, any other that it is no directory.
    error_ = mapErrorCode(makeMissing ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY);
    return;
  }
  // The target itself may be a junction a user named.
  directory_ = Handle(::CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, win32::shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!directory_.valid())
    error_ = win32::lastError();
}

TargetDirectory::~TargetDirectory() = default;

// Any kind of entry counts, a link included even if its target is gone. An entry whose attributes
// cannot be read is reported as absent.
bool TargetDirectory::holds(const std::string& name) const {
  return ::GetFileAttributesW(widen(joinPath(path_.empty() ? std::string(".") : path_, name)).c_str()) !=
         INVALID_FILE_ATTRIBUTES;
}

// A name that already exists is an error, so made_ is true only for a directory this call created.
// That is what lets removeIfMadeAndEmpty() remove it later.
TargetDirectory TargetDirectory::makeSubdirectory(const std::string& name) const {
  TargetDirectory made;
  made.path_ = joinPath(path_.empty() ? std::string(".") : path_, name);
  const std::wstring wide = widen(made.path_);
  if (!::CreateDirectoryW(wide.c_str(), nullptr)) {
    made.error_ = win32::lastError();
    return made;
  }
  made.made_ = true;
  made.directory_ = openDirectory(wide);
  if (!made.directory_.valid())
    made.error_ = win32::lastError();
  return made;
}

bool TargetDirectory::removeIfMadeAndEmpty() {
  if (!made_)
    return false;
  // Closed first, because a directory with an open handle does not fully go away. RemoveDirectoryW
  // refuses one that has entries; made_ then stays true and a later call can try again.
  directory_.reset();
  if (!::RemoveDirectoryW(widen(withoutTrailingSeparator(path_)).c_str()))
    return false;
  made_ = false;
  return true;
}

StagingDirectory::StagingDirectory(const TargetDirectory& parent) : StagingDirectory(parent.path()) {}

// Tries up to 100 names. CreateDirectoryW fails on an existing one, so a success means the
// directory is new and ours. The other methods take a valid directory_ as the sign that it is
// usable.
StagingDirectory::StagingDirectory(const std::string& parent) {
  const std::string base = parent.empty() ? std::string(".") : withoutTrailingSeparator(parent);
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The attempt number changes the name even when the tick count has not moved: at the same
    // tick, attempts 0 and 1 differ by an exclusive or with 3779B9 in the six digits kept.
    const unsigned value = (::GetCurrentProcessId() * 2654435761u) ^ (::GetTickCount() * 40503u) ^
                           (static_cast<unsigned>(attempt) * 0x9E3779B9u);
    wchar_t suffix[8];
    std::swprintf(suffix, 8, L"%06X", value & 0xFFFFFFu);
    const std::wstring name = std::wstring(stagingPrefix) + suffix;
    const std::wstring path = widen(joinPath(base, narrow(name)));
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = narrow(path);
      name_ = narrow(name);
      break;
    }
    // Another name would not help against any other error, such as a missing parent.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      error_ = win32::lastError();
      return;
    }
  }
  if (path_.empty()) {
    error_ = mapErrorCode(ERROR_ALREADY_EXISTS);
    return;
  }
  const std::wstring wide = widen(path_);
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_HIDDEN);
  directory_ = openDirectory(wide);
  if (!directory_.valid()) {
    error_ = win32::lastError();
    ::RemoveDirectoryW(wide.c_str());
    return;
  }
  // Static, so the pointer given to the interrupt handler stays valid after this constructor
  // returns. The path is stored before the pointer is published.
  static std::wstring registered;
  registered = wide;
  stagingInUse = &registered;
}

// remove() resets the handle, so a directory already removed by hand is not removed twice.
StagingDirectory::~StagingDirectory() {
  if (directory_.valid())
    (void)remove();
}

std::size_t StagingDirectory::topLevelCount() const { return directory_.valid() ? entries(widen(path_)).size() : 0; }

FileSystemSpace StagingDirectory::space() const {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER total{};
  // Counts what the calling user may use, which a quota can make less than the free space of the
  // volume. On failure `known` keeps its default.
  if (!directory_.valid() || !::GetDiskFreeSpaceExW(widen(path_).c_str(), &available, &total, nullptr))
    return {};
  return {.known = true, .available = available.QuadPart, .total = total.QuadPart};
}

// Passes on an error the target already has; otherwise only its path is used, and the other
// overload opens it anew.
MoveReport StagingDirectory::moveInto(const TargetDirectory& target, const MoveOptions& options) {
  if (target.error() != 0) {
    MoveReport report;
    report.error = target.error();
    return report;
  }
  return moveInto(target.path().empty() ? std::string(".") : target.path(), options);
}

// Changes the current directory of the whole process, so other threads see it too. The old one is
// read first, and savedPath_ is set only after a successful change, so the destructor undoes
// nothing that did not happen.
StagingScope::StagingScope(const StagingDirectory& staging) {
  const std::optional<std::string> current = currentDirectory();
  if (!current) {
    error_ = mapErrorCode(ERROR_PATH_NOT_FOUND);
    return;
  }
  error_ = staging.directory_.valid() ? changeDirectory(staging.path_) : mapErrorCode(ERROR_INVALID_HANDLE);
  if (error_ == 0)
    savedPath_ = *current;
}

// End the scope before the staging directory is removed: Windows does not remove a directory that
// is a process's current one.
StagingScope::~StagingScope() {
  if (!savedPath_.empty())
    (void)changeDirectory(savedPath_);
}

// Windows has no lock that outlives a crash here to tell an abandoned
// staging directory from one in use: none is removed.
std::vector<std::string> removeAbandonedStaging(const TargetDirectory&) { return {}; }

MoveReport StagingDirectory::moveInto(const std::string& target, const MoveOptions& options) {
  MoveReport report;
  if (!directory_.valid()) {
    report.error = error_ != 0 ? error_ : mapErrorCode(ERROR_INVALID_HANDLE);
    return report;
  }
  const std::wstring to = widen(withoutTrailingSeparator(target));
  // The target itself may be a junction a user named; below it nothing is followed.
  const Handle opened(::CreateFileW(to.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, win32::shareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.valid()) {
    report.error = win32::lastError();
    return report;
  }
  // Both as the system names them now, so the staging directory is found
  // wherever it is and a target that is the staging directory is refused.
  const std::wstring from = win32::finalPath(directory_.get());
  // Final paths have links resolved, so a junction to the staging directory is recognised as well.
  // Letter case is ignored in the comparison. An empty `from` means the system could not name the
  // directory.
  if (from.empty() || _wcsicmp(from.c_str(), win32::finalPath(opened.get()).c_str()) == 0) {
    report.error = invalidArgument;
    return report;
  }
  StagedMove(options, report).move(from, win32::finalPath(opened.get()), "");
  return report;
}

// Returns the first error met and goes on after it, so as much as possible is removed. A second
// call finds no valid handle and returns 0.
int StagingDirectory::remove() {
  if (!directory_.valid())
    return 0;
  // Withdrawn first, so that an interrupt from here on does not start removing the same directory.
  stagingInUse = nullptr;
  const std::wstring wide = widen(path_);
  int first = win32::removeContents(wide, {});
  // Our own handle must be closed before RemoveDirectoryW, or the directory would linger until it
  // is.
  directory_.reset();
  ::SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!::RemoveDirectoryW(wide.c_str())) {
    const DWORD error = ::GetLastError();
    // A directory that is already gone is no error, and an earlier error from its contents is not
    // overwritten.
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && first == 0)
      first = mapErrorCode(static_cast<int>(error));
  }
  parent_.reset();
  return first;
}

void registerTemporaryDirectory(const std::string& path) {
  // Withdrawn before the string is rewritten, so that the handler does not pick up a path in the
  // middle of a change. An empty path only withdraws the old one.
  temporaryInUse = nullptr;
  static std::wstring registered;
  if (path.empty())
    return;
  registered = widen(path);
  temporaryInUse = &registered;
}

namespace {
// The tester's directory and what it held before the run. The console's
// handler runs on a thread of its own, where allocating is allowed.
struct TesterRecord {
  std::wstring path;
  // Handed to removeContents() as the entries to spare.
  std::set<std::string> keep;
};
std::atomic<const TesterRecord*> testerInUse{nullptr};
} // namespace

void registerTesterDirectory(const std::string& path, const std::set<std::string>& keep) {
  testerInUse = nullptr;
  static TesterRecord registered;
  if (path.empty())
    return;
  registered = {widen(path), keep};
  testerInUse = &registered;
}

// Each exchange takes the pointer and leaves null, so a second interrupt does not take up the same
// directory. The strings are static and stay valid here. Errors are ignored, as there is no caller
// to report them to.
void removeOwnDirectoriesAfterInterrupt() noexcept {
  if (const std::wstring* path = stagingInUse.exchange(nullptr)) {
    (void)win32::removeContents(*path, {});
    ::SetFileAttributesW(path->c_str(), FILE_ATTRIBUTE_NORMAL);
    ::RemoveDirectoryW(path->c_str());
  }
  // RemoveDirectoryW takes only an empty directory, so the tester's directory stays if entries
  // remain in it.
  if (const TesterRecord* tester = testerInUse.exchange(nullptr)) {
    (void)win32::removeContents(tester->path, tester->keep);
    ::RemoveDirectoryW(tester->path.c_str());
  }
  for (std::atomic<const std::wstring*>* slot : {&temporaryInUse}) {
    if (const std::wstring* path = slot->exchange(nullptr)) {
      (void)win32::removeContents(*path, {});
      ::SetFileAttributesW(path->c_str(), FILE_ATTRIBUTE_NORMAL);
      ::RemoveDirectoryW(path->c_str());
    }
  }
}

} // namespace varnox::platform
