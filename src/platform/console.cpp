// SPDX-License-Identifier: MIT
#include "platform/console.h"

#include <array>
#include <charconv>
#include <string>

#include "platform/platform.h"

namespace varnox {
namespace {

constexpr std::array<std::string_view, 37> errorTexts = {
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
};

// Set once at start; reportError only reads it.
std::string storedProgramPath;

} // namespace

void setProgramPath(std::string_view path) { storedProgramPath = path; }

std::string_view programPath() { return storedProgramPath; }

std::string_view errorText(int code) {
  if (code < 0 || static_cast<std::size_t>(code) >= errorTexts.size())
    return {};
  return errorTexts[static_cast<std::size_t>(code)];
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

} // namespace varnox
