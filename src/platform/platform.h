// SPDX-License-Identifier: MIT
// The one interface between Varnox and the operating system. Everything that
// touches files, directories, the environment, child processes, signals or the
// console goes through here; posix.cpp (later win32.cpp) implements it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/handle.h"

namespace varnox::platform {

// ---- Console -------------------------------------------------------------

// Writes to the standard error or output stream. Failures are ignored.
void writeError(std::string_view text);
void writeOutput(std::string_view text);
// Flushes both standard streams (before a child starts, so output keeps its order).
void flushStreams();
// Async-signal-safe write of raw bytes to the standard error stream.
void writeErrorRaw(const char* text, std::size_t length) noexcept;
// Ends the process at once, without unwinding or flushing (async-signal-safe).
[[noreturn]] void terminateNow(int status) noexcept;
// Installs a handler for the signals that end a run: the interrupt (SIGINT),
// and on POSIX also SIGTERM, SIGHUP and SIGQUIT; a hangup or quit that was
// ignored when the program started (nohup, a shell's background job) stays
// ignored. The handler gets the signal's number.
void installInterruptHandler(void (*handler)(int));
// True for the interrupt signal (the terminal's Ctrl-C), false for the other
// signals the handler gets.
[[nodiscard]] bool isInterruptSignal(int signal) noexcept;
// Prepares the process for its run, once at the start: the soft limit of open
// descriptors is raised to the hard one (up to a million), and on Linux the
// process becomes the subreaper of what it starts, so that whatever an
// archiver leaves running is ended and reaped when the archiver has ended.
void prepareProcess();

// ---- Paths and environment -------------------------------------------------

// True for a directory separator of this platform.
[[nodiscard]] bool isSeparator(char c);
// True when the path names a root directory ("/" on POSIX).
[[nodiscard]] bool isRootDirectory(std::string_view path);
// Where the file-name part of a path begins (after its last separator).
[[nodiscard]] std::size_t fileNameStart(std::string_view path);
// The path without one trailing separator, unless that names a root.
[[nodiscard]] std::string withoutTrailingSeparator(std::string_view path);
// The directory part of a path: all before its file name, without the
// separator unless that names a root; empty for a bare name.
[[nodiscard]] inline std::string directoryPart(std::string_view path) {
  return withoutTrailingSeparator(path.substr(0, fileNameStart(path)));
}
// The path of the running executable, or `fallback` when it cannot be found.
[[nodiscard]] std::string executablePath(std::string_view fallback);
// The value of an environment variable, absent when it is not set.
[[nodiscard]] std::optional<std::string> environment(const char* name);
// The current directory, absent when it cannot be determined.
[[nodiscard]] std::optional<std::string> currentDirectory();
// Changes the current directory; returns 0 or the error code of the failure.
[[nodiscard]] int changeDirectory(const std::string& path);

// Joins a name to a directory with the platform's separator (none is added
// after a directory that ends in one).
[[nodiscard]] std::string joinPath(std::string directory, std::string_view name);
// Joins a relative path to the current directory (on Windows, of the drive it
// names) and resolves "." and ".." as text.
[[nodiscard]] std::string absolutePath(std::string_view path);
// True for a path that does not depend on the current directory: beginning
// with "/" on POSIX; on Windows with "\" or "/" (a root, or a UNC root), or
// with "X:\" or "X:/" (a drive's root).
[[nodiscard]] bool isAbsolutePath(std::string_view path);
// True when a wildcard must never find the entry at `path` although its name
// matches: an entry with the hidden or system attribute on Windows. On POSIX
// always false: there matchesWildcard itself keeps dot files out.
[[nodiscard]] bool hiddenFromWildcards(const std::string& path);

// The program's arguments as UTF-8, converted once at the start: on POSIX
// argv as it is; on Windows the wide command line, since argv holds the ANSI
// code page's version of it.
[[nodiscard]] std::vector<std::string> programArguments(int argc, const char* const* argv);

// Maps a system error number onto the program's table of error texts.
[[nodiscard]] int mapErrorCode(int systemError);

// ---- Files and directories -------------------------------------------------

enum class FileKind { Missing, Regular, Directory, Other };

// The kind of file a path names, following symbolic links.
[[nodiscard]] FileKind fileKind(const std::string& path);
// Creates one directory level; returns 0 or the mapped error code.
[[nodiscard]] int makeDirectory(const std::string& path);
// Removes an empty directory; returns true on success.
bool removeDirectory(const std::string& path);
// The names in a directory (without "." and ".."), absent when it cannot be read.
[[nodiscard]] std::optional<std::vector<std::string>> listDirectory(const std::string& path);

// True when `name` matches the wildcard `pattern` as a POSIX shell matches
// it; a leading dot must be matched explicitly.
[[nodiscard]] bool matchesWildcard(std::string_view pattern, std::string_view name);

// Reads a whole file, or a pipe to its end, into memory. Absent when it cannot
// be opened or is a directory or a device.
[[nodiscard]] std::optional<std::string> readFile(const std::string& path);

// A file opened read-only for positioned reads.
class FileReader {
public:
  // Opens a file that is not a directory; absent when that fails. Only a
  // regular file has readable contents: others (a FIFO, a device) read as
  // empty, so nothing ever blocks or reads without end.
  [[nodiscard]] static std::optional<FileReader> open(const std::string& path);

  [[nodiscard]] std::int64_t size() const { return size_; }
  // Reads up to buffer.size() bytes at `offset`; returns how many were read.
  [[nodiscard]] std::size_t readAt(std::int64_t offset, std::span<std::byte> buffer) const;

private:
  FileReader(Handle file, std::int64_t size) : file_(std::move(file)), size_(size) {}
  Handle file_;
  std::int64_t size_ = 0;
};

// ---- Drives ----------------------------------------------------------------

// The current directory of drive `number` (1 for A), without drive and leading
// separator; absent when the drive does not exist (always, on POSIX).
[[nodiscard]] std::optional<std::string> driveDirectory(int number);
// Makes `entry` (drive letter, colon, separator, directory) the current
// directory of its drive without changing the current drive. False when there
// is no such drive (always, on POSIX: nothing is changed).
bool restoreDriveDirectory(std::string_view entry);

// ---- Child processes -------------------------------------------------------

struct SpawnResult {
  // Exit code 0..255, 128 + N for a child ended by signal N, or -1 when the
  // child could not be started.
  int status = -1;
  // The mapped error code when the child could not be started.
  int errorCode = 0;
  // True when the child's tree was ended because the watched file system's
  // free space fell below the reserve (SpawnLimits::watchSpaceOf).
  bool stoppedForSpace = false;
};

// What a child may change, and what it gets besides our environment.
struct SpawnLimits {
  // With `confine`, on a kernel that offers Landlock, the child and all it
  // starts may create, write, truncate, rename and remove only beneath the
  // `writable` directories (absolute paths), and write to /dev/null, /dev/tty
  // and the terminal of the standard streams; reading and running programs
  // stay allowed everywhere. The child runs with no new privileges then.
  // Without Landlock it runs unconfined; confinementState() tells which.
  bool confine = false;
  std::vector<std::string> writable;
  // "NAME=value" entries that replace or add the variable of their name in
  // the child's environment only.
  std::vector<std::string> environment;
  // The child's standard error goes to the null device: for a command whose
  // complaints are not the user's concern, such as a quicker first attempt.
  bool discardErrors = false;
  // When not empty, an absolute directory whose file system is watched while
  // the child runs: once the space free to us there falls below
  // `reserveBytes`, the child's whole process tree is ended and the result
  // says stoppedForSpace.
  std::string watchSpaceOf;
  std::uint64_t reserveBytes = 0;
};

// Starts `program` with the argument vector `args` (args[0] included) and the
// program's own environment and streams, and waits for it. A name holding a
// separator is used as a path; a bare name is searched in PATH only.
// The child starts with every signal at its default action and none blocked.
// While the program is in the foreground of its terminal the child shares its
// process group, so the terminal's Ctrl-C and input reach the child too;
// otherwise the child leads a process group of its own, which
// interruptRunningChild can signal without touching whoever started us.
// Once the child has ended, what is left of its tree is ended too: the rest
// of its own group, and after prepareProcess every process that became our
// child when its parent ended (a background job, a daemon that left the
// session); all are reaped before this returns. With limits.watchSpaceOf
// the wait looks at the free space every few milliseconds; without it the
// wait blocks as a plain wait does.
// One child at a time: not for use from several threads at once.
[[nodiscard]] SpawnResult spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                                       const SpawnLimits& limits = {});

// ---- The shell ---------------------------------------------------------------

// One piece of a line for the shell: text from the configuration, taken as
// written, or a value from the command line or the file system, which must
// reach the shell's child as it is.
struct ShellPiece {
  bool isValue = false;
  std::string_view text;
};

// A line for the platform's shell.
struct ShellLine {
  // The text as written, every value quoted for where it stands.
  std::string text;
  // Empty, or the first value that cannot be made safe for this shell (for
  // cmd one holding '"', '%', a carriage return or a line feed): then the
  // line must not run.
  std::string refusedValue;
};
[[nodiscard]] ShellLine shellLine(std::span<const ShellPiece> pieces);
// Quotes one value as a word of its own for the shell.
[[nodiscard]] std::string shellQuote(std::string_view value);
// True for a character that opens or closes a quoted part of a shell line:
// '"' and '\'' for /bin/sh, '"' alone for cmd.
[[nodiscard]] bool isShellQuote(char c);
// The shell that runs a line which redirects: /bin/sh, or on Windows
// %COMSPEC% (else cmd.exe).
[[nodiscard]] std::string shellProgram();
// Runs `line` (from shellLine) through shellProgram() and waits, as
// spawnAndWait does.
[[nodiscard]] SpawnResult spawnShellAndWait(const std::string& line, const SpawnLimits& limits = {});

// Whether spawnAndWait can confine a child: "Landlock ABI N", or
// "not available: " and the reason.
[[nodiscard]] std::string confinementState();

// A new directory for the children's temporary files, mode 0700, named
// varnox-XXXXXX in $TMPDIR (when that is an absolute path) or else /tmp. On
// POSIX it is locked (flock on `lock`, held as long as the object is): a
// directory of that name without the lock was left by a run that died.
struct TemporaryDirectory {
  // The new directory, or the directory it was to be made in.
  std::string path;
  // 0, or the mapped error code when nothing was made.
  int error = 0;
  // The directory, open and locked while it is in use.
  Handle lock{};
  // How many abandoned directories were removed first.
  std::size_t abandonedRemoved = 0;
};
// With `removeAbandonedFirst`, first removes the directories of that name in
// the same place that belong to the same user, have mode 0700 and are not
// locked, with all they hold, by descriptor and never following a link (on
// Windows nothing is removed).
[[nodiscard]] TemporaryDirectory makeTemporaryDirectory(bool removeAbandonedFirst = false);

// For the interrupt handler (async-signal-safe): sends `signal` (SIGQUIT as
// SIGTERM) to the child spawnAndWait is waiting for (to its whole process
// group when it has one of its own) and to what its tree left behind, waits
// up to two seconds for all of it to end (no longer than it takes), then
// kills what is left and reaps it. Returns at once when nothing runs.
void interruptRunningChild(int signal) noexcept;

} // namespace varnox::platform
