// SPDX-License-Identifier: MIT
// POSIX implementation of the platform interface.
#include "platform/platform.h"

#include "platform/posix_confinement.h"
#include "platform/posix_entries.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#if defined(__linux__)
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#endif

extern char** environ;

namespace varnox::platform {

// ---- Console -------------------------------------------------------------

// An empty view may hold no pointer at all, which fwrite must not be given.
void writeErrorRaw(const char* text, std::size_t length) noexcept {
  while (length > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return;
    text += written;
    length -= static_cast<std::size_t>(written);
  }
}

void terminateNow(int status) noexcept { ::_exit(status); }

namespace {

// The signals that end a run: the terminal's interrupt and quit, a hangup,
// and the termination request of kill, timeout and service managers.
constexpr int breakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void addBreakSignals(sigset_t& set) {
  for (const int signal : breakSignals)
    sigaddset(&set, signal);
}

// Set by prepareProcess once this process is the subreaper of everything it
// starts: then every child of ours is a process of an archiver's tree.
bool reapingStragglers = false;

} // namespace

// A hangup or a quit that was ignored when we started stays ignored: nohup
// and the background jobs of a shell without job control ask for that. The
// interrupt is handled whatever it was, as it always has been, and so is
// the termination request. While the handler runs the others are held, so
// one clean-up is never cut short by another.
void installInterruptHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  addBreakSignals(action.sa_mask);
  action.sa_flags = 0;
  for (const int signal : breakSignals) {
    struct sigaction current {};
    const bool mayStayIgnored = signal == SIGHUP || signal == SIGQUIT;
    if (mayStayIgnored && ::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal, &action, nullptr);
  }
}

bool isInterruptSignal(int signal) noexcept { return signal == SIGINT; }

void prepareProcess() {
  // Walks of deep trees and archivers that keep many files open get what
  // the hard limit allows. A limit beyond a million is not taken in full:
  // some programs close every possible descriptor before they exec.
  constexpr rlim_t enough = rlim_t{1} << 20;
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
    const rlim_t wanted = files.rlim_max == RLIM_INFINITY ? enough : std::min(files.rlim_max, enough);
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
      files.rlim_cur = wanted;
      (void)::setrlimit(RLIMIT_NOFILE, &files);
    }
  }
#if defined(__linux__)
  // What an archiver leaves behind (a background job, a daemon that left its
  // session) becomes our child when its parent ends, so it can be ended and
  // reaped before the run goes on.
  reapingStragglers = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
#endif
}

// ---- Paths and environment -------------------------------------------------

bool isSeparator(char c) { return c == '/'; }

bool isRootDirectory(std::string_view path) { return path == "/"; }

std::size_t fileNameStart(std::string_view path) {
  const std::size_t separator = path.rfind('/');
  return separator == std::string_view::npos ? 0 : separator + 1;
}

std::string withoutTrailingSeparator(std::string_view path) {
  if (!path.empty() && isSeparator(path.back()) && !isRootDirectory(path))
    path.remove_suffix(1);
  return std::string(path);
}

std::string joinPath(std::string directory, std::string_view name) {
  if (directory.empty() || !isSeparator(directory.back()))
    directory += '/';
  directory += name;
  return directory;
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string absolutePath(std::string_view path) {
  std::string full =
      !path.empty() && isSeparator(path.front()) ? std::string() : currentDirectory().value_or(std::string());
  full += '/';
  full += path;
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (const std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? std::string("/") : result;
}

bool hiddenFromWildcards(const std::string&) { return false; }

std::vector<std::string> programArguments(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; i < argc && argv[i] != nullptr; ++i)
    args.emplace_back(argv[i]);
  return args;
}

// Linux names the running executable in /proc/self/exe. Other systems get
// argv[0] made absolute when it holds a separator, or found in PATH as the
// shell found it; only when neither works is argv[0] used as it is.
std::string executablePath(std::string_view fallback) {
#if defined(__linux__)
  std::string buffer(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
  }
#endif
  std::string candidate;
  if (fallback.find('/') != std::string_view::npos) {
    candidate = std::string(fallback);
  } else if (!fallback.empty()) {
    const std::string path = environment("PATH").value_or("");
    std::string_view rest = path;
    while (candidate.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      if (!entry.empty() && entry.front() == '/') {
        std::string full = joinPath(std::string(entry), fallback);
        if (::access(full.c_str(), X_OK) == 0)
          candidate = std::move(full);
      }
      if (colon == std::string_view::npos)
        break;
      rest.remove_prefix(colon + 1);
    }
  }
  if (char* resolved = candidate.empty() ? nullptr : ::realpath(candidate.c_str(), nullptr)) {
    std::string result = resolved;
    std::free(resolved);
    return result;
  }
  return std::string(fallback);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr)
    return std::nullopt;
  return std::string(value);
}

std::optional<std::string> currentDirectory() {
  std::string buffer(256, '\0');
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE)
      return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

int changeDirectory(const std::string& path) { return ::chdir(path.c_str()) == 0 ? 0 : mapErrorCode(errno); }

int mapErrorCode(int systemError) {
  switch (systemError) {
  case ENOENT: return 2;
  case ENOTDIR:
  case ENAMETOOLONG:
  case ELOOP: return 3;
  case EMFILE:
  case ENFILE: return 4;
  case EACCES:
  case EPERM:
  case EROFS: return 5;
  case EBADF: return 6;
  case ENOMEM: return 8;
  case ENODEV:
  case ENXIO: return 15;
  case EBUSY: return 16;
  case EXDEV: return 22;
  case E2BIG: return 20;
  case ENOEXEC: return 21;
  case EDOM: return 33;
  case ERANGE: return 34;
  case EEXIST: return 35;
  case EDEADLK: return 36;
  case ENOSPC: return 37;
  case EDQUOT: return 38;
  default: return 19;
  }
}

// ---- Files and directories -------------------------------------------------

FileKind fileKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return FileKind::Missing;
  if (S_ISREG(info.st_mode))
    return FileKind::Regular;
  if (S_ISDIR(info.st_mode))
    return FileKind::Directory;
  return FileKind::Other;
}

int makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0 ? 0 : mapErrorCode(errno); }

bool removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

std::optional<std::vector<std::string>> listDirectory(const std::string& path) {
  DIR* directory = ::opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr)
    return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  ::closedir(directory);
  return names;
}

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  return ::fnmatch(std::string(pattern).c_str(), std::string(name).c_str(), FNM_PERIOD) == 0;
}

// errno is kept: a handle closed on the way out of a failed call leaves that
// call's error for the caller to read.
void Handle::reset(Native native) noexcept {
  if (valid()) {
    const int savedErrno = errno;
    ::close(native_);
    errno = savedErrno;
  }
  native_ = native;
}

namespace {

Handle openForReading(const std::string& path) {
  return posix::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

// Reads a descriptor to its end, in whatever pieces it delivers, straight
// into the string, sized for `expected` bytes and one more: a regular file is
// read in one piece and copied nowhere.
std::string readToEnd(int descriptor, std::size_t expected) {
  std::string contents(std::max<std::size_t>(expected + 1, 4096), '\0');
  std::size_t used = 0;
  while (true) {
    if (used == contents.size())
      contents.resize(contents.size() * 2);
    const ssize_t got = ::read(descriptor, contents.data() + used, contents.size() - used);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      contents.resize(used);
      return contents;
    }
    used += static_cast<std::size_t>(got);
  }
}

} // namespace

std::optional<std::string> readFile(const std::string& path) {
  const Handle file = openForReading(path);
  if (!file.valid())
    return std::nullopt;
  struct stat info {};
  // A pipe (such as a shell's process substitution) is read to its end; a
  // pipe without a writer ends at once. Devices and directories are no text.
  if (::fstat(file.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)))
    return std::nullopt;
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0)
    ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  return readToEnd(file.get(), S_ISREG(info.st_mode) ? static_cast<std::size_t>(info.st_size) : 0);
}

std::optional<FileReader> FileReader::open(const std::string& path) {
  Handle file = openForReading(path);
  if (!file.valid())
    return std::nullopt;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || S_ISDIR(info.st_mode))
    return std::nullopt;
  if (!S_ISREG(info.st_mode))
    return FileReader(Handle(), 0);
  return FileReader(std::move(file), static_cast<std::int64_t>(info.st_size));
}

std::size_t FileReader::readAt(std::int64_t offset, std::span<std::byte> buffer) const {
  if (!file_.valid() || offset < 0)
    return 0;
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t got = ::pread(file_.get(), buffer.data() + total, buffer.size() - total,
                                static_cast<off_t>(offset) + static_cast<off_t>(total));
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    total += static_cast<std::size_t>(got);
  }
  return total;
}

// ---- Drives ----------------------------------------------------------------

std::optional<std::string> driveDirectory(int) { return std::nullopt; }

bool restoreDriveDirectory(std::string_view) { return false; }

// ---- Child processes -------------------------------------------------------

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Searches PATH for a bare program name. Empty and relative entries are
// skipped: they would name the current directory, which during an extraction
// holds whatever the archive put there.
std::optional<std::string> searchPath(const std::string& name) {
  std::string path = environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  std::string_view rest = path;
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view entry = rest.substr(0, colon);
    if (!entry.empty() && entry.front() == '/') {
      std::string candidate(entry);
      candidate += '/';
      candidate += name;
      if (isExecutableFile(candidate))
        return candidate;
    }
    if (colon == std::string_view::npos)
      return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// The child being waited for, for the interrupt handler: its pid (0 for
// none) and whether it leads a process group of its own. Changed only while
// the interrupt signal is blocked, so the handler never sees half a record, a
// child started but not recorded, or a pid already reaped and free for reuse.
volatile std::sig_atomic_t runningChild = 0;
volatile std::sig_atomic_t runningChildHasOwnGroup = 0;

// Blocks the signals that end a run (or, with `all`, every signal) for its
// scope; one that arrives meanwhile is handled when the scope ends.
class InterruptBlock {
public:
  explicit InterruptBlock(bool all = false) {
    sigset_t signals;
    sigemptyset(&signals);
    if (all)
      sigfillset(&signals);
    else
      addBreakSignals(signals);
    ::sigprocmask(SIG_BLOCK, &signals, &previous_);
  }
  ~InterruptBlock() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  InterruptBlock(const InterruptBlock&) = delete;
  InterruptBlock& operator=(const InterruptBlock&) = delete;

private:
  sigset_t previous_{};
};

// ---- The processes of a child's tree (async-signal-safe calls only) ----

// Reads a decimal number at `text`, moving past it; -1 when none is there.
long readNumber(const char*& text, const char* end) noexcept {
  long value = -1;
  for (; text < end && *text >= '0' && *text <= '9'; ++text)
    value = (value < 0 ? 0 : value * 10) + (*text - '0');
  return value;
}

// Appends the decimal digits of `number` at `path` + `at`; the new end.
std::size_t appendNumber(char* path, std::size_t at, long number) noexcept {
  char digits[24];
  int count = 0;
  do
    digits[count++] = static_cast<char>('0' + number % 10);
  while ((number /= 10) > 0);
  while (count > 0)
    path[at++] = digits[--count];
  return at;
}

// Writes "/proc/<number>/<leaf>" into `path` (room for 64 characters).
void procPath(char* path, long number, const char* leaf) noexcept {
  std::memcpy(path, "/proc/", 6);
  std::size_t at = appendNumber(path, 6, number);
  path[at++] = '/';
  std::memcpy(path + at, leaf, std::strlen(leaf) + 1);
}

// Reads up to `size` - 1 bytes of a small /proc file, NUL-terminated; the
// count read, or -1.
long readSmallFile(const char* path, char* buffer, std::size_t size) noexcept {
  const int file = ::open(path, O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return -1;
  long got = 0;
  while ((got = ::read(file, buffer, size - 1)) < 0 && errno == EINTR) {
  }
  ::close(file);
  if (got >= 0)
    buffer[got] = '\0';
  return got;
}

// Calls `visit(pid)` for every child of this process (zombies included), as
// /proc shows them: from the thread's list of children where the kernel
// keeps one, else by the parent named in each process's stat. Returns how
// many it found, or -1 when /proc cannot tell.
template <typename Visit> long forEachChild(Visit visit) noexcept {
  const pid_t self = ::getpid();
  char path[64];
  char text[4096];
  procPath(path, self, "task/");
  const std::size_t pathEnd = appendNumber(path, std::strlen(path), self);
  std::memcpy(path + pathEnd, "/children", 10);
  const long listed = readSmallFile(path, text, sizeof text);
  if (listed >= 0 && static_cast<std::size_t>(listed) < sizeof text - 1) {
    long found = 0;
    for (const char *at = text, *end = text + listed; at < end;) {
      const long pid = readNumber(at, end);
      if (pid > 0) {
        visit(static_cast<pid_t>(pid));
        ++found;
      } else {
        ++at;
      }
    }
    return found;
  }
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0)
    return -1;
  long found = 0;
  alignas(8) char entries[4096];
  long got = 0;
  while ((got = ::syscall(SYS_getdents64, proc, entries, sizeof entries)) > 0) {
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
      at += entry->d_reclen;
      const char* name = entry->d_name;
      const char* nameEnd = name + std::strlen(name);
      const long pid = readNumber(name, nameEnd);
      if (pid <= 0 || name != nameEnd || pid == self)
        continue;
      procPath(path, pid, "stat");
      const long read = readSmallFile(path, text, 256);
      if (read <= 0)
        continue;
      // "pid (name) S ppid ...": the name may hold anything, ')' too.
      const char* close = nullptr;
      for (const char* c = text; c < text + read; ++c)
        if (*c == ')')
          close = c;
      if (close == nullptr || close + 4 >= text + read)
        continue;
      const char* parentAt = close + 4;
      if (readNumber(parentAt, text + read) == self) {
        visit(static_cast<pid_t>(pid));
        ++found;
      }
    }
  }
  ::close(proc);
  return found;
}

// Signals the child, or its whole group when it leads one of its own.
void signalChild(pid_t child, bool ownGroup, int signal) noexcept {
  if (ownGroup)
    ::kill(-child, signal);
  else
    ::kill(child, signal);
}

// Reaps every child that has ended. True when no child is left at all.
bool reapEnded(pid_t child, bool& childReaped) noexcept {
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(-1, &status, WNOHANG);
    if (done > 0) {
      childReaped = childReaped || done == child;
      continue;
    }
    if (done < 0 && errno == EINTR)
      continue;
    if (done < 0 && errno == ECHILD) {
      childReaped = true;
      return true;
    }
    return false;
  }
}

// Ends and reaps every child of ours: what an archiver left behind once it
// ended. Only for a subreaper, whose children all belong to the archivers'
// trees. Gives up only when /proc cannot name a child that is still there.
void endStragglers() noexcept {
  if (!reapingStragglers)
    return;
  bool unused = false;
  while (!reapEnded(0, unused)) {
    if (forEachChild([](pid_t pid) { ::kill(pid, SIGKILL); }) <= 0)
      return;
    int status = 0;
    (void)::waitpid(-1, &status, 0);
  }
}

// Waits until the child has ended without reaping it, then clears the record
// and reaps it with the interrupt blocked: until the record is cleared the
// pid stays taken, so the handler can only ever signal our own child. So does
// its group: what is left in it (the background job of a shell) is ended
// before the pid can be given to anyone else.
int reapChild(pid_t child, bool ownGroup, int waited) {
  if (ownGroup)
    ::kill(-child, SIGKILL);
  const InterruptBlock block;
  runningChild = 0;
  runningChildHasOwnGroup = 0;
  int status = 0;
  if (waited != 0 || ::waitpid(child, &status, 0) != child)
    return -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  if (WIFSIGNALED(status))
    return 128 + WTERMSIG(status);
  return -1;
}

int waitForChild(pid_t child, bool ownGroup) {
  siginfo_t info{};
  int waited = 0;
  while ((waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT)) != 0 && errno == EINTR) {
  }
  return reapChild(child, ownGroup, waited);
}

// The space free to us on the file system of `directory`; absent when it
// cannot be told.
std::optional<std::uint64_t> freeSpace(const char* directory) {
  struct statvfs info {};
  if (::statvfs(directory, &info) != 0)
    return std::nullopt;
  return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// As waitForChild, looking at the free space of `directory` every few
// milliseconds meanwhile: once less than `reserve` is left, the child and
// its group are killed (the rest of its tree goes with the stragglers).
// `stopped` tells whether that happened.
int waitWatchingSpace(pid_t child, bool ownGroup, const char* directory, std::uint64_t reserve, bool& stopped) {
  constexpr int intervalMilliseconds = 5;
  int pidDescriptor = -1;
#if defined(SYS_pidfd_open)
  pidDescriptor = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
#endif
  siginfo_t info{};
  int waited = 0;
  while (true) {
    info.si_pid = 0;
    waited = ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT | WNOHANG);
    if (waited != 0 && errno == EINTR)
      continue;
    if (waited != 0 || info.si_pid == child)
      break;
    if (!stopped) {
      const std::optional<std::uint64_t> left = freeSpace(directory);
      if (left && *left < reserve) {
        stopped = true;
        signalChild(child, ownGroup, SIGKILL);
      }
    }
    if (pidDescriptor >= 0) {
      pollfd ended{pidDescriptor, POLLIN, 0};
      (void)::poll(&ended, 1, intervalMilliseconds);
    } else {
      timespec pause{0, intervalMilliseconds * 1000000L};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (pidDescriptor >= 0)
    ::close(pidDescriptor);
  return reapChild(child, ownGroup, waited);
}

// The environment of a child: ours, with each of `changes` ("NAME=value") in
// place of the variable of its name. The pointers refer to `changes` and to
// our own environment.
std::vector<char*> childEnvironment(const std::vector<std::string>& changes) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    bool replaced = false;
    for (const std::string& change : changes) {
      const std::size_t equals = change.find('=');
      replaced = replaced || (equals != std::string::npos && text.compare(0, equals + 1, change, 0, equals + 1) == 0);
    }
    if (!replaced)
      entries.push_back(*entry);
  }
  for (const std::string& change : changes)
    entries.push_back(const_cast<char*>(change.c_str()));
  entries.push_back(nullptr);
  return entries;
}

#if defined(__linux__)

// Linux: the child is made with clone(CLONE_VM), so it runs in our memory on
// a stack of its own until it execs, and nothing is copied. Without
// CLONE_VFORK we do not sleep until the exec: on an idle machine with many
// cores the wake-up at the exec finds our core busy with the child and moves
// us to an idle one, only to sleep again in waitid; that costs a cross-core
// wake-up, two migrations and two context switches per child. Instead we go
// straight to waitid, and the child runs on our core.
//
// While the child runs in our memory it touches nothing but its stack: it
// makes raw system calls that report errors as their result, never through
// errno (which is ours), and uses only what the parent prepared. The parent
// meanwhile only records the child and waits; it frees what the child used
// only once the child has ended, and after reading the report pipe, which
// yields only once the child has exec'd, reported a failed exec, or ended.

// The code the child runs is not instrumented: a sanitizer's bookkeeping
// belongs to the parent.
#define VARNOX_CHILD_SANITIZE_OFF __attribute__((no_sanitize("address", "undefined")))

#if defined(__x86_64__)

// A system call that returns -errno on failure and leaves errno alone.
VARNOX_CHILD_SANITIZE_OFF inline long childCall(long number, long a = 0, long b = 0, long c = 0, long d = 0,
                                                long e = 0) noexcept {
  long result = 0;
  register long r10 __asm__("r10") = d;
  register long r8 __asm__("r8") = e;
  __asm__ volatile("syscall"
                   : "=a"(result)
                   : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8)
                   : "rcx", "r11", "memory");
  return result;
}

constexpr bool sharesMemoryUntilExec = true;
#else
// Elsewhere the child makes its calls through the C library, which sets the
// errno it shares with us; we are then suspended until the exec
// (CLONE_VFORK), so that errno is never read while it changes.
VARNOX_CHILD_SANITIZE_OFF inline long childCall(long number, long a = 0, long b = 0, long c = 0, long d = 0,
                                                long e = 0) noexcept {
  const long result = ::syscall(number, a, b, c, d, e);
  return result == -1 ? -errno : result;
}

constexpr bool sharesMemoryUntilExec = false;
#endif

// Valgrind runs its client with its core preloaded, and emulates a clone that
// shares memory only with the flags of vfork (as a fork) or of a thread.
bool underValgrind() {
  static const bool valgrind = [] {
    const char* preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "/vgpreload_") != nullptr;
  }();
  return valgrind;
}

// What the child does between clone and exec, all prepared by the parent.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* envp;
  int reportFd;  // write end of a close-on-exec pipe: the exec's error, if any
  int rulesetFd; // Landlock ruleset to enforce, or -1
  int errorFd;   // to become the child's standard error, or -1
  bool ownGroup;
  pid_t parent; // our pid: the child ends when we do
  // The namespaces the child is made in (CLONE_NEWPID, with CLONE_NEWUSER
  // and CLONE_NEWNS when we are not root); startChild drops them when the
  // kernel refuses them.
  int namespaces = 0;
  int parentPidfd = -1; // a pidfd of ours, for the child in a PID namespace, or -1
  // With CLONE_NEWUSER: the child maps our own ids, and nothing else.
  const char* uidMap = nullptr;
  long uidMapLength = 0;
  const char* gidMap = nullptr;
  long gidMapLength = 0;
  // The read-only view of the file system: a prepared mount namespace to
  // enter, or else, with CLONE_NEWNS, the writable directories whose mounts
  // stay writable (`clones` has room for a descriptor each).
  int viewFd = -1;
  const char* const* writable = nullptr;
  int writableCount = 0;
  int* clones = nullptr;
  // Entered once the view is in place (the view's mounts cover the old one).
  const char* workingDirectory = nullptr;
  int result = -1; // for prepareView: the descriptor of the namespace made
};

// The kernel's sigaction with every field zero: the default action, no flags,
// an empty mask (the largest layout of any architecture fits in it). The
// kernel's signal set has _NSIG - 1 bits.
constexpr unsigned long defaultAction[8] = {};
constexpr unsigned long emptySignalSet[4] = {};
constexpr long kernelSignalSetSize = (_NSIG - 1) / 8;

// The kernel's mount attributes for mount_setattr, and the flags of the
// mount calls (older C library headers lack them).
struct MountAttributes {
  std::uint64_t set;
  std::uint64_t clear;
  std::uint64_t propagation;
  std::uint64_t userNamespaceFd;
};
constexpr long openTreeClone = 1;
constexpr long atRecursive = 0x8000;
constexpr long atEmptyPath = 0x1000;
constexpr long moveMountFromEmptyPath = 0x4;
constexpr std::uint64_t mountReadOnly = 0x1;
constexpr std::uint64_t mountPrivate = 1U << 18;

// Writes `length` bytes of `text` to the file `path`; 0 or -errno.
VARNOX_CHILD_SANITIZE_OFF long writeWhole(const char* path, const char* text, long length) noexcept {
  const long fd = childCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>(path), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return fd;
  const long written = childCall(SYS_write, fd, reinterpret_cast<long>(text), length);
  childCall(SYS_close, fd);
  return written == length ? 0 : (written < 0 ? written : -EIO);
}

// In a mount namespace of our own: every mount read-only and private, but
// the mounts of the writable directories, cloned first, put back on top of
// them as they were. 0 or -errno.
VARNOX_CHILD_SANITIZE_OFF long makeReadOnlyView(const ChildPlan& plan) noexcept {
  const MountAttributes privateOnly{0, 0, mountPrivate, 0};
  for (int i = 0; i < plan.writableCount; ++i) {
    plan.clones[i] = static_cast<int>(childCall(SYS_open_tree, AT_FDCWD, reinterpret_cast<long>(plan.writable[i]),
                                                openTreeClone | atRecursive | O_CLOEXEC));
    if (plan.clones[i] < 0)
      return plan.clones[i];
    const long made = childCall(SYS_mount_setattr, plan.clones[i], reinterpret_cast<long>(""),
                                atEmptyPath | atRecursive, reinterpret_cast<long>(&privateOnly), sizeof privateOnly);
    if (made < 0)
      return made;
  }
  const MountAttributes readOnly{mountReadOnly, 0, mountPrivate, 0};
  const long result = childCall(SYS_mount_setattr, AT_FDCWD, reinterpret_cast<long>("/"), atRecursive,
                                reinterpret_cast<long>(&readOnly), sizeof readOnly);
  if (result < 0)
    return result;
  for (int i = 0; i < plan.writableCount; ++i) {
    const long moved = childCall(SYS_move_mount, plan.clones[i], reinterpret_cast<long>(""), AT_FDCWD,
                                 reinterpret_cast<long>(plan.writable[i]), moveMountFromEmptyPath);
    childCall(SYS_close, plan.clones[i]);
    if (moved < 0)
      return moved;
  }
  return 0;
}

// Reports `error` to the parent, as a failed exec does, and ends.
[[noreturn]] VARNOX_CHILD_SANITIZE_OFF void failChild(const ChildPlan& plan, int error) noexcept {
  childCall(SYS_write, plan.reportFd, reinterpret_cast<long>(&error), sizeof error);
  while (true)
    childCall(SYS_exit_group, 127);
}

// In the child's namespaces: our ids mapped, the read-only view, a /proc of
// the child's PID namespace, the working directory entered again beneath
// the view. 0 or -errno.
VARNOX_CHILD_SANITIZE_OFF long setUpNamespaces(const ChildPlan& plan) noexcept {
  if ((plan.namespaces & CLONE_NEWUSER) != 0) {
    long mapped = writeWhole("/proc/self/setgroups", "deny", 4);
    if (mapped == 0)
      mapped = writeWhole("/proc/self/uid_map", plan.uidMap, plan.uidMapLength);
    if (mapped == 0)
      mapped = writeWhole("/proc/self/gid_map", plan.gidMap, plan.gidMapLength);
    if (mapped < 0)
      return mapped;
  }
  long viewed = 0;
  if (plan.viewFd >= 0) {
    viewed = childCall(SYS_setns, plan.viewFd, CLONE_NEWNS);
  } else if ((plan.namespaces & CLONE_NEWNS) != 0) {
    viewed = makeReadOnlyView(plan);
    if (viewed == 0 && (plan.namespaces & CLONE_NEWPID) != 0)
      viewed = childCall(SYS_mount, reinterpret_cast<long>("proc"), reinterpret_cast<long>("/proc"),
                         reinterpret_cast<long>("proc"), MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, 0);
  }
  if (viewed == 0 && plan.workingDirectory != nullptr && (plan.viewFd >= 0 || (plan.namespaces & CLONE_NEWNS) != 0))
    viewed = childCall(SYS_chdir, reinterpret_cast<long>(plan.workingDirectory));
  return viewed;
}

// For confinementState: sets up the namespaces of `plan` and ends, with 0
// when that worked.
VARNOX_CHILD_SANITIZE_OFF int probeNamespaces(void* argument) noexcept {
  const long made = setUpNamespaces(*static_cast<const ChildPlan*>(argument));
  while (true)
    childCall(SYS_exit_group, made == 0 ? 0 : 1);
}

// The end of the way to the archiver: its standard error, an empty signal
// mask, the exec.
[[noreturn]] VARNOX_CHILD_SANITIZE_OFF int execArchiver(void* argument) noexcept {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(argument);
  if (plan.errorFd >= 0)
    childCall(SYS_dup3, plan.errorFd, STDERR_FILENO, 0);
  childCall(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(emptySignalSet), 0, kernelSignalSetSize);
  const int error = static_cast<int>(-childCall(SYS_execve, reinterpret_cast<long>(plan.path),
                                                reinterpret_cast<long>(plan.argv), reinterpret_cast<long>(plan.envp)));
  failChild(plan, error);
}

// clone with a stack of its own for the new process, which runs
// `start(argument)` there and ends with its result; the pid, or -errno.
// Raw, as childCall is: the C library's clone would set our errno.
VARNOX_CHILD_SANITIZE_OFF long cloneOnStack(long flags, char* stackTop, int (*start)(void*), void* argument) noexcept {
#if defined(__x86_64__)
  auto** const slots = reinterpret_cast<void**>(stackTop) - 2;
  slots[0] = reinterpret_cast<void*>(start);
  slots[1] = argument;
  long result = 0;
  register long childTid __asm__("r10") = 0;
  register long tls __asm__("r8") = 0;
  __asm__ volatile("syscall\n\t"
                   "test %%rax, %%rax\n\t"
                   "jnz 1f\n\t"
                   "xor %%ebp, %%ebp\n\t"
                   "pop %%rax\n\t"
                   "pop %%rdi\n\t"
                   "and $-16, %%rsp\n\t"
                   "call *%%rax\n\t"
                   "mov %%eax, %%edi\n\t"
                   "mov %[exitGroup], %%eax\n\t"
                   "syscall\n\t"
                   "hlt\n\t"
                   "1:\n\t"
                   : "=a"(result)
                   : "a"(SYS_clone), "D"(flags), "S"(slots), "d"(0), "r"(childTid),
                     "r"(tls), [exitGroup] "i"(SYS_exit_group)
                   : "rcx", "r11", "memory");
  return result;
#else
  (void)flags, (void)stackTop, (void)start, (void)argument;
  return -ENOSYS;
#endif
}

// The first process of the child's PID namespace: the kernel ignores every
// signal such a process has no handler for (but SIGKILL), so the archiver
// runs as its child, on a stack in this frame, while this one stays: it
// passes on the signals sent to it by a process (the terminal's reach the
// archiver's group themselves, and so do ours when the child leads a
// group), reaps whatever the namespace leaves to it, and ends with the
// archiver's result (128 + N for a signal N). Its end ends the namespace.
[[noreturn]] VARNOX_CHILD_SANITIZE_OFF void watchArchiver(const ChildPlan& plan) noexcept {
  alignas(16) char archiverStack[16 * 1024];
  const long archiver = cloneOnStack(CLONE_VM | CLONE_VFORK | SIGCHLD, archiverStack + sizeof archiverStack,
                                     execArchiver, const_cast<ChildPlan*>(&plan));
  if (archiver < 0)
    failChild(plan, static_cast<int>(-archiver));
  childCall(SYS_close, plan.reportFd);
  constexpr unsigned long allSignals[4] = {~0UL, ~0UL, ~0UL, ~0UL};
  siginfo_t info;
  while (true) {
    const long signal = childCall(SYS_rt_sigtimedwait, reinterpret_cast<long>(allSignals),
                                  reinterpret_cast<long>(&info), 0, kernelSignalSetSize);
    if (signal == SIGCHLD) {
      int status = 0;
      long ended = 0;
      while ((ended = childCall(SYS_wait4, -1, reinterpret_cast<long>(&status), WNOHANG | __WALL, 0)) > 0) {
        if (ended == archiver)
          while (true)
            childCall(SYS_exit_group, WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
      }
    } else if (signal > 0 && !plan.ownGroup && info.si_code <= 0) {
      childCall(SYS_kill, archiver, signal);
    }
  }
}

VARNOX_CHILD_SANITIZE_OFF int runChild(void* argument) noexcept {
  const ChildPlan& plan = *static_cast<const ChildPlan*>(argument);
  // Every signal is blocked until the handlers we inherited are gone: none
  // of ours may ever run here.
  for (long signal = 1; signal < _NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP)
      childCall(SYS_rt_sigaction, signal, reinterpret_cast<long>(defaultAction), 0, kernelSignalSetSize);
  }
  if (plan.ownGroup)
    childCall(SYS_setpgid, 0, 0);
  // An archiver outliving us (killed, say, together with our process group,
  // which a child of its own group is not in) would run on with nobody
  // waiting for it; had we already gone, it ends at once. The first process
  // of a PID namespace ignores every signal it has no handler for but
  // SIGKILL; its end ends all the namespace holds.
  const bool ownPidNamespace = (plan.namespaces & CLONE_NEWPID) != 0;
  childCall(SYS_prctl, PR_SET_PDEATHSIG, ownPidNamespace ? SIGKILL : SIGTERM, 0, 0, 0);
  if (!ownPidNamespace && childCall(SYS_getppid) != plan.parent)
    childCall(SYS_exit_group, 127);
  if (ownPidNamespace && plan.parentPidfd >= 0) {
    // Our parent lies outside the namespace: its pidfd says whether it ended.
    struct pollfd parentEnd {
      plan.parentPidfd, POLLIN, 0
    };
    const timespec now{};
    if (childCall(SYS_ppoll, reinterpret_cast<long>(&parentEnd), 1, reinterpret_cast<long>(&now), 0, 0) != 0)
      childCall(SYS_exit_group, 127);
  }
  // A view that cannot be made leaves the child unstarted: it would write
  // where it should not.
  if (const long made = setUpNamespaces(plan); made < 0)
    failChild(plan, static_cast<int>(-made));
#if defined(SYS_landlock_restrict_self)
  // A ruleset the kernel refuses to enforce leaves the child as it was.
  if (plan.rulesetFd >= 0 && childCall(SYS_prctl, PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0)
    childCall(SYS_landlock_restrict_self, plan.rulesetFd, 0);
#endif
  if (ownPidNamespace)
    watchArchiver(plan);
  execArchiver(argument);
}

// Makes the prepared read-only view: run in a helper that shares our memory
// and descriptors, in a mount namespace of its own, while we wait; leaves the
// namespace's descriptor in `result`, or -errno.
VARNOX_CHILD_SANITIZE_OFF int prepareView(void* argument) noexcept {
  ChildPlan& plan = *static_cast<ChildPlan*>(argument);
  long made = makeReadOnlyView(plan);
  if (made == 0)
    made = childCall(SYS_openat, AT_FDCWD, reinterpret_cast<long>("/proc/self/ns/mnt"), O_RDONLY | O_CLOEXEC);
  plan.result = static_cast<int>(made);
  while (true)
    childCall(SYS_exit_group, 0);
}

// The child's stack, made once: one child runs before exec at a time, since
// spawnAndWait returns only once its child has ended. Below it lies a page
// that faults rather than letting the stack run into other memory.
char* childStackTop() {
  constexpr std::size_t stackSize = 64 * 1024;
  static char* const top = [] {
    const std::size_t guard = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* base =
        ::mmap(nullptr, guard + stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (base == MAP_FAILED)
      return static_cast<char*>(nullptr);
    ::mprotect(base, guard, PROT_NONE);
    return static_cast<char*>(base) + guard + stackSize;
  }();
  return top;
}

// Set once the kernel refused a child's namespaces: the run's other children
// are made without them.
bool namespacesRefused = false;

bool namespaceRefusal(int error) { return error == EPERM || error == EINVAL || error == ENOSPC || error == EUSERS; }

// Starts the child of `plan` with every signal blocked (see runChild); its
// pid, or -1 with errno set. Namespaces the kernel refuses are left out,
// from then on for the whole run.
pid_t startChild(ChildPlan& plan) {
  char* const stack = childStackTop();
  if (stack == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  int flags = CLONE_VM | SIGCHLD;
  if (!sharesMemoryUntilExec || underValgrind())
    flags |= CLONE_VFORK;
  if (namespacesRefused)
    plan.namespaces = 0;
  if (plan.namespaces != 0) {
    const pid_t child = ::clone(runChild, stack, flags | plan.namespaces, &plan);
    if (child >= 0 || !namespaceRefusal(errno))
      return child;
    namespacesRefused = true;
    plan.namespaces = 0;
  }
  return ::clone(runChild, stack, flags, &plan);
}

// A pidfd of ours for the children, made once per process, or -1.
int ourPidfd() {
  static pid_t owner = 0;
  static int pidfd = -1;
  if (owner != ::getpid()) {
    owner = ::getpid();
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, owner, 0));
  }
  return pidfd;
}

// The prepared read-only views of the run (as root, where a child can enter
// a mount namespace it did not make): one per set of writable directories,
// each valid while those paths name the directories it was made for and
// our own mount table has not changed.
class ReadOnlyViews {
public:
  // The namespace of the view for `writable`, made now if need be, or -1.
  int viewFor(const std::vector<std::string>& writable) {
    if (!mountTable_.valid())
      mountTable_ = posix::openAt(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    pollfd changed{mountTable_.get(), POLLPRI, 0};
    if (!mountTable_.valid() || ::poll(&changed, 1, 0) != 0)
      views_.clear();
    for (auto view = views_.begin(); view != views_.end(); ++view) {
      if (view->writable == writable) {
        if (stillNamesItsDirectories(*view))
          return view->space.get();
        views_.erase(view);
        break;
      }
    }
    View made{writable, {}, Handle()};
    for (const std::string& directory : writable) {
      made.pins.push_back(posix::openAt(AT_FDCWD, directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!made.pins.back().valid())
        return -1;
    }
    made.space.reset(prepare(writable));
    if (!made.space.valid())
      return -1;
    if (views_.size() == maximumViews)
      views_.erase(views_.begin());
    views_.push_back(std::move(made));
    return views_.back().space.get();
  }

private:
  struct View {
    std::vector<std::string> writable;
    std::vector<Handle> pins; // the directories, held so their numbers stay theirs
    Handle space;
  };
  static constexpr std::size_t maximumViews = 4;

  static bool stillNamesItsDirectories(const View& view) {
    for (std::size_t i = 0; i < view.writable.size(); ++i) {
      struct stat named {};
      struct stat held {};
      if (::stat(view.writable[i].c_str(), &named) != 0 || ::fstat(view.pins[i].get(), &held) != 0 ||
          named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return false;
    }
    return true;
  }

  static int prepare(const std::vector<std::string>& writable) {
    char* const stack = childStackTop();
    if (stack == nullptr)
      return -1;
    std::vector<const char*> paths;
    for (const std::string& directory : writable)
      paths.push_back(directory.c_str());
    std::vector<int> clones(writable.size(), -1);
    ChildPlan plan{nullptr, nullptr, nullptr, -1, -1, -1, false, 0};
    plan.writable = paths.data();
    plan.writableCount = static_cast<int>(paths.size());
    plan.clones = clones.data();
    plan.result = -1;
    const InterruptBlock block(true);
    const pid_t helper =
        ::clone(prepareView, stack, CLONE_VM | CLONE_VFORK | CLONE_FILES | CLONE_NEWNS | SIGCHLD, &plan);
    if (helper < 0)
      return -1;
    int status = 0;
    while (::waitpid(helper, &status, __WALL) < 0 && errno == EINTR) {
    }
    return plan.result;
  }

  std::vector<View> views_;
  Handle mountTable_;
};

ReadOnlyViews& readOnlyViews() {
  static ReadOnlyViews views;
  return views;
}

// What a confined child is made with beyond its Landlock ruleset: the
// namespaces and the read-only view, with what the plan points to.
// The maps a child's own user namespace gets: our ids, and nothing else.
// The plan points into them.
struct OwnIdMaps {
  std::string uid = std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1\n";
  std::string gid = std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1\n";

  void giveTo(ChildPlan& plan) const {
    plan.namespaces |= CLONE_NEWUSER;
    plan.uidMap = uid.c_str();
    plan.uidMapLength = static_cast<long>(uid.size());
    plan.gidMap = gid.c_str();
    plan.gidMapLength = static_cast<long>(gid.size());
  }
};

struct ChildSetting {
  std::vector<const char*> writable;
  std::vector<int> clones;
  OwnIdMaps ids;
  std::optional<std::string> workingDirectory;
};

// Fills in the plan's namespaces and view; an unconfined child gets none.
// A confined child sees every mount read-only but those of its writable
// directories. One that may change files beyond its temporary directory
// (extracting, adding, deleting, the alternate tester) gets namespaces of
// its own: a PID namespace, so that its whole tree ends with it, and a mount
// namespace with its view and a /proc of its own (programs look themselves up
// there by the pid they see), and, when we are not root, a user namespace
// that maps our own ids, to hold both. Making and tearing down a mount
// namespace costs about 0.2 ms, as much as a short listing: a child that only
// reads (listing, testing) enters, as root, a view prepared once for its
// writable directories instead, and gets no PID namespace.
void planNamespaces(ChildPlan& plan, ChildSetting& setting, const SpawnLimits& limits) {
  plan.viewFd = -1;
  plan.namespaces = 0;
  plan.parentPidfd = ourPidfd();
  // Valgrind emulates no clone beyond a fork's and a thread's, which a view
  // and a namespace need: its runs keep to Landlock.
  if (!limits.confine || underValgrind())
    return;
  setting.workingDirectory = currentDirectory();
  if (!setting.workingDirectory)
    return;
  plan.workingDirectory = setting.workingDirectory->c_str();
  const bool root = ::geteuid() == 0;
  const bool changesFiles = limits.writable.size() > 1;
  // The first process of a namespace must stay beside the archiver, which
  // needs a child that does not suspend us until its exec.
  const bool ownNamespaces = !namespacesRefused && sharesMemoryUntilExec && !underValgrind();
  if (root && (!changesFiles || !ownNamespaces)) {
    plan.viewFd = readOnlyViews().viewFor(limits.writable);
    return;
  }
  // A process that is not dumpable (changed its ids without an exec) owns
  // none of its /proc files: its child could not map our ids.
  if (!ownNamespaces || (!root && ::prctl(PR_GET_DUMPABLE) != 1))
    return;
  for (const std::string& directory : limits.writable)
    setting.writable.push_back(directory.c_str());
  setting.clones.assign(setting.writable.size(), -1);
  plan.namespaces = CLONE_NEWPID | CLONE_NEWNS;
  plan.writable = setting.writable.data();
  plan.writableCount = static_cast<int>(setting.writable.size());
  plan.clones = setting.clones.data();
  if (root)
    return;
  setting.ids.giveTo(plan);
}

#else

class SpawnAttributes {
public:
  explicit SpawnAttributes(bool ownGroup) {
    ::posix_spawnattr_init(&attributes_);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes_, &all);
    ::posix_spawnattr_setsigmask(&attributes_, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (ownGroup) {
      ::posix_spawnattr_setpgroup(&attributes_, 0);
      flags |= POSIX_SPAWN_SETPGROUP;
    }
    ::posix_spawnattr_setflags(&attributes_, flags);
  }
  ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attributes_; }

private:
  posix_spawnattr_t attributes_{};
};

#endif

// A SIGCHLD ignored by whoever started us is inherited, and with it the
// kernel reaps every child at once: waitpid would then fail for a child that
// ran. Waiting for children is what this program does, so the default comes
// back before each start.
void allowWaitingForChildren() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0)
    return;
  if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0)
    return;
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(SIGCHLD, &standard, nullptr);
}

// True when our process group is the foreground group of our controlling
// terminal; false without a terminal or in the background.
bool inTerminalForeground() {
  const Handle terminal = posix::openAt(AT_FDCWD, "/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return terminal.valid() && ::tcgetpgrp(terminal.get()) == ::getpgrp();
}

// ---- Ending an interrupted child (async-signal-safe calls only) ----

constexpr long graceMilliseconds = 2000;
// After the forced end: how long killed members of the child's group may
// take to be gone.
constexpr long settleMilliseconds = 500;
constexpr long pollMilliseconds = 10;

long monotonicMilliseconds() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// True once the child is reaped, its own group (when it has one) is empty
// and, for a subreaper, no child at all is left; reaps what has ended.
bool treeEnded(pid_t child, bool ownGroup, bool& reaped) noexcept {
  bool noChildren = true;
  if (reapingStragglers) {
    noChildren = reapEnded(child, reaped);
  } else if (!reaped) {
    int status = 0;
    const pid_t done = ::waitpid(child, &status, WNOHANG);
    reaped = done == child || (done < 0 && errno != EINTR);
  }
  return reaped && noChildren && (!ownGroup || (::kill(-child, 0) != 0 && errno == ESRCH));
}

// Polls until the tree has ended or until `deadline`; whether it ended.
// With `force`, every child found meanwhile is killed (a straggler made
// our child by its parent's end).
bool awaitEnd(pid_t child, bool ownGroup, bool& reaped, long deadline, bool force) noexcept {
  while (true) {
    if (treeEnded(child, ownGroup, reaped))
      return true;
    if (force)
      (void)forEachChild([](pid_t pid) { ::kill(pid, SIGKILL); });
    if (monotonicMilliseconds() >= deadline)
      return false;
    timespec pause{0, pollMilliseconds * 1000000};
    ::nanosleep(&pause, nullptr);
  }
}

// Waits for the child as the limits ask, then ends what its tree left
// behind; errno is the wait's.
int awaitChild(pid_t child, bool ownGroup, const SpawnLimits& limits, bool& stoppedForSpace) {
  const int status = limits.watchSpaceOf.empty() ? waitForChild(child, ownGroup)
                                                 : waitWatchingSpace(child, ownGroup, limits.watchSpaceOf.c_str(),
                                                                     limits.reserveBytes, stoppedForSpace);
  const int waitError = errno;
  endStragglers();
  errno = waitError;
  return status;
}

} // namespace

SpawnResult spawnAndWait(const std::string& program, const std::vector<std::string>& args, const SpawnLimits& limits) {
  std::optional<std::string> path =
      program.find('/') != std::string::npos ? std::optional(program) : searchPath(program);
  if (!path)
    return {-1, mapErrorCode(ENOENT)};

  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (!limits.environment.empty())
    envp = childEnvironment(limits.environment);
  char* const* const childEnvironmentEntries = envp.empty() ? environ : envp.data();

  const bool hasOwnGroup = !inTerminalForeground();
  allowWaitingForChildren();
  const Handle nullDevice =
      limits.discardErrors ? posix::openAt(AT_FDCWD, "/dev/null", O_WRONLY | O_NOCTTY | O_CLOEXEC) : Handle();
#if defined(__linux__)
  const std::optional<confinement::Ruleset> ruleset =
      limits.confine ? std::optional<confinement::Ruleset>(std::in_place, limits.writable) : std::nullopt;
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0)
    return {-1, mapErrorCode(errno)};
  const Handle reportRead(report[0]);
  Handle reportWrite(report[1]);
  ChildPlan plan{.path = path->c_str(),
                 .argv = argv.data(),
                 .envp = childEnvironmentEntries,
                 .reportFd = reportWrite.get(),
                 .rulesetFd = ruleset ? ruleset->descriptor() : -1,
                 .errorFd = nullDevice.valid() ? nullDevice.get() : -1,
                 .ownGroup = hasOwnGroup,
                 .parent = ::getpid()};
  ChildSetting setting;
  planNamespaces(plan, setting, limits);
  flushStreams();
  pid_t child = 0;
  {
    const InterruptBlock block(true);
    child = startChild(plan);
    const int startError = errno;
    reportWrite.reset();
    if (child < 0)
      return {-1, mapErrorCode(startError)};
    // The child makes the group itself; this makes sure it exists before
    // anyone signals it, and fails harmlessly once the child has exec'd.
    if (hasOwnGroup)
      ::setpgid(child, child);
    runningChildHasOwnGroup = hasOwnGroup ? 1 : 0;
    runningChild = static_cast<std::sig_atomic_t>(child);
  }
  bool stoppedForSpace = false;
  const int status = awaitChild(child, hasOwnGroup, limits, stoppedForSpace);
  const int waitError = errno;
  // The pipe's end in the child closed at its exec or its end; what it holds
  // is the error of an exec that failed.
  int execError = 0;
  ssize_t got = 0;
  while ((got = ::read(reportRead.get(), &execError, sizeof execError)) < 0 && errno == EINTR) {
  }
  if (got == sizeof execError && execError != 0)
    return {-1, mapErrorCode(execError)};
  return {status, status < 0 ? mapErrorCode(waitError) : 0, stoppedForSpace};
#else
  static const SpawnAttributes sharedGroup(false);
  static const SpawnAttributes ownGroup(true);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  if (nullDevice.valid())
    ::posix_spawn_file_actions_adddup2(&actions, nullDevice.get(), STDERR_FILENO);
  flushStreams();
  pid_t child = 0;
  {
    const InterruptBlock block;
    const int error = ::posix_spawn(&child, path->c_str(), &actions, (hasOwnGroup ? ownGroup : sharedGroup).get(),
                                    argv.data(), childEnvironmentEntries);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
      return {-1, mapErrorCode(error)};
    // Where posix_spawn returns before the child has run, this makes sure the
    // group exists before anyone signals it; otherwise it fails harmlessly.
    if (hasOwnGroup)
      ::setpgid(child, child);
    runningChildHasOwnGroup = hasOwnGroup ? 1 : 0;
    runningChild = static_cast<std::sig_atomic_t>(child);
  }
  bool stoppedForSpace = false;
  const int status = awaitChild(child, hasOwnGroup, limits, stoppedForSpace);
  return {status, status < 0 ? mapErrorCode(errno) : 0, stoppedForSpace};
#endif
}

#if defined(__linux__)
namespace {

// Which of the namespace layers this kernel gives a confined child: tried
// once, with the flags and the view a child that changes files gets.
struct NamespaceLayers {
  bool readOnlyView = false;
  bool pidNamespace = false;
};

NamespaceLayers namespaceLayers() {
  static const NamespaceLayers layers = [] {
    NamespaceLayers found;
    const bool root = ::geteuid() == 0;
    if (underValgrind())
      return found;
    if (root)
      found.readOnlyView = readOnlyViews().viewFor({}) >= 0;
    if (!sharesMemoryUntilExec)
      return found;
    const OwnIdMaps ids;
    ChildPlan plan{nullptr, nullptr, nullptr, -1, -1, -1, false, 0};
    plan.namespaces = CLONE_NEWPID | CLONE_NEWNS;
    if (!root)
      ids.giveTo(plan);
    char* const stack = childStackTop();
    if (stack == nullptr)
      return found;
    const InterruptBlock block(true);
    const pid_t child = ::clone(probeNamespaces, stack, CLONE_VM | CLONE_VFORK | SIGCHLD | plan.namespaces, &plan);
    int status = 0;
    if (child > 0) {
      while (::waitpid(child, &status, __WALL) < 0 && errno == EINTR) {
      }
      found.pidNamespace = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      found.readOnlyView = found.readOnlyView || found.pidNamespace;
    }
    return found;
  }();
  return layers;
}

} // namespace

std::string confinementState() {
  std::string state = confinement::state();
  const NamespaceLayers layers = namespaceLayers();
  std::string more;
  // As root every confined child gets the view; otherwise only one that has
  // namespaces of its own.
  if (layers.readOnlyView)
    more += ::geteuid() == 0 ? ", read-only mounts" : ", read-only mounts for a child that changes files";
  if (layers.pidNamespace)
    more += ", a PID namespace for a child that changes files";
  if (more.empty() || state.starts_with("not available"))
    return state;
  return state + more;
}
#else
std::string confinementState() { return confinement::state(); }
#endif

void interruptRunningChild(int signal) noexcept {
  const auto child = static_cast<pid_t>(runningChild);
  if (child <= 0 && !reapingStragglers)
    return;
  const bool ownGroup = child > 0 && runningChildHasOwnGroup != 0;
  const int savedErrno = errno;
  // The archivers get the signal we got; a quit becomes a termination
  // request, since their core dumps are nobody's concern.
  const int passed = signal == SIGQUIT ? SIGTERM : signal;
  // What the tree left behind gets it too, the child itself only once.
  const auto tell = [passed, child](pid_t pid) {
    if (pid == child)
      return;
    ::kill(pid, passed);
    ::kill(pid, SIGCONT);
  };
  if (child > 0) {
    signalChild(child, ownGroup, passed);
    // A stopped member would hold the signal pending until it runs again.
    signalChild(child, ownGroup, SIGCONT);
  }
  if (reapingStragglers)
    (void)forEachChild(tell);
  bool reaped = child <= 0;
  if (!awaitEnd(child, ownGroup, reaped, monotonicMilliseconds() + graceMilliseconds, false)) {
    if (child > 0)
      signalChild(child, ownGroup, SIGKILL);
    (void)awaitEnd(child, ownGroup, reaped, monotonicMilliseconds() + settleMilliseconds, true);
    while (!reaped) {
      int status = 0;
      const pid_t done = ::waitpid(child, &status, 0);
      reaped = done == child || (done < 0 && errno != EINTR);
    }
  }
  endStragglers();
  runningChild = 0;
  runningChildHasOwnGroup = 0;
  errno = savedErrno;
}

} // namespace varnox::platform
