// SPDX-License-Identifier: MIT
// Windows child processes for the tests: CreateProcessW with every word
// quoted for CommandLineToArgvW, pipes for the three streams, and a job
// object in place of the process group, so the child and all it starts end
// together.
#include "support/child_process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace varnox::test {
namespace {

using Clock = std::chrono::steady_clock;

// Builds a command line and an environment block from UTF-8 text, starts the child suspended, puts
// it into the job and then lets it run. finish() feeds stdin and reads the error stream on two
// threads while the calling thread reads standard output, then waits for the process and takes its
// exit code. The constructor, finish() and the destructor share the handles in WindowsChild, where
// a null process means there is no child to wait for or to end.
std::wstring widen(std::string_view text) {
  if (text.empty())
    return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// Appends one word so that CommandLineToArgvW gives it back unchanged. An empty word becomes ""
// because it would otherwise vanish. Without blanks or quotes a word goes in as it is, since
// backslashes are then literal.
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
    // Backslashes count as escapes only before a quote: there they are doubled and one more
    // escapes the quote, so a\"b is written with three backslashes. Before other characters they
    // stay as they are.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
  return text;
}

// Each entry ends with a NUL and one more NUL ends the block: A=1 and B=2 give A=1\0B=2\0\0.
std::wstring environmentBlock(const EnvChanges& changes) {
  std::vector<std::wstring> entries;
  if (wchar_t* current = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = current; *entry != L'\0'; entry += std::wcslen(entry) + 1)
      entries.emplace_back(entry);
    ::FreeEnvironmentStringsW(current);
  }
  for (const auto& [name, value] : changes) {
    const std::wstring prefix = lower(widen(name) + L"=");
    // Windows ignores case in variable names, so a change to Path also replaces PATH=. The '=' in
    // the prefix keeps PATHEXT.
    std::erase_if(entries, [&](const std::wstring& entry) { return lower(entry.substr(0, prefix.size())) == prefix; });
    if (value)
      entries.push_back(widen(name + "=" + *value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

void closeHandle(HANDLE& handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
    ::CloseHandle(handle);
  handle = nullptr;
}

// Blocks until every write end of the pipe is closed, when ReadFile fails and ends the loop.
std::string readAll(HANDLE pipe) {
  std::string text;
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0)
    text.append(buffer, got);
  return text;
}

} // namespace

struct ChildProcess::WindowsChild {
  HANDLE process = nullptr;
  HANDLE job = nullptr;
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& program,
                           ChildOptions options)
    : options_(std::move(options)), started_(Clock::now()) {
  windows_ = new WindowsChild;
  std::wstring commandLine;
  for (const std::string& word : argv) {
    if (!commandLine.empty())
      commandLine += L' ';
    appendArgument(commandLine, widen(word));
  }
  const std::wstring block = environmentBlock(options_.envChanges);
  const std::wstring programPath = std::filesystem::absolute(program).wstring();
  const std::wstring cwd = options_.cwd.empty() ? std::wstring() : options_.cwd.wstring();

  // The pipes are created inheritable for the child's sake, then our ends are excluded. A child
  // that inherited the write end of its own stdin would never see end of input.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE childIn = nullptr;
  HANDLE childOut = nullptr;
  HANDLE childErr = nullptr;
  ::CreatePipe(&childIn, &windows_->input, &inheritable, 0);
  ::CreatePipe(&windows_->output, &childOut, &inheritable, 0);
  ::CreatePipe(&windows_->error, &childErr, &inheritable, 0);
  ::SetHandleInformation(windows_->input, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(windows_->output, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(windows_->error, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childIn;
  startup.hStdOutput = childOut;
  startup.hStdError = childErr;
  PROCESS_INFORMATION info{};
  windows_->job = ::CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  // Closing the last handle to the job ends whatever still runs in it, so grandchildren go too,
  // even if the test process dies.
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(windows_->job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  // Suspended, so the child cannot start a process before it is in the job. The program path is
  // passed apart from the command line, which lets argv[0] differ. CreateProcessW may write to the
  // command line, hence data() of a non-const string.
  const BOOL started =
      ::CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP,
                       const_cast<wchar_t*>(block.c_str()), cwd.empty() ? nullptr : cwd.c_str(), &startup, &info);
  // Read before the closing calls below can change it.
  const DWORD startError = ::GetLastError();
  // The child has its own copies. If ours stayed open, readAll() would not see the end of the
  // output.
  closeHandle(childIn);
  closeHandle(childOut);
  closeHandle(childErr);
  if (!started) {
    ADD_FAILURE() << "cannot start " << program.string() << ": error " << startError;
    return;
  }
  ::AssignProcessToJobObject(windows_->job, info.hProcess);
  ::ResumeThread(info.hThread);
  ::CloseHandle(info.hThread);
  windows_->process = info.hProcess;
  pid_ = static_cast<pid_t>(info.dwProcessId);
  if (options_.signalAfter)
    ADD_FAILURE() << "signals are not sent to children on Windows";
}

// CreateProcessW reports a failed start directly, so there is no report pipe to read.
void ChildProcess::reportStart(int, const std::string&) {}

// After finish() the process handle is null and nothing is terminated here, but closing the job
// still ends grandchildren left in it.
ChildProcess::~ChildProcess() {
  if (windows_ == nullptr)
    return;
  if (windows_->process != nullptr) {
    ::TerminateJobObject(windows_->job, 1);
    ::WaitForSingleObject(windows_->process, 5000);
  }
  closeHandle(windows_->process);
  closeHandle(windows_->job);
  closeHandle(windows_->input);
  closeHandle(windows_->output);
  closeHandle(windows_->error);
  delete windows_;
}

// Ctrl-C, or Ctrl-Break for any other signal, to the child's process group.
void ChildProcess::sendSignal(int signal, bool) const {
  if (pid_ > 0)
    ::GenerateConsoleCtrlEvent(signal == 2 ? CTRL_C_EVENT : CTRL_BREAK_EVENT, static_cast<DWORD>(pid_));
}

ChildResult ChildProcess::finish() {
  ChildResult result;
  if (windows_ == nullptr || windows_->process == nullptr)
    return result;
  // Runs on a thread because WriteFile blocks while the pipe is full: a child waiting for its
  // output to be read would otherwise deadlock with us. The loop continues after partial writes
  // and stops when one fails. Closing the handle gives the child its end of input, also for empty
  // text.
  std::thread feeder([this] {
    DWORD written = 0;
    const std::string& text = options_.stdinText;
    std::size_t done = 0;
    while (done < text.size() &&
           ::WriteFile(windows_->input, text.data() + done, static_cast<DWORD>(text.size() - done), &written, nullptr))
      done += written;
    closeHandle(windows_->input);
  });
  std::thread errors([this, &result] { result.err = readAll(windows_->error); });
  result.out = readAll(windows_->output);
  const auto left = options_.timeout - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
  // Clamped because a negative value would turn into a huge DWORD: 61000 ms gone of 60000 gives 0,
  // not -1000.
  const DWORD wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
  if (::WaitForSingleObject(windows_->process, wait) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the child did not end within " << options_.timeout.count() << " ms";
    ::TerminateJobObject(windows_->job, 1);
    ::WaitForSingleObject(windows_->process, INFINITE);
  }
  // Both threads use this object or `result`, so they must end before the result is returned.
  errors.join();
  feeder.join();
  DWORD code = 0;
  ::GetExitCodeProcess(windows_->process, &code);
  result.status = static_cast<int>(code);
  // A null process makes a second finish() return status -1 and keeps the destructor from
  // terminating the job.
  closeHandle(windows_->process);
  pid_ = -1;
  return result;
}

ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& program, ChildOptions options) {
  return ChildProcess(argv, program, std::move(options)).finish();
}

ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& program,
                     const std::filesystem::path& cwd, const EnvChanges& envChanges, std::string_view stdinText,
                     std::chrono::milliseconds timeout) {
  return runChild(
      argv, program,
      ChildOptions{.cwd = cwd, .envChanges = envChanges, .stdinText = std::string(stdinText), .timeout = timeout});
}

bool waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  // Looks before checking the clock, so a timeout of 0 still finds a file that is already there.
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace varnox::test
