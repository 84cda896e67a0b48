// SPDX-License-Identifier: MIT
#include "config/message_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnox {
namespace {

// formatMessage takes its arguments as a braced list, whose length is fixed in the source, so the
// vector's size has to be mapped to separate calls. A row with more than two arguments would
// silently lose the rest.
std::string format(std::string_view text, const std::vector<std::string>& args) {
  switch (args.size()) {
  case 0: return formatMessage(text);
  case 1: return formatMessage(text, {args[0]});
  default: return formatMessage(text, {args[0], args[1]});
  }
}

// The text is scanned once from left to right, and %% is taken as a pair: "%%%s" with "x" gives
// "%" and then "x". Other conversions such as %d stay as written and use up no argument. A missing
// argument counts as empty, and a surplus one is ignored.
TEST(MessageFormat, FillsTheArgumentsInOrderAndCopiesEverythingElse) {
  const struct {
    std::string format;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      {"Testing %s with %s\n", {"a.zip", "ZIP"}, "Testing a.zip with ZIP\n"},
      {"%s%s", {"a", "b"}, "ab"},
      {"no conversion", {"unused"}, "no conversion"},
      {"missing %s and %s.", {"one"}, "missing one and ."},
      {"%s", {}, ""},
      {"100%% done", {}, "100% done"},
      {"%%s stays", {"x"}, "%s stays"},
      {"%%%s", {"x"}, "%x"},
      {"%d %n %x %5s %-s %i", {"a"}, "%d %n %x %5s %-s %i"},
      {"lone %", {"a"}, "lone %"},
      {"%", {}, "%"},
      {"%S is no %s", {"x"}, "%S is no x"},
      {"", {"x"}, ""},
      // Arguments are copied, never read as formats.
      {"[%s]", {"%s %% %d"}, "[%s %% %d]"},
      {"\xe9%s\xff", {"\x80"}, "\xe9\x80\xff"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format(c.format, c.args), c.expected) << "format: " << c.format;
}

// The result has 1002 characters, which rules out truncation to a smaller fixed buffer.
TEST(MessageFormat, KeepsLongResultsWhole) {
  const std::string path(1000, 'p');
  EXPECT_EQ(formatMessage(std::string_view("<%s>"), {path}), "<" + path + ">");
}

// An absent format is what a dictionary lookup yields for an unknown key, so such a result can be
// passed on unchecked.
TEST(MessageFormat, AnAbsentFormatGivesTheEmptyText) {
  EXPECT_EQ(formatMessage(std::optional<std::string_view>(), {"argument"}), "");
  EXPECT_EQ(formatMessage(std::optional<std::string_view>("to %s"), {"dir"}), "to dir");
}

} // namespace
} // namespace varnox
