// SPDX-License-Identifier: MIT
#include "config/message_format.h"

namespace varnox {

// Builds a message in one pass from left to right; inserted arguments are not scanned again, so a
// "%s" inside one stays as it is, and surplus arguments are ignored.
std::string formatMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string result;
  result.reserve(format.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A "%" at the end of the format is paired with NUL and so is copied.
    const char following = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && following == 's') {
      if (next != args.end())
        result += *next++;
      ++i;
    } else if (c == '%' && following == '%') {
      result += '%';
      ++i;
    } else {
      result += c;
    }
  }
  return result;
}

std::string formatMessage(std::optional<std::string_view> format, std::initializer_list<std::string_view> args) {
  return format ? formatMessage(*format, args) : std::string();
}

} // namespace varnox
