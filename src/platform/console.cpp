// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace varnox {
namespace {

constexpr std::array<std::string_view, 39> errorTexts = {
    "Error 0",
    "Invalid function number",
    "No such file or directory",
    "Path not found",
    "Too many open files",
    "Permission denied",
    "Bad file number",
    "Memory arena trashed",
    "Not enough memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "",
    "No such device",
    "Attempted to remove current directory",
    "Not same device",
    "No more files",
    "Invalid argument",
    "Arg list too big",
    "Exec format error",
    "Cross-device link",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Math argument",
    "Result too large",
    "File already exists",
    "Possible deadlock",
    "No space left on device",
    "Disk quota exceeded",
};

// Set once at start; reportError only reads it.
std::string storedProgramPath;

// Overrides from the language file, set before any work starts. Reading them
// allocates nothing, so the out-of-memory handler can print them.
std::array<std::string, errorTexts.size()> errorOverrides;
std::string abortedOverride;

constexpr std::string_view defaultBreakLine = "\nBreak signal received.  Aborted.\n";
// The break line is published whole through one pointer, so a signal that
// arrives while an override is being set sees either the old or the new line.
std::atomic<const std::string*> breakLine{nullptr};

} // namespace

void setProgramPath(std::string_view path) { storedProgramPath = path; }

std::string_view programPath() { return storedProgramPath; }

std::string_view errorText(int code) {
  if (code < 0 || static_cast<std::size_t>(code) >= errorTexts.size())
    return {};
  const auto index = static_cast<std::size_t>(code);
  return errorOverrides[index].empty() ? errorTexts[index] : std::string_view(errorOverrides[index]);
}

void overrideErrorText(int code, std::string_view text) {
  if (code >= 0 && static_cast<std::size_t>(code) < errorOverrides.size())
    errorOverrides[static_cast<std::size_t>(code)] = text;
}

void overrideFixedText(FixedText which, std::string_view text) {
  if (which == FixedText::Aborted) {
    abortedOverride = text;
    return;
  }
  // Every line set stays alive to the end of the run: the handler may hold
  // the previous one while a new one is published.
  static std::vector<std::unique_ptr<const std::string>> lines;
  if (text.empty()) {
    breakLine.store(nullptr);
    return;
  }
  lines.push_back(std::make_unique<const std::string>("\n" + std::string(text) + "\n"));
  breakLine.store(lines.back().get());
}

std::string_view fixedText(FixedText which) {
  if (which == FixedText::Aborted)
    return abortedOverride.empty() ? std::string_view("Aborted.") : std::string_view(abortedOverride);
  const std::string_view line = breakSignalLine();
  return line.substr(1, line.size() - 2);
}

std::string_view breakSignalLine() noexcept {
  const std::string* line = breakLine.load();
  return line != nullptr ? std::string_view(*line) : defaultBreakLine;
}

void reportError(int code, std::string_view context) {
  platform::writeError(storedProgramPath);
  platform::writeError(": ");
  if (!context.empty()) {
    platform::writeError(context);
    platform::writeError(" -- ");
  }
  platform::writeError(errorText(code));
  std::array<char, 16> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), code).ptr;
  platform::writeError(" (");
  platform::writeError(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
  platform::writeError(")");
  errorLineEnd();
}

void errorLineEnd() {
  platform::writeError("\n");
  platform::flushStreams();
}

void outputLineEnd() {
  platform::writeOutput("\n");
  platform::flushStreams();
}

// The buffered streams are the same on every platform; only the raw write
// for the handlers is the platform's own.
namespace platform {

void writeError(std::string_view text) {
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void writeOutput(std::string_view text) {
  if (!text.empty())
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void flushStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
}

} // namespace platform

} // namespace varnox
