// SPDX-License-Identifier: MIT
// varnox_probe: a stand-in child program for tests. It depends on nothing of
// the project, so it can stand in for any archiver. In this order it:
//   ignores the interrupt signal (SIGINT) when PROBE_IGNORE_INT is set;
//   appends its process id and a line feed to PROBE_STARTED (a path, created
//   when missing) as soon as it runs, so probes sharing it list every pid;
//   creates the PROBE_CREATE entries ("a|dir/|sub/b"; a file holds its path),
//   then the PROBE_TMP_CREATE entries beneath $TMPDIR, alike;
//   writes PROBE_STDOUT and PROBE_STDERR (texts) to its streams;
//   sleeps PROBE_SLEEP_MS;
//   appends its record to PROBE_LOG: arguments, directory, the variables
//   named in PROBE_ENV ("A,B") and, with PROBE_LIST set, a listing;
//   raises signal PROBE_SIGNAL, or else exits with PROBE_EXIT (default 0).
// PROBE_STARTED and PROBE_LOG may also be "fd:N": descriptor N, inherited
// open for appending, which a probe confined away from the log's directory
// can still write to.
// Its own failures (bad setting, unwritable log) exit with 125 and a line
// on stderr.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int FAILURE_STATUS = 125;

void fail(std::string_view what) {
  std::string line = "varnox_probe: ";
  line.append(what).append("\n");
  [[maybe_unused]] auto ignored = ::write(STDERR_FILENO, line.data(), line.size());
  std::_Exit(FAILURE_STATUS);
}

std::string escape(std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (byte <= 0x20 || byte >= 0x7f) {
      out += "\\x";
      out += HEX[byte >> 4];
      out += HEX[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find(separator, start), text.size());
    if (end > start)
      parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

long numberFrom(const char* name, long fallback) {
  auto text = environment(name);
  if (!text)
    return fallback;
  char* end = nullptr;
  long value = std::strtol(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0')
    fail(std::string(name) + " is not a number: " + *text);
  return value;
}

void ignoreInterrupt() {
  if (environment("PROBE_IGNORE_INT"))
    ::signal(SIGINT, SIG_IGN);
}

// Opens a PROBE_STARTED or PROBE_LOG target for appending: a path (created
// when missing), or the inherited descriptor of "fd:N"; -1 when neither.
int openForAppending(const std::string& target, bool& owned) {
  owned = !target.starts_with("fd:");
  if (owned)
    return ::open(target.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  char* end = nullptr;
  const long descriptor = std::strtol(target.c_str() + 3, &end, 10);
  return target.size() > 3 && *end == '\0' && descriptor >= 0 ? static_cast<int>(descriptor) : -1;
}

// One write with O_APPEND keeps each line whole when several probes share
// the file.
void markStarted() {
  auto path = environment("PROBE_STARTED");
  if (!path)
    return;
  bool owned = true;
  int fd = openForAppending(*path, owned);
  if (fd < 0)
    fail("cannot create " + *path);
  const std::string line = std::to_string(::getpid()) + "\n";
  if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
    fail("cannot write " + *path);
  if (owned)
    ::close(fd);
}

// Creates `entry` relative to `base`: a directory when it ends in '/',
// otherwise a file holding the entry as given.
void createEntry(const fs::path& base, const std::string& entry) {
  if (fs::path(entry).is_absolute())
    fail("PROBE_CREATE takes relative paths only: " + entry);
  const fs::path path = base / entry;
  bool isDirectory = entry.back() == '/';
  fs::path directory = isDirectory ? path : path.parent_path();
  std::error_code error;
  if (!directory.empty())
    fs::create_directories(directory, error);
  if (error)
    fail("cannot create directory for " + entry + ": " + error.message());
  if (isDirectory)
    return;
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file)
    fail("cannot create file " + entry + ": " + std::strerror(errno));
  if (std::fputs(entry.c_str(), file) < 0 || std::fclose(file) != 0)
    fail("cannot write file " + entry);
}

void createEntries() {
  for (const auto& entry : split(environment("PROBE_CREATE").value_or(""), '|'))
    createEntry(".", entry);
  const std::string temporary = environment("TMPDIR").value_or("/tmp");
  for (const auto& entry : split(environment("PROBE_TMP_CREATE").value_or(""), '|'))
    createEntry(temporary, entry);
}

std::string listingEntry(const fs::directory_entry& entry) {
  std::string name = entry.path().lexically_relative(".").generic_string();
  if (entry.is_symlink())
    return name + " -> " + fs::read_symlink(entry.path()).string();
  return entry.is_directory() ? name + "/" : name;
}

std::vector<std::string> listing() {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator("."))
    entries.push_back(listingEntry(entry));
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string record(int argc, char** argv) {
  std::string text = "record\nargc " + std::to_string(argc) + "\n";
  for (int i = 0; i < argc; ++i)
    text += "arg " + escape(argv[i]) + "\n";
  std::error_code error;
  text += "cwd " + escape(fs::current_path(error).string()) + "\n";
  for (const auto& name : split(environment("PROBE_ENV").value_or(""), ',')) {
    auto value = environment(name.c_str());
    text += value ? "env " + escape(name) + " " + escape(*value) + "\n" : "unset " + escape(name) + "\n";
  }
  if (environment("PROBE_LIST"))
    for (const auto& entry : listing())
      text += "list " + escape(entry) + "\n";
  return text + "end\n";
}

// One write with O_APPEND keeps each record whole and in order, even when
// several probes share the log or a signal follows at once.
void writeRecord(int argc, char** argv) {
  auto path = environment("PROBE_LOG");
  if (!path)
    return;
  std::string text = record(argc, argv);
  bool owned = true;
  int fd = openForAppending(*path, owned);
  if (fd < 0)
    fail("cannot open " + *path);
  if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    fail("cannot write " + *path);
  if (owned)
    ::close(fd);
}

void writeStream(const char* name, int fd) {
  auto text = environment(name);
  if (text && ::write(fd, text->data(), text->size()) != static_cast<ssize_t>(text->size()))
    fail(std::string("cannot write ") + name);
}

[[noreturn]] void end() {
  long number = numberFrom("PROBE_SIGNAL", 0);
  if (number > 0) {
    int signal = static_cast<int>(number);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    fail("still alive after signal " + std::to_string(signal));
  }
  std::exit(static_cast<int>(numberFrom("PROBE_EXIT", 0)));
}

} // namespace

int main(int argc, char** argv) {
  try {
    ignoreInterrupt();
    markStarted();
    createEntries();
    writeStream("PROBE_STDOUT", STDOUT_FILENO);
    writeStream("PROBE_STDERR", STDERR_FILENO);
    std::this_thread::sleep_for(std::chrono::milliseconds(numberFrom("PROBE_SLEEP_MS", 0)));
    writeRecord(argc, argv);
  } catch (const std::exception& error) {
    fail(error.what());
  }
  end();
}
