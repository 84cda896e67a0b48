// SPDX-License-Identifier: MIT
// Windows implementation of the platform interface. Texts are UTF-8 inside
// the program and wide at every call into the system, so names outside the
// ANSI code page work.
#include "platform/platform.h"

#include "platform/win32_text.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <mutex>

namespace varnox::platform {

void Handle::reset(Native native) noexcept {
  if (valid())
    ::CloseHandle(native_);
  native_ = native;
}

namespace win32 {

std::wstring widen(std::string_view text) {
  if (text.empty())
    return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty())
    return {};
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
  return result;
}

int lastError() { return mapErrorCode(static_cast<int>(::GetLastError())); }

// The directory's own path as the system names it, from its handle: what
// is removed is looked up beneath that, even when the path given has
// changed meaning since.
std::wstring finalPath(void* directory) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length =
        ::GetFinalPathNameByHandleW(directory, buffer.data(), static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
    if (length == 0)
      return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length + 1);
  }
}

} // namespace win32

using win32::narrow;
using win32::widen;

// ---- Console -------------------------------------------------------------

void writeErrorRaw(const char* text, std::size_t length) noexcept {
  const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  while (length > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    if (!::WriteFile(error, text, chunk, &written, nullptr) || written == 0)
      return;
    text += written;
    length -= written;
  }
}

void terminateNow(int status) noexcept { ::ExitProcess(static_cast<UINT>(status)); }

namespace {

// The console's Ctrl-C and Ctrl-Break arrive on a thread of their own; the
// handler ends the process, so the system's default action never runs.
std::atomic<void (*)(int)> interruptHandler{nullptr};

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
    return FALSE;
  if (auto handler = interruptHandler.load())
    handler(2); // the number of SIGINT, which the handler is written for
  return TRUE;
}

} // namespace

void installInterruptHandler(void (*handler)(int)) {
  interruptHandler = handler;
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool isInterruptSignal(int signal) noexcept { return signal == 2; }

// Windows has no descriptor limit to raise nor subreaper: a child's own
// children end with its job object.
void prepareProcess() {}

// ---- Paths and environment -------------------------------------------------

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool hasDrive(std::string_view path) { return path.size() >= 2 && isLetter(path[0]) && path[1] == ':'; }
bool isUnc(std::string_view path) { return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]); }

// The length of "\\server\share" at the start of a UNC path.
std::size_t uncRootLength(std::string_view path) {
  std::size_t position = 2;
  for (int part = 0; part < 2; ++part) {
    while (position < path.size() && !isSeparator(path[position]))
      ++position;
    if (part == 0 && position < path.size())
      ++position;
  }
  return position;
}

// The program's own table of each drive's current directory ("X:\dir"): the
// system keeps only one current directory, and wine none for other drives.
std::mutex driveMutex;
std::array<std::wstring, 26> driveTable;

std::wstring systemCurrentDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0)
      return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    buffer.resize(length);
  }
}

int driveIndex(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':' && std::iswalpha(path[0]))
    return static_cast<int>(std::towupper(path[0]) - L'A');
  return -1;
}

// Records `directory` as its drive's current directory, in the table and in
// the "=X:" variable that cmd and the children read.
void recordDriveDirectory(const std::wstring& directory) {
  const int drive = driveIndex(directory);
  if (drive < 0 || drive >= 26)
    return;
  {
    const std::lock_guard lock(driveMutex);
    driveTable[static_cast<std::size_t>(drive)] = directory;
  }
  const wchar_t name[] = {L'=', static_cast<wchar_t>(L'A' + drive), L':', L'\0'};
  ::SetEnvironmentVariableW(name, directory.c_str());
}

// The current directory of a drive letter: the process's own for the current
// drive, otherwise the table's entry, else its root.
std::string driveCurrentDirectory(char letter) {
  const std::wstring current = systemCurrentDirectory();
  if (driveIndex(current) == upper(letter) - 'A')
    return narrow(current);
  const std::lock_guard lock(driveMutex);
  const std::wstring& entry = driveTable[static_cast<std::size_t>(upper(letter) - 'A')];
  return entry.empty() ? std::string{upper(letter), ':', '\\'} : narrow(entry);
}

bool driveExists(int index) { return index >= 0 && index < 26 && (::GetLogicalDrives() >> index & 1u) != 0; }

} // namespace

namespace win32 {

// "X:" and "X:name" name a place relative to drive X's current directory,
// which the program keeps itself: such a path is made absolute by its table
// before the system sees it. Every other path goes to the system as it is.
std::wstring nativePath(std::string_view path) {
  const bool driveRelative =
      path.size() >= 2 && isLetter(path[0]) && path[1] == ':' && (path.size() == 2 || !isSeparator(path[2]));
  return widen(driveRelative ? absolutePath(path) : path);
}

} // namespace win32

using win32::nativePath;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isRootDirectory(std::string_view path) {
  if (path.size() == 1)
    return isSeparator(path[0]);
  if (hasDrive(path))
    return path.size() == 3 && isSeparator(path[2]);
  if (isUnc(path)) {
    const std::size_t root = uncRootLength(path);
    return root >= path.size() - 1 && (root == path.size() || isSeparator(path.back()));
  }
  return false;
}

std::size_t fileNameStart(std::string_view path) {
  const std::size_t separator = path.find_last_of("/\\");
  if (separator != std::string_view::npos)
    return separator + 1;
  return hasDrive(path) ? 2 : 0;
}

std::string withoutTrailingSeparator(std::string_view path) {
  if (!path.empty() && isSeparator(path.back()) && !isRootDirectory(path))
    path.remove_suffix(1);
  return std::string(path);
}

std::string joinPath(std::string directory, std::string_view name) {
  if (directory.empty() || !isSeparator(directory.back()))
    directory += '\\';
  directory += name;
  return directory;
}

bool isAbsolutePath(std::string_view path) {
  return (!path.empty() && isSeparator(path.front())) || (hasDrive(path) && path.size() > 2 && isSeparator(path[2]));
}

std::string absolutePath(std::string_view path) {
  // The root ("X:" or "\\server\share") and the rest to resolve beneath it.
  std::string root;
  std::string rest;
  const std::string current = currentDirectory().value_or("C:\\");
  if (isUnc(path)) {
    const std::size_t length = uncRootLength(path);
    root = std::string(path.substr(0, length));
    rest = std::string(path.substr(length));
  } else if (hasDrive(path)) {
    root = {upper(path[0]), ':'};
    rest = std::string(path.substr(2));
    if (rest.empty() || !isSeparator(rest.front()))
      rest = driveCurrentDirectory(path[0]).substr(2) + '\\' + rest;
  } else {
    const std::size_t rootLength = isUnc(current) ? uncRootLength(current) : std::min<std::size_t>(2, current.size());
    root = current.substr(0, rootLength);
    rest = !path.empty() && isSeparator(path.front()) ? std::string(path)
                                                      : current.substr(rootLength) + '\\' + std::string(path);
  }
  std::replace(root.begin(), root.end(), '/', '\\');
  std::vector<std::string_view> parts;
  std::string_view remaining = rest;
  while (!remaining.empty()) {
    std::size_t end = 0;
    while (end < remaining.size() && !isSeparator(remaining[end]))
      ++end;
    const std::string_view part = remaining.substr(0, end);
    remaining.remove_prefix(std::min(end + 1, remaining.size()));
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result = root;
  for (const std::string_view part : parts) {
    result += '\\';
    result += part;
  }
  if (parts.empty())
    result += '\\';
  return result;
}

bool hiddenFromWildcards(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(nativePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

std::vector<std::string> programArguments(int argc, const char* const* argv) {
  // The console shows what the program writes as UTF-8.
  ::SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i)
      args.push_back(narrow(wide[i]));
    ::LocalFree(wide);
    return args;
  }
  for (int i = 0; i < argc && argv[i] != nullptr; ++i)
    args.emplace_back(argv[i]);
  return args;
}

std::string executablePath(std::string_view fallback) {
  std::wstring buffer(MAX_PATH, L'\0');
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return std::string(fallback);
    if (length < buffer.size()) {
      buffer.resize(length);
      return narrow(buffer);
    }
    if (buffer.size() >= 32767)
      return std::string(fallback);
    buffer.resize(std::min<std::size_t>(buffer.size() * 2, 32767));
  }
}

std::optional<std::string> environment(const char* name) {
  const std::wstring wideName = widen(name);
  std::wstring buffer(256, L'\0');
  while (true) {
    ::SetLastError(0);
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>(std::string());
    if (length < buffer.size()) {
      buffer.resize(length);
      return narrow(buffer);
    }
    buffer.resize(length);
  }
}

std::optional<std::string> currentDirectory() {
  const std::wstring current = systemCurrentDirectory();
  if (current.empty())
    return std::nullopt;
  recordDriveDirectory(current);
  return narrow(current);
}

int changeDirectory(const std::string& path) {
  // "X:" alone selects the drive at its own current directory, "X:name" is
  // relative to it.
  std::string target = path;
  if (hasDrive(path) && (path.size() == 2 || !isSeparator(path[2])))
    target = path.size() == 2 ? driveCurrentDirectory(path[0]) : absolutePath(path);
  if (hasDrive(target) && !driveExists(upper(target[0]) - 'A'))
    return mapErrorCode(ERROR_INVALID_DRIVE);
  (void)currentDirectory(); // records the drive being left
  if (!::SetCurrentDirectoryW(widen(target).c_str()))
    return win32::lastError();
  (void)currentDirectory();
  return 0;
}

int mapErrorCode(int systemError) {
  switch (static_cast<DWORD>(systemError)) {
  case ERROR_FILE_NOT_FOUND:
  case ERROR_MOD_NOT_FOUND: return 2;
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_NAME:
  case ERROR_DIRECTORY:
  case ERROR_BAD_PATHNAME:
  case ERROR_FILENAME_EXCED_RANGE:
  case ERROR_CANT_RESOLVE_FILENAME: return 3;
  case ERROR_TOO_MANY_OPEN_FILES: return 4;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_LOCK_VIOLATION:
  case ERROR_WRITE_PROTECT:
  case ERROR_PRIVILEGE_NOT_HELD: return 5;
  case ERROR_INVALID_HANDLE: return 6;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return 8;
  case ERROR_BAD_ENVIRONMENT: return 10;
  case ERROR_BAD_FORMAT:
  case ERROR_BAD_EXE_FORMAT: return 21;
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_UNIT:
  case ERROR_NOT_READY:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME: return 15;
  case ERROR_CURRENT_DIRECTORY:
  case ERROR_BUSY: return 16;
  case ERROR_NOT_SAME_DEVICE: return 17;
  case ERROR_NO_MORE_FILES: return 18;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return 35;
  case ERROR_DIR_NOT_EMPTY: return 16;
  case ERROR_POSSIBLE_DEADLOCK: return 36;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return 37;
  case ERROR_NOT_ENOUGH_QUOTA: return 38;
  default: return 19;
  }
}

// ---- Files and directories -------------------------------------------------

FileKind fileKind(const std::string& path) {
  // Opened, so a link is followed to what it names, as on POSIX.
  const HANDLE file = ::CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return FileKind::Missing;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = ::GetFileInformationByHandle(file, &info) != 0;
  const DWORD type = ::GetFileType(file);
  ::CloseHandle(file);
  if (!known)
    return type == FILE_TYPE_DISK ? FileKind::Other : FileKind::Other;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return FileKind::Directory;
  return type == FILE_TYPE_DISK ? FileKind::Regular : FileKind::Other;
}

int makeDirectory(const std::string& path) {
  return ::CreateDirectoryW(nativePath(path).c_str(), nullptr) ? 0 : win32::lastError();
}

bool removeDirectory(const std::string& path) { return ::RemoveDirectoryW(nativePath(path).c_str()) != 0; }

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
  std::wstring pattern = path.empty() ? std::wstring(L".") : nativePath(path);
  if (pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_FILE_NOT_FOUND ? std::optional(std::vector<std::string>()) : std::nullopt;
  std::vector<std::string> names;
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..")
      names.push_back(narrow(name));
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
  return names;
}

namespace {

char foldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" and "?" without regard to the case of ASCII letters; "?" takes one
// whole UTF-8 character.
bool matchFrom(std::string_view pattern, std::string_view name) {
  const auto characterLength = [](std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
      ++length;
    return length;
  };
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starPattern = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starPattern = ++p;
      starName = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += characterLength(name.substr(n));
    } else if (p < pattern.size() && foldCase(pattern[p]) == foldCase(name[n])) {
      ++p;
      ++n;
    } else if (starPattern != std::string_view::npos) {
      p = starPattern;
      starName += characterLength(name.substr(starName));
      n = starName;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*')
    ++p;
  return p == pattern.size();
}

HANDLE openForReading(const std::string& path) {
  return ::CreateFileW(nativePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool isDirectoryHandle(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(file, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string readToEnd(HANDLE file) {
  std::string contents;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
    contents.append(buffer, got);
  return contents;
}

} // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) { return matchFrom(pattern, name); }

std::optional<std::string> readFile(const std::string& path) {
  const Handle file(openForReading(path));
  if (!file.valid())
    return std::nullopt;
  // A pipe is read to its end; devices and directories are no text.
  const DWORD type = ::GetFileType(file.get());
  if ((type != FILE_TYPE_DISK && type != FILE_TYPE_PIPE) || isDirectoryHandle(file.get()))
    return std::nullopt;
  return readToEnd(file.get());
}

std::optional<FileReader> FileReader::open(const std::string& path) {
  Handle file(openForReading(path));
  if (!file.valid() || isDirectoryHandle(file.get()))
    return std::nullopt;
  LARGE_INTEGER size{};
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size))
    return FileReader(Handle(), 0);
  return FileReader(std::move(file), static_cast<std::int64_t>(size.QuadPart));
}

std::size_t FileReader::readAt(std::int64_t offset, std::span<std::byte> buffer) const {
  if (!file_.valid() || offset < 0)
    return 0;
  std::size_t total = 0;
  while (total < buffer.size()) {
    OVERLAPPED position{};
    const auto at = static_cast<std::uint64_t>(offset) + total;
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - total, 1u << 30));
    if (!::ReadFile(file_.get(), buffer.data() + total, wanted, &got, &position) || got == 0)
      break;
    total += got;
  }
  return total;
}

// ---- Drives ----------------------------------------------------------------

std::optional<std::string> driveDirectory(int number) {
  if (number < 1 || number > 26 || !driveExists(number - 1))
    return std::nullopt;
  const std::string directory = driveCurrentDirectory(static_cast<char>('A' + number - 1));
  return directory.size() > 3 ? directory.substr(3) : std::string();
}

bool restoreDriveDirectory(std::string_view entry) {
  if (!hasDrive(entry) || !driveExists(upper(entry[0]) - 'A'))
    return false;
  const std::wstring wide = widen(entry);
  const std::wstring current = systemCurrentDirectory();
  if (driveIndex(current) == driveIndex(wide))
    return ::SetCurrentDirectoryW(wide.c_str()) != 0 && (recordDriveDirectory(wide), true);
  recordDriveDirectory(wide);
  return true;
}

// ---- Temporary directories ---------------------------------------------------

TemporaryDirectory makeTemporaryDirectory(bool /*removeAbandonedFirst*/) {
  std::wstring base(MAX_PATH + 1, L'\0');
  const DWORD length = ::GetTempPathW(static_cast<DWORD>(base.size()), base.data());
  base.resize(length > 0 && length < base.size() ? length : 0);
  if (base.empty())
    base = L"C:\\Windows\\Temp\\";
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const unsigned value = (::GetCurrentProcessId() * 2654435761u) ^ (::GetTickCount() * 40503u) ^ (counter++ << 8);
    wchar_t name[16];
    std::swprintf(name, 16, L"varnox-%06X", value & 0xFFFFFFu);
    const std::wstring path = base + name;
    if (::CreateDirectoryW(path.c_str(), nullptr))
      return {narrow(path), 0};
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return {narrow(base), win32::lastError()};
  }
  return {narrow(base), mapErrorCode(ERROR_ALREADY_EXISTS)};
}

std::string confinementState() { return "not available: Windows has no Landlock"; }

} // namespace varnox::platform
