// SPDX-License-Identifier: MIT
#include "config/language_reader.h"

#include "config/text_routines.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <span>
#include <string>

namespace varnox {
namespace {

using namespace std::string_literals;

// decodeEscapes edits its argument in place, so the loops copy written into a scratch string and
// keep the original for the failure text.
struct EscapeCase {
  std::string written;
  std::string stored;
};

// In the raw strings on the left the backslash is a real character, so each escape is two
// characters long; the ordinary literals on the right hold the single decoded byte.
TEST(LanguageReader, DecodesEveryEscapeOfTheTable) {
  const EscapeCase cases[] = {
      {R"(\")", "\""},
      {R"(\')", "'"},
      {R"(\?)", "?"},
      {R"(\\)", "\\"},
      {R"(\a)", "\a"},
      {R"(\b)", "\b"},
      {R"(\f)", "\f"},
      {R"(\n)", "\n"},
      {R"(\r)", "\r"},
      {R"(\t)", "\t"},
      {R"(\v)", "\v"},
      {"", ""},
      {"plain", "plain"},
      {R"(one\ntwo)", "one\ntwo"},
      {R"(C:\\DOS)", R"(C:\DOS)"},
  };
  for (const EscapeCase& c : cases) {
    std::string text = c.written;
    std::string& result = decodeEscapes(text);
    EXPECT_EQ(&result, &text) << "returns the same text";
    EXPECT_EQ(text, c.stored) << "written: " << c.written;
  }
}

// Unlike in C++, where \x takes as many hex digits as follow, two characters are consumed here
// whatever they are. So \x414 is 0x41 and then a plain "4", giving "A4". A character that is no
// hex digit counts as 0 in its own position: \x4G is 4 * 16 + 0, or "@", and \xG1 is 0 * 16 + 1.
TEST(LanguageReader, HexEscapesAlwaysConsumeTwoCharacters) {
  const EscapeCase cases[] = {
      {R"(\x41)", "A"},        {R"(\X41)", "A"},
      {R"(\x41\x62)", "Ab"},   {R"(\x6a\x6A\x4a)", "jjJ"},
      {R"(\x414)", "A4"},      {R"(\x4G)", "@"}, // G counts as 0 and is consumed
      {R"(\xG1)", "\x01"},     {R"(\x4)", "@"},  // the missing character counts as 0
      {R"(a\x4)", "a@"},       {R"(\xff\x80)", "\xff\x80"},
      {R"(\x7e!)", "~!"},      {R"(\x20\x20)", "  "},
      {R"(\x5cn)", "\\n"}, // a decoded backslash is not decoded again
      {R"(\x5c\x5c)", "\\\\"},
  };
  for (const EscapeCase& c : cases) {
    std::string text = c.written;
    EXPECT_EQ(decodeEscapes(text), c.stored) << "written: " << c.written;
  }
}

// A result of 0 cuts the text at that point, and what follows is not decoded. In ab\xzz\x41 both z
// count as 0, so the text ends after "ab" and the valid \x41 is lost.
TEST(LanguageReader, ADecodedZeroByteEndsTheText) {
  const EscapeCase cases[] = {
      {R"(ab\x00cd)", "ab"}, {R"(\x00)", ""},         {R"(ab\x)", "ab"}, // both missing characters count as 0
      {R"(a\x\x41b)", "a"},                                              // the two consumed characters are "\x"
      {R"(ab\x0)", "ab"},    {R"(ab\xzz\x41)", "ab"},
  };
  for (const EscapeCase& c : cases) {
    std::string text = c.written;
    EXPECT_EQ(decodeEscapes(text), c.stored) << "written: " << c.written;
  }
}

// The pair is replaced by a single backslash. In C:\TEMP the \T becomes "\", which leaves C:\EMP,
// so a path in a language file needs doubled backslashes. The same happens to a percent sign: \%s
// turns into \s and no longer contains a conversion.
TEST(LanguageReader, AnUnknownEscapeLeavesOneBackslashAndDropsTheCharacter) {
  const EscapeCase cases[] = {
      {R"(\q)", "\\"},
      {R"(a\qb)", "a\\b"},
      {R"(C:\TEMP)", R"(C:\EMP)"},
      {R"(\N\T\A\B)", "\\\\\\\\"}, // upper-case letters are no escapes
      {R"(\0\1\7)", "\\\\\\"},     // nor are digits
      {R"(\ x)", "\\x"},
      {R"(\%s)", "\\s"},
      {"\\\xe9!", "\\!"},
      {R"(ab\)", R"(ab\)"}, // a final backslash stays
      {R"(\)", R"(\)"},
      {R"(\\\)", R"(\\)"},
      {R"(\\n)", R"(\n)"}, // decoding runs once, left to right
      {R"(\\\n)", "\\\n"},
  };
  for (const EscapeCase& c : cases) {
    std::string text = c.written;
    EXPECT_EQ(decodeEscapes(text), c.stored) << "written: " << c.written;
  }
}

TEST(LanguageReader, DecodedTextIsNeverLongerThanTheWrittenOne) {
  // The alphabet is mostly pieces of escapes, with hex digits and near misses, so short random
  // texts often hit truncated, adjacent and unknown escapes. The fixed seed makes a failure
  // repeatable.
  const char alphabet[] = {'\\', 'x', 'X', '0', '4', 'f', 'G', 'n', 'q', '"', 'a', '\xff', ' '};
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 11, which includes the empty text.
    const std::size_t length = rng() % 12;
    for (std::size_t i = 0; i < length; ++i)
      text += alphabet[rng() % std::size(alphabet)];
    const std::string written = text;
    decodeEscapes(text);
    ASSERT_LE(text.size(), written.size()) << "written: " << written;
    // The alphabet has the digit '0' but no NUL byte, so a NUL found here could come only from
    // decoding, which should have ended the text there.
    ASSERT_EQ(text.find('\0'), std::string::npos) << "written: " << written;
  }
}

// In text, nullopt means that the key must be absent, while "" means that it is present with an
// empty text. key is looked up exactly as written here.
struct MessageCase {
  const char* what;
  std::string file;
  std::string key;
  std::optional<std::string> text;
};

// The contents pass through textModeContents first, so carriage returns and Ctrl-Z are handled
// before parsing. The text is copied into a std::string because the dictionary, which owns the
// stored characters, is destroyed on return.
std::optional<std::string> lookUp(const std::string& file, const std::string& key) {
  StringDictionary messages;
  parseLanguage(textModeContents(file), messages);
  const auto found = messages.find(key);
  return found ? std::optional<std::string>(*found) : std::nullopt;
}

void checkMessages(std::span<const MessageCase> cases) {
  for (const MessageCase& c : cases)
    EXPECT_EQ(lookUp(c.file, c.key), c.text) << c.what;
}

// Keys are folded to upper case when stored, but lookups are not, so "cmd_add" finds nothing even
// when the file spells it that way. A key runs up to the next blank, which is why '=' and ':'
// become part of it.
TEST(LanguageReader, TakesTheFirstWordAsAKeyInAnyCase) {
  // The rows with a NUL byte need the s suffix: a std::string made from a plain literal would end
  // at the NUL, and the rest of the file would be missing.
  const MessageCase cases[] = {
      {"key folded, blanks skipped", "cmd_add  a\n", "CMD_ADD", "a"},
      {"lookups are exact", "cmd_add a\n", "cmd_add", std::nullopt},
      {"mixed case", "Cmd_Add a\n", "CMD_ADD", "a"},
      {"leading blanks", " \t\v\fCMD_ADD a\n", "CMD_ADD", "a"},
      {"a key alone is present with the empty text", "CMD_ADD\n", "CMD_ADD", ""},
      {"a key and blanks is present with the empty text", "CMD_ADD  \t \n", "CMD_ADD", ""},
      {"no separator: '=' belongs to the key", "KEY=value\n", "KEY=VALUE", ""},
      {"no separator: ':' belongs to the key", "key: v\n", "KEY:", "v"},
      {"bytes above 127 are not folded", "k\xe9y v\n", "K\xe9Y", "v"},
      {"a tab separates key and value", "KEY\tvalue\n", "KEY", "value"},
      {"the first definition wins", "CMD_ADD first\nCMD_ADD second\n", "CMD_ADD", "first"},
      {"the first wins across cases", "cmd_add first\nCMD_ADD second\n", "CMD_ADD", "first"},
      {"an empty first definition wins", "CMD_ADD\nCMD_ADD second\n", "CMD_ADD", ""},
      {"a line starting with ';' is a comment", "   ; CMD_ADD x\n", "CMD_ADD", std::nullopt},
      {"a key starting with ';' is a comment", ";CMD_ADD x\n", ";CMD_ADD", std::nullopt},
      {"a line starting with '%' is a comment", "%CMD_ADD x\n", "%CMD_ADD", std::nullopt},
      {"'%' only marks a comment at the start", "A%B x\n", "A%B", "x"},
      {"no comments at the end of a line", "KEY text ;more words\n", "KEY", "text ;more words"},
      {"no final line feed", "A 1\nB 2", "B", "2"},
      {"empty lines between", "\n\n\nB 2\n\n", "B", "2"},
      {"a NUL byte ends its line", "A x\0y\nB 2\n"s, "A", "x"},
      {"the line after a NUL byte", "A x\0y\nB 2\n"s, "B", "2"},
      {"Ctrl-Z ends the file",
       "A 1\n\x1a"
       "B 2\n",
       "B", std::nullopt},
      {"lines before Ctrl-Z stay",
       "A 1\n\x1a"
       "B 2\n",
       "A", "1"},
  };
  checkMessages(cases);
}

TEST(LanguageReader, RemovesTheQuotesOfAValue) {
  const MessageCase cases[] = {
      {"spaces at the end go", "KEY   word   \n", "KEY", "word"},
      {"a tab at the end stays", "KEY word\t\n", "KEY", "word\t"},
      {"quoted, with spaces after", "KEY \"quoted\"   \n", "KEY", "quoted"},
      {"quotes keep blanks", "KEY \"   word\"\n", "KEY", "   word"},
      {"quotes keep spaces at the end", "KEY \"word  \"  \n", "KEY", "word  "},
      {"quotes keep a tab at the start", "KEY \"\tword\"\n", "KEY", "\tword"},
      {"an opening quote alone", "KEY \"word\n", "KEY", "word"},
      {"a closing quote alone", "KEY word\"\n", "KEY", "word\""},
      {"two quotes", "KEY \"\"\n", "KEY", ""},
      {"one quote", "KEY \"\n", "KEY", ""},
      {"three quotes", "KEY \"\"\"\n", "KEY", "\""},
      {"a quote inside", "KEY a\"b\"\n", "KEY", "a\"b\""},
      {"single quotes are ordinary", "KEY 'single'\n", "KEY", "'single'"},
      {"escapes after quotes", "KEY \"\\\"\"\n", "KEY", "\""},
      {"the closing quote is removed before escapes", "KEY \"a\\\"\n", "KEY", "a\\"},
      {"escaped line feed", "KEY \"Done.\\n\"\n", "KEY", "Done.\n"},
      {"decoded zero", "KEY ab\\x00cd\n", "KEY", "ab"},
      {"hex", "KEY \\x41\\x62\n", "KEY", "Ab"},
      {"double backslash", "KEY C:\\\\DOS\n", "KEY", "C:\\DOS"},
      {"unknown escape", "KEY C:\\TEMP\n", "KEY", "C:\\EMP"},
  };
  checkMessages(cases);
}

TEST(LanguageReader, ReadsA300CharacterLineAsTwoLines) {
  const std::string first(250, 'v');
  const std::string second(38, 't');
  // "LONG " and 250 letters fill the first 255 characters exactly. The remaining 45, "SECOND " and
  // 38 letters, are then parsed as a line of their own with its own key.
  const std::string line = "LONG " + first + "SECOND " + second;
  ASSERT_EQ(line.size(), 300U);
  StringDictionary messages;
  parseLanguage(line + "\nNEXT n\n", messages);
  EXPECT_EQ(messages.find("LONG"), first);
  EXPECT_EQ(messages.find("SECOND"), second);
  EXPECT_EQ(messages.find("NEXT"), "n");
  // Three entries show that the split left no stray key behind.
  EXPECT_EQ(messages.size(), 3U);

  // Unlike the configuration file, leading blanks count towards the 255.
  StringDictionary indented;
  // Four blanks, "LONG " and 246 letters make 255, so "SECOND x" starts the next piece. If the
  // blanks were not counted, its first four characters would end up in the value of LONG.
  parseLanguage("    LONG " + std::string(246, 'v') + "SECOND x\n", indented);
  EXPECT_EQ(indented.find("LONG"), std::string(246, 'v'));
  EXPECT_EQ(indented.find("SECOND"), "x");

  // Exactly 255 characters are one line; the following line is not disturbed.
  StringDictionary exact;
  // Two characters and 253 letters fill the limit, and the line feed comes directly after. It must
  // end that line without producing an additional entry, hence the size check below.
  parseLanguage("K " + std::string(253, 'w') + "\nB 2\n", exact);
  EXPECT_EQ(exact.find("K"), std::string(253, 'w'));
  EXPECT_EQ(exact.find("B"), "2");
  EXPECT_EQ(exact.size(), 2U);
}

// Comparing whole dictionaries also covers keys that are not looked up below. QUOTED ends in a
// space inside its quotes, so "x " shows that the closing quote was still recognised at the end of
// a line that had a carriage return.
TEST(LanguageReader, ReadsCarriageReturnLineFeedLikeLineFeed) {
  const std::string lf = "CMD_ADD a\nQUOTED \"x \"\nEMPTY\nUSAGE.1 \"Usage: %s\\n\"\n";
  const std::string crlf = "CMD_ADD a\r\nQUOTED \"x \"\r\nEMPTY\r\nUSAGE.1 \"Usage: %s\\n\"\r\n";
  StringDictionary fromLf;
  StringDictionary fromCrlf;
  parseLanguage(textModeContents(lf), fromLf);
  parseLanguage(textModeContents(crlf), fromCrlf);
  EXPECT_EQ(fromCrlf, fromLf);
  EXPECT_EQ(fromCrlf.find("QUOTED"), "x ");
  EXPECT_EQ(fromCrlf.find("USAGE.1"), "Usage: %s\n");
}

TEST(LanguageReader, SurvivesBinaryInputAndHugeLines) {
  StringDictionary messages;
  // The single line is over 8 MiB long. K keeps what fits into the first 255 characters, "K " and
  // 253 letters; the pieces after it contain no blank and so cannot extend its value.
  parseLanguage("K " + std::string(8 << 20, 'x'), messages);
  EXPECT_EQ(messages.find("K"), std::string(253, 'x'));

  std::mt19937 rng(11);
  // These bytes go to the parser without textModeContents, so carriage returns, Ctrl-Z and NUL
  // bytes reach it as they are. The check asks just that parsing ends and stores something.
  std::string raw;
  while (raw.size() < 256 * 1024)
    raw += static_cast<char>(rng() % 256);
  StringDictionary binary;
  parseLanguage(raw, binary);
  EXPECT_GT(binary.size(), 0U);
}

} // namespace
} // namespace varnox
