// SPDX-License-Identifier: MIT
#include "config/text_routines.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace varnox {
namespace {

using namespace std::string_literals;

struct TextCase {
  std::string input;
  std::string expected;
};

// Leading whitespace includes line feeds, so "\t\v\f\r\nword" gives "word"; a line feed ends the
// text only after that. The cut has to come before the trailing spaces are removed: "word  \nrest
// " first becomes "word  " and then "word".
TEST(TextRoutines, TrimLineDropsLeadingWhitespaceTrailingSpacesAndAnythingAfterALineFeed) {
  const TextCase cases[] = {
      {"", ""},
      {" \t\v\f\r\n", ""},
      {"  word  ", "word"},
      {"\t\v\f\r\nword", "word"},
      {"two  words   ", "two  words"},
      {"word\t", "word\t"},       // a trailing tab stays
      {"word\t  ", "word\t"},     // only the spaces after it go
      {"word \r", "word \r"},     // trailing blanks are spaces only
      {"word  \nrest  ", "word"}, // ends at the line feed, then trims
      {" a\nb\nc", "a"},
      {"\xe9t\xe9 ", "\xe9t\xe9"},
  };
  for (const TextCase& c : cases) {
    std::string text = c.input;
    std::string& result = trimLine(text);
    EXPECT_EQ(&result, &text) << "returns the same text";
    EXPECT_EQ(text, c.expected) << "input: \"" << c.input << '"';
  }
}

// In it's "x;y the apostrophe sets the flag and the double quote clears it, so the semicolon cuts
// and it's "x remains. Blanks before the comment are kept.
TEST(TextRoutines, StripCommentCutsAtTheFirstSemicolonOutsideQuotesWithOneFlagForBothQuotes) {
  const TextCase cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"value ; comment", "value "},
      {";all comment", ""},
      {"a;b;c", "a"},
      {R"(cmd "a;b" ; note)", R"(cmd "a;b" )"},
      {"cmd 'a;b' ; note", "cmd 'a;b' "},
      // One shared flag: an apostrophe opens, a double quote closes.
      {R"(it's "x;y)", R"(it's "x)"},
      {R"(it's x;y)", R"(it's x;y)"},
      {R"('a" ;b)", R"('a" )"},
      // An unclosed quote protects everything after it.
      {R"("open ; never closed)", R"("open ; never closed)"},
      {R"(a "" ;b)", R"(a "" )"},
  };
  for (const TextCase& c : cases) {
    std::string text = c.input;
    std::string& result = stripComment(text);
    EXPECT_EQ(&result, &text) << "returns the same text";
    EXPECT_EQ(text, c.expected) << "input: " << c.input;
  }
}

// Carriage returns go wherever they stand, not just before a line feed, while NUL bytes are kept.
// Ctrl-Z is dropped along with what follows it. Its neighbours \x19 and \x1b pass through
// unchanged.
TEST(TextRoutines, TextModeContentsDropsCarriageReturnsAndEndsAtCtrlZ) {
  const TextCase cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"\r\r\ra\rb\r", "ab"},
      {"before\x1a"
       "after",
       "before"},
      {"\x1a"
       "all gone",
       ""},
      {"a\r\n\x1a\r\nb", "a\n"},
      {"nul\0kept\n"s, "nul\0kept\n"s},
      {"\xff\x1b\x19", "\xff\x1b\x19"},
  };
  for (const TextCase& c : cases)
    EXPECT_EQ(textModeContents(c.input), c.expected);
}

// The pair "END" and "ENDS" makes sure that a mere prefix does not count as equal.
TEST(TextRoutines, EqualsIgnoringCaseFoldsAsciiLettersOnly) {
  EXPECT_TRUE(equalsIgnoringCase("Archiver", "ARCHIVER"));
  EXPECT_TRUE(equalsIgnoringCase("", ""));
  EXPECT_FALSE(equalsIgnoringCase("END", "ENDS"));
  EXPECT_FALSE(equalsIgnoringCase("\xe9", "\xc9")); // no folding above 127
  EXPECT_FALSE(equalsIgnoringCase("[", "{"));       // '[' + 32 is '{', not a letter
  EXPECT_EQ(toUpperAscii("languageFile.1-\xe9z"), "LANGUAGEFILE.1-\xe9Z");
}

// At most one sign is accepted and a digit must follow it directly, so "+-3" and "- 3" give 0, as
// does text without digits. Out-of-range values, for which atoi has no defined result, are
// clamped: 2147483648 is one above INT_MAX and gives INT_MAX. The limits are those of int even
// where long is wider.
TEST(TextRoutines, ParseDecimalReadsLikeAtoi) {
  const struct {
    std::string text;
    long expected;
  } cases[] = {
      {"12", 12},
      {"  \t\n7", 7},
      {"+5", 5},
      {"-42", -42},
      {"12abc", 12},
      {"3 4", 3},
      {"", 0},
      {"abc", 0},
      {"-", 0},
      {"+-3", 0},
      {"- 3", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"99999999999999999999999", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-99999999999999999999999", INT_MIN},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parseDecimal(c.text), c.expected) << "text: \"" << c.text << '"';
}

} // namespace
} // namespace varnox
