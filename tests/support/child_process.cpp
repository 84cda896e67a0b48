// SPDX-License-Identifier: MIT
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

// Starts a program in a forked child with its three standard streams on pipes, then collects what
// it writes and how it ended. The constructor builds its strings and pointers before fork(), and a
// fourth, close-on-exec pipe tells it whether execve() worked. finish() hands the pid and the
// parent's pipe ends to a Collector, whose loop feeds stdin, reads both outputs, sends the planned
// signal and watches the deadline. A positive pid_ means there is a child to signal or reap; -1 in
// fds_ marks a closed end.
extern char** environ;

namespace varnox::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the child reports through the exec pipe when it cannot start.
struct StartFailure {
  int chdirFailed;
  int error;
};

// Applies the changes in order, so the last one for a name wins: A=1 then A=2 leaves a single A=2,
// and A=1 then nullopt leaves no A.
std::vector<std::string> childEnvironment(const EnvChanges& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry)
    entries.emplace_back(*entry);
  for (const auto& [name, value] : changes) {
    // The '=' must follow the name directly: PATH drops PATH=/bin but keeps PATHS=x.
    std::erase_if(entries, [&name](const std::string& entry) {
      return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
    });
    if (value)
      entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers refer into `texts`, which must outlive them unchanged; execve() finds the end by
// the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts)
    result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

void closeFd(int& fd) {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// Both ends close with the object unless taken (set to -1) before.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    closeFd(read);
    closeFd(write);
  }
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw std::system_error(errno, std::generic_category(), "pipe2");
    read = aboveStandardStreams(fds[0]);
    write = aboveStandardStreams(fds[1]);
  }

  // A test run with a standard stream closed hands out 0..2 for pipes;
  // those would be overwritten while the child sets up its streams.
  static int aboveStandardStreams(int fd) {
    if (fd > STDERR_FILENO)
      return fd;
    // With stdin closed, pipe2() may hand out 0, which moves to 3 or above. The copy needs its own
    // close-on-exec flag, or the report pipe would survive exec and startFailure() would wait for
    // as long as the child ran.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    if (moved < 0)
      throw std::system_error(errno, std::generic_category(), "fcntl");
    return moved;
  }
};

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void execChild(const Pipe& in, const Pipe& out, const Pipe& err, const Pipe& report, const char* cwd,
                            const char* program, char* const* argv, char* const* envp) {
  ::setpgid(0, 0);
  ::dup2(in.read, STDIN_FILENO);
  ::dup2(out.write, STDOUT_FILENO);
  ::dup2(err.write, STDERR_FILENO);
  // Ignored signals and the signal mask survive exec, so both are reset.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    ::sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Starts as a chdir failure and becomes an exec failure once the directory is entered. execve()
  // returns only on failure, so errno belongs to whichever call failed: a missing cwd sends {1,
  // ENOENT}.
  StartFailure failure{1, 0};
  if (*cwd == '\0' || ::chdir(cwd) == 0) {
    failure.chdirFailed = 0;
    ::execve(program, argv, envp);
  }
  failure.error = errno;
  [[maybe_unused]] auto ignored = ::write(report.write, &failure, sizeof failure);
  ::_exit(127);
}

// Reaps the child, after which the system may reuse `pid`. An end by SIGKILL (9) gives 137, an
// exit with 3 gives 3.
int waitStatus(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Blocks SIGPIPE while stdin is fed, so a child that closes its stdin early
// gives EPIPE instead of ending the test; a SIGPIPE raised meanwhile is taken.
class SigpipeBlock {
public:
  SigpipeBlock() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    ::sigpending(&pending);
    timespec now{};
    // Taken before the old mask returns, or the pending signal would be delivered then. If the
    // caller already had SIGPIPE blocked, it stays pending. The zero timeout keeps sigtimedwait()
    // from waiting.
    if (!sigismember(&previous_, SIGPIPE) && sigismember(&pending, SIGPIPE))
      ::sigtimedwait(&pipeSet_, nullptr, &now);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
  sigset_t pipeSet_{};
  sigset_t previous_{};
};

// Reads what is there; closes `fd` at end of stream.
void drain(int& fd, std::string& into) {
  char buffer[65536];
  ssize_t count = ::read(fd, buffer, sizeof buffer);
  // EAGAIN and EINTR leave the stream open for the next poll; another error closes it just as end
  // of stream does.
  if (count > 0)
    into.append(buffer, static_cast<size_t>(count));
  else if (count == 0 || (errno != EAGAIN && errno != EINTR))
    closeFd(fd);
}

// Writes what the pipe takes now and remembers the position: if 65536 of 100000 bytes fit, the
// next call starts at 65536. Closing after the last byte gives the child its end of input.
void feed(int& fd, std::string_view text, size_t& written) {
  ssize_t count = ::write(fd, text.data() + written, text.size() - written);
  if (count > 0)
    written += static_cast<size_t>(count);
  else if (errno != EAGAIN && errno != EINTR)
    closeFd(fd); // the child closed its stdin: it wants no more
  if (written == text.size())
    closeFd(fd);
}

// Reads the exec pipe, which closes without data once exec succeeded.
std::optional<std::string> startFailure(int reportFd) {
  StartFailure failure{};
  ssize_t count = 0;
  // Blocks until the child has executed the program or failed. The record is smaller than
  // PIPE_BUF, so it arrives whole; a count of 0 means exec succeeded.
  while ((count = ::read(reportFd, &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  if (count != static_cast<ssize_t>(sizeof failure))
    return std::nullopt;
  return std::string(failure.chdirFailed ? "cannot change into the directory: " : "cannot execute: ") +
         std::strerror(failure.error);
}

void sendTo(pid_t pid, int signal, bool toGroup) {
  if ((toGroup ? ::killpg(pid, signal) : ::kill(pid, signal)) != 0)
    ADD_FAILURE() << "cannot send signal " << signal << " to child " << pid << ": " << std::strerror(errno);
}

// Moves stdin and both output streams at once until the outputs close and
// the child has ended, sending the planned signal and enforcing the timeout.
class Collector {
public:
  Collector(pid_t pid, int* fds, const ChildOptions& options, Clock::time_point started)
      : pid_(pid), fds_(fds), options_(options), deadline_(started + options.timeout), started_(started) {}

  ChildResult run() {
    if (options_.stdinText.empty())
      closeFd(fds_[0]);
    SigpipeBlock sigpipeBlock;
    while (!ended_) {
      auto now = Clock::now();
      if (now >= deadline_)
        return killed();
      applySignalPlan(now);
      step(nextWait(now));
    }
    // Without this, a test of signal handling could pass although its signal was never sent.
    if (options_.signalAfter && !signalSent_)
      ADD_FAILURE() << "child ended before signal " << options_.signalAfter->signal << " was sent";
    return result_;
  }

private:
  bool streamsOpen() const { return fds_[0] >= 0 || fds_[1] >= 0 || fds_[2] >= 0; }

  // The child is reaped only after all three streams are closed, so until then its pid cannot be
  // reused. A grandchild that holds an output open keeps the loop polling until the deadline.
  void step(milliseconds wait) {
    if (streamsOpen()) {
      pollStreams(wait);
      return;
    }
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ended_ = true;
      result_.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    } else {
      std::this_thread::sleep_for(std::min(wait, milliseconds(2)));
    }
  }

  void pollStreams(milliseconds wait) {
    // poll() skips negative descriptors, so closed streams need no special case. A hangup or error
    // also sets revents, and the read or write that follows deals with it.
    pollfd polls[3] = {{fds_[0], POLLOUT, 0}, {fds_[1], POLLIN, 0}, {fds_[2], POLLIN, 0}};
    if (::poll(polls, 3, static_cast<int>(wait.count())) <= 0)
      return;
    if (polls[0].revents != 0)
      feed(fds_[0], options_.stdinText, written_);
    if (polls[1].revents != 0)
      drain(fds_[1], result_.out);
    if (polls[2].revents != 0)
      drain(fds_[2], result_.err);
  }

  // Rounded up because poll() takes whole milliseconds: 0.4 ms left would become 0 and the loop
  // would spin. An awaited file is looked for at least about every 5 ms.
  milliseconds nextWait(Clock::time_point now) const {
    auto wait = std::chrono::ceil<milliseconds>(deadline_ - now);
    if (options_.signalAfter && !signalSent_) {
      auto fireAt = signalTime();
      wait = std::min(wait, fireAt ? std::chrono::ceil<milliseconds>(*fireAt - now) : milliseconds(5));
    }
    return std::max(wait, milliseconds(0));
  }

  // Has no value until the awaited file is seen. With `after` 100 ms and a file noticed 40 ms from
  // the start, the signal is due at 140 ms.
  std::optional<Clock::time_point> signalTime() const {
    const auto& plan = *options_.signalAfter;
    if (plan.whenExists.empty())
      return started_ + plan.after;
    return fileSeen_ ? std::optional(*fileSeen_ + plan.after) : std::nullopt;
  }

  void applySignalPlan(Clock::time_point now) {
    if (!options_.signalAfter || signalSent_)
      return;
    const auto& plan = *options_.signalAfter;
    // Once it holds something: the probe writes its pid there, and a file
    // opened beforehand to be inherited by a confined child counts only then.
    std::error_code ignored;
    // On error file_size() returns the largest uintmax_t, also above 0, so the error code is what
    // rules out a file that does not exist yet.
    if (!plan.whenExists.empty() && !fileSeen_ && std::filesystem::file_size(plan.whenExists, ignored) > 0 && !ignored)
      fileSeen_ = now;
    auto fireAt = signalTime();
    if (fireAt && now >= *fireAt) {
      sendTo(pid_, plan.signal, plan.toGroup);
      // Set even when sending failed, so the failure is reported once and not in each round.
      signalSent_ = true;
    }
  }

  // Kills the whole group, so no grandchild keeps the streams open.
  ChildResult killed() {
    ::killpg(pid_, SIGKILL);
    ADD_FAILURE() << "child " << pid_ << " did not finish within " << options_.timeout.count() << " ms and was killed";
    for (int i = 0; i < 3; ++i)
      closeFd(fds_[i]);
    result_.status = waitStatus(pid_);
    return result_;
  }

  pid_t pid_;
  // Points to the array in ChildProcess, so an end closed here reads -1 there and is not closed
  // twice.
  int* fds_;
  const ChildOptions& options_;
  Clock::time_point deadline_;
  Clock::time_point started_;
  std::optional<Clock::time_point> fileSeen_;
  bool signalSent_ = false;
  bool ended_ = false;
  size_t written_ = 0;
  ChildResult result_;
};

} // namespace

// The clock starts before the fork, so the timeout includes start-up. Another thread may hold the
// heap lock at fork(), so the child must not allocate and gets its words, pointers and paths
// ready-made.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& program,
                           ChildOptions options)
    : options_(std::move(options)), started_(Clock::now()) {
  std::vector<std::string> args = argv;
  std::vector<std::string> env = childEnvironment(options_.envChanges);
  std::vector<char*> argPointers = pointers(args);
  std::vector<char*> envPointers = pointers(env);
  // The child changes directory before exec, so a relative program path
  // is made absolute here.
  std::string programPath = std::filesystem::absolute(program).string();
  std::string cwd = options_.cwd.string();
  // Ends not taken below close when the constructor returns. If the parent kept out.write or
  // err.write, drain() would never see end of stream.
  Pipe in, out, err, report;
  pid_ = ::fork();
  if (pid_ == 0)
    execChild(in, out, err, report, cwd.c_str(), programPath.c_str(), argPointers.data(), envPointers.data());
  int forkError = errno;
  fds_[0] = std::exchange(in.write, -1);
  fds_[1] = std::exchange(out.read, -1);
  fds_[2] = std::exchange(err.read, -1);
  // Affects the parent's ends alone; the child's ends are separate open files and still block.
  for (int fd : fds_)
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
  closeFd(report.write); // so the report pipe ends once exec succeeded
  if (pid_ < 0)
    ADD_FAILURE() << "cannot fork for " << programPath << ": " << std::strerror(forkError);
  else
    reportStart(report.read, programPath);
}

// A child that failed to start is reaped here and pid_ becomes -1, so finish() returns status -1
// and the destructor has nothing to kill.
void ChildProcess::reportStart(int reportFd, const std::string& programPath) {
  ::setpgid(pid_, pid_); // the child does it too; this closes the race
  if (auto failure = startFailure(reportFd)) {
    ADD_FAILURE() << programPath << ": " << *failure;
    waitStatus(pid_);
    pid_ = -1;
  }
}

// Kills before waiting, or a child that still runs would hold up the test.
ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::killpg(pid_, SIGKILL);
    waitStatus(pid_);
  }
  for (int& fd : fds_)
    closeFd(fd);
}

void ChildProcess::sendSignal(int signal, bool toGroup) const {
  if (pid_ > 0)
    sendTo(pid_, signal, toGroup);
}

ChildResult ChildProcess::finish() {
  if (pid_ <= 0)
    return {};
  ChildResult result = Collector(pid_, fds_, options_, started_).run();
  // Reaped by now, so the destructor and sendSignal() must not use this number again.
  pid_ = -1;
  for (int& fd : fds_)
    closeFd(fd);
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
  auto deadline = Clock::now() + timeout;
  // Looks before checking the clock, so a file already there gives true even with a timeout of 0.
  // Existence is enough here, while a signal plan waits for content.
  while (!std::filesystem::exists(path)) {
    if (Clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return true;
}

} // namespace varnox::test
