// SPDX-License-Identifier: MIT
// varnox_probe for Windows: the same stand-in child as probe.cpp, with the
// same settings and the same record, for a system without signals. It takes
// its arguments from the wide command line, so the record shows each word
// exactly as CommandLineToArgvW gave it back, in UTF-8. PROBE_EXIT may be any
// 32-bit code (an NTSTATUS such as 3221225477 included); PROBE_SIGNAL and
// PROBE_IGNORE_INT have no meaning here and are refused.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Carries out one probe run as its environment variables direct. wmain sets the order: started
// mark, entries, stream texts, sleep, record, exit code; a run ended during the sleep therefore
// leaves its mark and files but no record. Strings are held as UTF-8, with widen and narrow
// converting at the wide system calls, and escape makes each value fit into one line of the
// record. Failed checks go to fail, which ends the process with this status and does not return,
// so the code after a check can rely on it.
constexpr int FAILURE_STATUS = 125;

// The first conversion call only measures, the second fills the buffer. As the length is passed
// explicitly, no terminator is counted or written. Empty text is handled before, because the
// system call treats a length of 0 as an error.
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

// The counterpart of narrow, with the same measure-then-fill steps and the same early return for
// empty text.
std::wstring widen(std::string_view text) {
  if (text.empty())
    return {};
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

void writeTo(DWORD stream, std::string_view text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

[[noreturn]] void fail(std::string_view what) {
  std::string line = "varnox_probe: ";
  line.append(what).append("\n");
  writeTo(STD_ERROR_HANDLE, line);
  ::ExitProcess(FAILURE_STATUS);
}

// Keeps the record's line format unambiguous: a raw space separates fields and a line feed ends a
// line, so both must be escaped within values. "a b" becomes "a\x20b", and a backslash is doubled
// so that it cannot be taken for the start of an escape. Bytes outside ASCII are escaped one by
// one; "é" in UTF-8 gives "\xc3\xa9".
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

// Drops empty parts, so callers may rely on every entry having at least one character. "a||b"
// gives "a" and "b": at start 2 the next separator is also at 2, so nothing is added.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= text.size()) {
    // Without a further separator find returns npos, which min cuts to the text's end; start then
    // passes the size and the loop stops.
    size_t end = std::min(text.find(separator, start), text.size());
    if (end > start)
      parts.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::optional<std::string> environment(const char* name) {
  const std::wstring wide = widen(name);
  // With no buffer the call returns the size needed including the terminator, so a variable set to
  // an empty text gives 1 and only a missing one gives 0.
  const DWORD length = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (length == 0)
    return std::nullopt;
  std::wstring value(length, L'\0');
  // On success the call returns the length without the terminator, so resize drops it: "ab" needs
  // 3 and ends up as 2.
  value.resize(::GetEnvironmentVariableW(wide.c_str(), value.data(), length));
  return narrow(value);
}

// Uses long long because long has 32 bits on Windows and could not hold exit codes above
// 2147483647. A variable that is set but empty is an error, not the fallback.
long long numberFrom(const char* name, long long fallback) {
  auto text = environment(name);
  if (!text)
    return fallback;
  char* end = nullptr;
  long long value = std::strtoll(text->c_str(), &end, 10);
  if (text->empty() || *end != '\0')
    fail(std::string(name) + " is not a number: " + *text);
  return value;
}

// One appending write keeps each record whole when several probes share a file.
void append(const std::string& path, std::string_view text) {
  // FILE_APPEND_DATA without general write access puts each write at the file's current end, and
  // the sharing flags let other probes hold the file open at the same time.
  const HANDLE file = ::CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    fail("cannot open " + path);
  DWORD written = 0;
  const bool ok =
      ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
  ::CloseHandle(file);
  if (!ok)
    fail("cannot write " + path);
}

// Expects a non-empty entry, as split delivers, because back() is undefined on an empty string.
// "sub/b" creates sub and then the file b; "dir/" creates only the directory.
void createEntry(const fs::path& base, const std::string& entry) {
  if (fs::path(entry).is_absolute())
    fail("PROBE_CREATE takes relative paths only: " + entry);
  const fs::path path = base / fs::path(widen(entry));
  const bool isDirectory = entry.back() == '/';
  const fs::path directory = isDirectory ? path : path.parent_path();
  std::error_code error;
  if (!directory.empty())
    fs::create_directories(directory, error);
  if (error)
    fail("cannot create directory for " + entry);
  if (isDirectory)
    return;
  std::ofstream file(path, std::ios::binary);
  file << entry;
  if (!file)
    fail("cannot write file " + entry);
}

std::string listingEntry(const fs::directory_entry& entry) {
  // Iterating "." yields paths that begin with it; taking them relative to "." turns ".\sub\b"
  // into "sub/b".
  std::string name = narrow(entry.path().lexically_relative(".").generic_wstring());
  return entry.is_directory() ? name + "/" : name;
}

std::string record(const std::vector<std::string>& args) {
  std::string text = "record\nargc " + std::to_string(args.size()) + "\n";
  for (const std::string& arg : args)
    text += "arg " + escape(arg) + "\n";
  std::error_code error;
  // If the directory cannot be determined, the path is empty and the line is still written, with
  // an empty value.
  text += "cwd " + escape(narrow(fs::current_path(error).wstring())) + "\n";
  for (const auto& name : split(environment("PROBE_ENV").value_or(""), ',')) {
    auto value = environment(name.c_str());
    text += value ? "env " + escape(name) + " " + escape(*value) + "\n" : "unset " + escape(name) + "\n";
  }
  if (environment("PROBE_LIST")) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator("."))
      entries.push_back(listingEntry(entry));
    // Directory iteration has no fixed order; sorting makes listings comparable between runs.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries)
      text += "list " + escape(entry) + "\n";
  }
  return text + "end\n";
}

} // namespace

int wmain(int argc, wchar_t** argv) {
  try {
    // Being set is enough to be refused, even with an empty value.
    if (environment("PROBE_SIGNAL") || environment("PROBE_IGNORE_INT"))
      fail("PROBE_SIGNAL and PROBE_IGNORE_INT need POSIX signals");
    // Comes before the entries and the sleep, so a test can wait for this mark to know that the
    // probe is running.
    if (auto path = environment("PROBE_STARTED"))
      append(*path, std::to_string(::GetCurrentProcessId()) + "\n");
    for (const auto& entry : split(environment("PROBE_CREATE").value_or(""), '|'))
      createEntry(".", entry);
    const std::string temporary = environment("TMP").value_or(".");
    for (const auto& entry : split(environment("PROBE_TMP_CREATE").value_or(""), '|'))
      createEntry(fs::path(widen(temporary)), entry);
    if (auto text = environment("PROBE_STDOUT"))
      writeTo(STD_OUTPUT_HANDLE, *text);
    if (auto text = environment("PROBE_STDERR"))
      writeTo(STD_ERROR_HANDLE, *text);
    std::this_thread::sleep_for(std::chrono::milliseconds(numberFrom("PROBE_SLEEP_MS", 0)));
    if (auto path = environment("PROBE_LOG")) {
      std::vector<std::string> args;
      for (int i = 0; i < argc; ++i)
        args.push_back(narrow(argv[i]));
      append(*path, record(args));
    }
  } catch (const std::exception& error) {
    fail(error.what());
  }
  ::ExitProcess(static_cast<UINT>(numberFrom("PROBE_EXIT", 0)));
}
