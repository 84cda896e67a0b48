// SPDX-License-Identifier: MIT
#include "config/try_line.h"

#include <algorithm>

#include "config/text_routines.h"

namespace varnox {
namespace {

std::optional<std::vector<int>> parseStatuses(std::string_view list) {
  std::vector<int> statuses;
  while (true) {
    const std::size_t comma = std::min(list.find(','), list.size());
    const std::string_view number = list.substr(0, comma);
    // An empty number refuses an empty list, "0,,1" and a trailing comma alike. At most three
    // digits keeps the value below 1000, so the sum cannot overflow; "0001" is refused too.
    if (number.empty() || number.size() > 3 ||
        !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    int value = 0;
    for (char c : number)
      value = value * 10 + (c - '0');
    if (value > 255)
      return std::nullopt;
    statuses.push_back(value);
    // No comma was left, so this was the last number. For "0,1" the first pass stores 0 and strips
    // "0,", and the second stores 1 and returns.
    if (comma == list.size())
      return statuses;
    list.remove_prefix(comma + 1);
  }
}

} // namespace

bool TryLine::accepts(int status) const {
  return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
}

std::optional<TryLine> parseTryLine(std::string_view value) {
  std::string_view rest = value;
  const std::string_view command = takeWord(rest);
  if (!equalsIgnoringCase(command, "VIEW") && !equalsIgnoringCase(command, "TEST"))
    return std::nullopt;
  // The second takeWord leaves `rest` at the start of the template, whose own spacing is kept.
  std::optional<std::vector<int>> statuses = parseStatuses(takeWord(rest));
  if (!statuses || rest.empty())
    return std::nullopt;
  // The command and the template are views into `value`, so its text must outlive the returned
  // TryLine.
  return TryLine{command, std::move(*statuses), rest};
}

} // namespace varnox
