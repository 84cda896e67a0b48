// SPDX-License-Identifier: MIT
// Windows child processes and the shell: CreateProcessW with every word
// quoted so that the child's CommandLineToArgvW gives it back exactly, the
// program's own search of PATH and PATHEXT, and cmd for lines that redirect.
#include "platform/platform.h"

#include "platform/win32_text.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <optional>

namespace varnox::platform {

using win32::narrow;
using win32::widen;

namespace {

// The error codes of the program's table used here.
constexpr int noSuchFile = 2;
constexpr int invalidArgument = 19;
constexpr int argumentListTooLong = 20;

// The longest command line CreateProcessW takes, terminator included.
constexpr std::size_t commandLineLimit = 32767;

// Quotes a word so that CommandLineToArgvW (and the C runtime's parser) give
// it back exactly: backslashes are doubled only before a quote.
void appendArgument(std::wstring& line, std::wstring_view word) {
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line += word;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// A value for cmd inside double quotes, where every character is literal but
// three. A '"' would end the quotes, a carriage return or line feed ends the
// command whatever the quotes, and '%' starts a variable even inside them.
// None of them can be made safe for every cmd: the usual escape for '%', a
// variable that expands to it, is expanded again by wine's cmd, and so is
// the text after it. A value holding any of them is refused: false.
bool appendForCmd(std::wstring& line, std::wstring_view value) {
  if (value.find_first_of(L"\"\r\n%") != std::wstring_view::npos)
    return false;
  line += value;
  return true;
}

bool hasSeparatorOrDrive(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

bool isRegularFile(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

std::vector<std::wstring> split(std::wstring_view text, wchar_t separator) {
  std::vector<std::wstring> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find(separator, start), text.size());
    if (end > start)
      parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// The extensions of PATHEXT in their order (.COM before .EXE by default).
std::vector<std::wstring> executableExtensions() {
  const std::wstring list = widen(environment("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD"));
  std::vector<std::wstring> extensions;
  for (std::wstring& extension : split(list, L';'))
    if (extension.front() == L'.')
      extensions.push_back(lower(std::move(extension)));
  return extensions;
}

bool hasExtension(const std::wstring& name) {
  const std::size_t dot = name.rfind(L'.');
  return dot != std::wstring::npos && name.find_first_of(L"/\\", dot) == std::wstring::npos;
}

// The file a name or path names: as given when it has an extension and
// exists, otherwise with each PATHEXT extension in turn.
std::optional<std::wstring> withExecutableExtension(const std::wstring& path) {
  if (hasExtension(path) && isRegularFile(path))
    return path;
  for (const std::wstring& extension : executableExtensions())
    if (isRegularFile(path + extension))
      return path + extension;
  return std::nullopt;
}

bool isAbsolute(std::wstring_view entry) {
  return (entry.size() >= 3 && entry[1] == L':' && (entry[2] == L'\\' || entry[2] == L'/')) ||
         (entry.size() >= 2 && (entry[0] == L'\\' || entry[0] == L'/') && (entry[1] == L'\\' || entry[1] == L'/'));
}

// Searches the absolute entries of PATH for a bare name. The current
// directory is never searched, unlike CreateProcessW's own search: during an
// extraction it holds whatever the archive put there.
std::optional<std::wstring> searchPath(const std::wstring& name) {
  for (std::wstring entry : split(widen(environment("PATH").value_or("")), L';')) {
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
      entry = entry.substr(1, entry.size() - 2);
    if (!isAbsolute(entry))
      continue;
    if (entry.back() != L'\\' && entry.back() != L'/')
      entry += L'\\';
    if (auto found = withExecutableExtension(entry + name))
      return found;
  }
  return std::nullopt;
}

bool runsThroughShell(const std::wstring& path) {
  const std::wstring name = lower(path);
  return name.ends_with(L".bat") || name.ends_with(L".cmd");
}

std::wstring shellPathWide() {
  const std::string comspec = environment("COMSPEC").value_or("");
  return comspec.empty() ? std::wstring(L"cmd.exe") : widen(comspec);
}

// The environment block of a child: ours with each of `changes` ("NAME=value")
// in place of the variable of its name. A private TMPDIR is also the child's
// TMP and TEMP, which Windows programs read.
std::wstring environmentBlock(const std::vector<std::string>& requested) {
  std::vector<std::wstring> changes;
  for (const std::string& change : requested) {
    changes.push_back(widen(change));
    if (change.starts_with("TMPDIR=")) {
      changes.push_back(L"TMP=" + widen(change.substr(7)));
      changes.push_back(L"TEMP=" + widen(change.substr(7)));
    }
  }
  const auto nameOf = [](std::wstring_view entry) {
    // "=C:=C:\dir": the name of a drive's variable begins with '='.
    const std::size_t equals = entry.find(L'=', 1);
    return lower(std::wstring(entry.substr(0, equals)));
  };
  std::wstring block;
  if (wchar_t* current = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring name = nameOf(entry);
      const bool replaced = std::any_of(changes.begin(), changes.end(),
                                        [&](const std::wstring& change) { return nameOf(change) == name; });
      if (!replaced) {
        block += entry;
        block += L'\0';
      }
    }
    ::FreeEnvironmentStringsW(current);
  }
  for (const std::wstring& change : changes) {
    block += change;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// The child being waited for, for the interrupt handler: its job, which
// holds it and all it starts.
std::atomic<HANDLE> runningJob{nullptr};

// An inheritable copy of one of our standard handles, or null.
HANDLE inheritableCopy(DWORD which) {
  const HANDLE own = ::GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

// The standard handles of a child whose standard error goes to NUL; the
// others stay ours.
class DiscardedErrors {
public:
  explicit DiscardedErrors(STARTUPINFOW& startup) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handles_[0] = inheritableCopy(STD_INPUT_HANDLE);
    handles_[1] = inheritableCopy(STD_OUTPUT_HANDLE);
    handles_[2] =
        ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (handles_[2] == INVALID_HANDLE_VALUE)
      handles_[2] = nullptr;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = handles_[0];
    startup.hStdOutput = handles_[1];
    startup.hStdError = handles_[2];
  }
  DiscardedErrors(const DiscardedErrors&) = delete;
  DiscardedErrors& operator=(const DiscardedErrors&) = delete;
  ~DiscardedErrors() {
    for (HANDLE handle : handles_)
      if (handle != nullptr)
        ::CloseHandle(handle);
  }

private:
  HANDLE handles_[3] = {};
};

SpawnResult startAndWait(const std::wstring& application, std::wstring commandLine, const SpawnLimits& limits) {
  if (commandLine.size() >= commandLineLimit)
    return {-1, argumentListTooLong};
  const std::wstring block = environmentBlock(limits.environment);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std::optional<DiscardedErrors> discarded;
  if (limits.discardErrors)
    discarded.emplace(startup);
  PROCESS_INFORMATION process{};
  flushStreams();
  // The job ends everything the child started when we end, and lets an
  // interrupt end the whole tree.
  const HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION jobLimits{};
    jobLimits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job, JobObjectExtendedLimitInformation, &jobLimits, sizeof jobLimits);
  }
  const BOOL started = ::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED,
                                        const_cast<wchar_t*>(block.c_str()), nullptr, &startup, &process);
  if (!started) {
    const int error = win32::lastError();
    if (job != nullptr)
      ::CloseHandle(job);
    return {-1, error};
  }
  if (job != nullptr) {
    ::AssignProcessToJobObject(job, process.hProcess);
    runningJob = job;
  }
  ::ResumeThread(process.hThread);
  ::CloseHandle(process.hThread);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL known = ::GetExitCodeProcess(process.hProcess, &code);
  ::CloseHandle(process.hProcess);
  if (job != nullptr) {
    runningJob = nullptr;
    // The tool's own children die with it, as with a process group.
    ::CloseHandle(job);
  }
  if (!known)
    return {-1, win32::lastError()};
  // A code above 255 (an NTSTATUS of a crash such as 0xC0000005 among them)
  // must never wrap to success: it becomes 255.
  return {code > 255 ? 255 : static_cast<int>(code), 0};
}

// The line cmd runs for a batch file and its arguments; absent when an
// argument cannot be made safe for cmd.
std::optional<std::wstring> batchLine(const std::wstring& path, const std::vector<std::string>& args) {
  std::wstring line = L"\"" + path + L"\"";
  for (std::size_t i = 1; i < args.size(); ++i) {
    line += L" \"";
    const std::wstring value = widen(args[i]);
    if (!appendForCmd(line, value))
      return std::nullopt;
    // A backslash before the closing quote would escape it for the batch
    // file's own reading of its arguments.
    const std::size_t trailing = value.size() - std::min(value.size(), value.find_last_not_of(L'\\') + 1);
    line.append(trailing, L'\\');
    line += L'"';
  }
  return line;
}

SpawnResult runShellLine(const std::wstring& line, const SpawnLimits& limits) {
  const std::wstring shell = shellPathWide();
  std::optional<std::wstring> application =
      hasSeparatorOrDrive(narrow(shell)) ? withExecutableExtension(shell) : searchPath(shell);
  if (!application)
    return {-1, noSuchFile};
  // /d: no AutoRun commands; /v:off: '!' is no variable; /s: cmd takes the
  // text between the first and the last quote as it stands.
  std::wstring commandLine;
  appendArgument(commandLine, *application);
  commandLine += L" /d /v:off /s /c \"" + line + L"\"";
  return startAndWait(*application, std::move(commandLine), limits);
}

} // namespace

SpawnResult spawnAndWait(const std::string& program, const std::vector<std::string>& args, const SpawnLimits& limits) {
  const std::wstring wideProgram = widen(program);
  const std::optional<std::wstring> path =
      hasSeparatorOrDrive(program) ? withExecutableExtension(wideProgram) : searchPath(wideProgram);
  if (!path)
    return {-1, noSuchFile};
  if (runsThroughShell(*path)) {
    const std::optional<std::wstring> line = batchLine(*path, args);
    if (!line)
      return {-1, invalidArgument};
    return runShellLine(*line, limits);
  }
  std::wstring commandLine;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0)
      commandLine += L' ';
    appendArgument(commandLine, widen(args[i]));
  }
  return startAndWait(*path, std::move(commandLine), limits);
}

// ---- The shell -----------------------------------------------------------------

ShellLine shellLine(std::span<const ShellPiece> pieces) {
  ShellLine result;
  std::wstring line;
  bool inQuotes = false;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const ShellPiece& piece = pieces[i];
    const std::wstring text = widen(piece.text);
    if (!piece.isValue) {
      line += text;
      inQuotes = (std::count(text.begin(), text.end(), L'"') % 2 != 0) != inQuotes;
      continue;
    }
    if (text.empty())
      continue;
    if (!inQuotes)
      line += L'"';
    if (!appendForCmd(line, text)) {
      if (result.refusedValue.empty())
        result.refusedValue = std::string(piece.text);
      continue;
    }
    // Backslashes that end the value would escape the quote after it for
    // the child's reading of its command line.
    const bool quoteFollows =
        !inQuotes || (i + 1 < pieces.size() && !pieces[i + 1].isValue && pieces[i + 1].text.starts_with('"'));
    if (quoteFollows)
      line.append(text.size() - std::min(text.size(), text.find_last_not_of(L'\\') + 1), L'\\');
    if (!inQuotes)
      line += L'"';
  }
  result.text = narrow(line);
  return result;
}

std::string shellQuote(std::string_view value) {
  const ShellPiece piece{true, value};
  const ShellLine line = shellLine(std::span(&piece, 1));
  return line.refusedValue.empty() ? line.text : std::string();
}

bool isShellQuote(char c) { return c == '"'; }

std::string shellProgram() { return narrow(shellPathWide()); }

SpawnResult spawnShellAndWait(const std::string& line, const SpawnLimits& limits) {
  return runShellLine(widen(line), limits);
}

void interruptRunningChild(int) noexcept {
  const HANDLE job = runningJob.load();
  if (job == nullptr)
    return;
  // The console's Ctrl-C reached the child too; it gets two seconds to end.
  for (int waited = 0; waited < 2000; waited += 10) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!::QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                     nullptr) ||
        accounting.ActiveProcesses == 0)
      return;
    ::Sleep(10);
  }
  ::TerminateJobObject(job, 255);
}

} // namespace varnox::platform
