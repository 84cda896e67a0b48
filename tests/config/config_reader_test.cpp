// SPDX-License-Identifier: MIT
#include "config/config_reader.h"

#include "config/text_routines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace varnox {

// Prints a definition field by field, so a failing comparison says which one differs.
static void PrintTo(const ArchiverDefinition& d, std::ostream* out) {
  // A field prints when at least one of its two variants is set, so a definition with only an
  // extension of "gz" prints as { extension={"gz", "gz"} } rather than a row of empty pairs.
  const auto field = [out](const char* name, const ArchiverDefinition::Variants& v) {
    if (!v[0].empty() || !v[1].empty())
      *out << name << "={\"" << v[0] << "\", \"" << v[1] << "\"} ";
  };
  *out << "{ ";
  field("name", d.name);
  field("extension", d.extension);
  field("ident", d.ident);
  field("listPrefix", d.listPrefix);
  field("add", d.addCommand);
  field("extract", d.extractCommand);
  field("view", d.viewCommand);
  field("delete", d.deleteCommand);
  field("addComment", d.addCommentCommand);
  field("freshen", d.freshenCommand);
  field("update", d.updateCommand);
  field("test", d.testCommand);
  field("try", d.tryCommand);
  *out << "}";
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in varnox beside
// ConfigProblem and outside the unnamed namespace. The kind appears as the number of its
// enumerator; text and section are quoted so that empty texts and stray blanks show.
static void PrintTo(const ConfigProblem& p, std::ostream* out) {
  *out << "{kind " << static_cast<int>(p.kind) << ", line " << p.line << ", text \"" << p.text << "\", section \""
       << p.section << "\", sectionLine " << p.sectionLine << "}";
}

namespace {

using namespace std::string_literals;
using Variants = ArchiverDefinition::Variants;

// What reading a file with these bytes gives.
ParsedConfig parseFile(std::string_view raw) { return parseConfig(textModeContents(raw)); }

// Gives what a line without a DOS or OS2 qualifier leaves behind: the same text in both variants.
// Index 0 is the DOS variant and index 1 the OS2 one, so a line "DOS ADD d" alone is written {"d",
// ""} instead.
Variants both(const std::string& value) { return {value, value}; }

// A definition with the given fields, named by the keys that set them.
ArchiverDefinition def(std::initializer_list<std::pair<std::string_view, Variants>> fields) {
  using Field = Variants ArchiverDefinition::*;
  // Pointers to members let the expectations below be written with the same words as the config
  // text. A new archiver field needs a row here before def() can set it.
  const std::pair<std::string_view, Field> byKey[] = {
      {"ARCHIVER", &ArchiverDefinition::name},
      {"EXTENSION", &ArchiverDefinition::extension},
      {"IDENT", &ArchiverDefinition::ident},
      {"IDENTTEST", &ArchiverDefinition::identTest},
      {"TRY", &ArchiverDefinition::tryCommand},
      {"LISTPREFIX", &ArchiverDefinition::listPrefix},
      {"ADD", &ArchiverDefinition::addCommand},
      {"EXTRACT", &ArchiverDefinition::extractCommand},
      {"VIEW", &ArchiverDefinition::viewCommand},
      {"DELETE", &ArchiverDefinition::deleteCommand},
      {"ADDCOMMENT", &ArchiverDefinition::addCommentCommand},
      {"FRESHEN", &ArchiverDefinition::freshenCommand},
      {"UPDATE", &ArchiverDefinition::updateCommand},
      {"TEST", &ArchiverDefinition::testCommand},
  };
  // Fields not listed stay empty, so comparing a whole definition also proves that the reader put
  // nothing into fields the case does not mention.
  ArchiverDefinition d;
  for (const auto& [key, value] : fields) {
    const auto row = std::find_if(std::begin(byKey), std::end(byKey), [&](const auto& r) { return r.first == key; });
    // A misspelt key in a test case fails here and prints the key. EXPECT_NE does not leave the
    // function, so the check that follows is what keeps the end iterator from being dereferenced.
    EXPECT_NE(row, std::end(byKey)) << key;
    if (row != std::end(byKey))
      d.*(row->second) = value;
  }
  return d;
}

// One input and everything it should produce. The definitions are compared in order, and
// unknownEndLines may be left out by cases without an END line the reader fails to recognise.
struct SectionCase {
  const char* what;
  std::string file;
  std::vector<ArchiverDefinition> archivers;
  std::size_t unknownEndLines = 0;
};

// Reads the text through parseFile, so carriage returns and the end-of-text byte are handled as
// for a real file. Both checks are EXPECT and carry the case's description, so one failing case
// does not hide the ones after it.
void checkSections(const SectionCase& c) {
  const ParsedConfig parsed = parseFile(c.file);
  EXPECT_EQ(parsed.archivers, c.archivers) << c.what;
  EXPECT_EQ(parsed.unknownEndLines, c.unknownEndLines) << c.what;
}

TEST(ConfigReader, FillsEveryFieldOfASectionAndKeepsSectionsInFileOrder) {
  // The ';' comments on the IDENTTEST and TRY lines must be gone from the stored values together
  // with the blank before them, while the '>' redirection stays part of the command.
  const std::string file = "ARCHIVER ZIP\n"
                           "EXTENSION zip\n"
                           "IDENT 0,504B0304\n"
                           "IDENTTEST unzip -tq %a > /dev/null ; a comment\n"
                           "LISTPREFIX @\n"
                           "ADD zip -r %a %f\n"
                           "EXTRACT unzip %a %f\n"
                           "VIEW unzip -l %a\n"
                           "DELETE zip -d %a %f\n"
                           "ADDCOMMENT zip -z %a\n"
                           "FRESHEN zip -f %a %f\n"
                           "UPDATE zip -u %a %f\n"
                           "TEST unzip -t %a\n"
                           "TRY view 0,1 unzip -l %a ; quicker\n"
                           "END ARCHIVER\n"
                           "ARCHIVER GZIP\n"
                           "EXTENSION gz\n"
                           "END ARCHIVER\n";
  // The second definition holds nothing but its name and extension. That shows that a recognised
  // END ARCHIVER clears the working values; without the clearing, GZIP would inherit the ZIP
  // commands.
  checkSections({"full section",
                 file,
                 {def({{"ARCHIVER", both("ZIP")},
                       {"EXTENSION", both("zip")},
                       {"IDENT", both("0,504B0304")},
                       {"IDENTTEST", both("unzip -tq %a > /dev/null")},
                       {"LISTPREFIX", both("@")},
                       {"ADD", both("zip -r %a %f")},
                       {"EXTRACT", both("unzip %a %f")},
                       {"VIEW", both("unzip -l %a")},
                       {"DELETE", both("zip -d %a %f")},
                       {"ADDCOMMENT", both("zip -z %a")},
                       {"FRESHEN", both("zip -f %a %f")},
                       {"UPDATE", both("zip -u %a %f")},
                       {"TEST", both("unzip -t %a")},
                       {"TRY", both("view 0,1 unzip -l %a")}}),
                  def({{"ARCHIVER", both("GZIP")}, {"EXTENSION", both("gz")}})}});
}

TEST(ConfigReader, FollowsTheSectionStateTable) {
  // The reader fills one working definition, and an exact END ARCHIVER both stores and clears it.
  // Other ways out of a section close it but leave the values, which the next section then
  // overwrites field by field. In the trailing-blanks case, ADD x survives the unrecognised END,
  // ARCHIVER b replaces the name, EXTRACT y is added, and one definition with all three comes out.
  // The NUL case needs the s suffix, because a plain literal would end at its first NUL when
  // converted to std::string.
  const SectionCase cases[] = {
      {"keywords in any case, values as written",
       "archiver Zip\n  Extension ZiP\n\tadd Zip -r\nend archiver\n",
       {def({{"ARCHIVER", both("Zip")}, {"EXTENSION", both("ZiP")}, {"ADD", both("Zip -r")}})}},
      {"END followed by any whitespace before ARCHIVER",
       "ARCHIVER a\nEND \t ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"END ARCHIVER with trailing blanks creates nothing; values carry over",
       "ARCHIVER a\nADD x\nEND ARCHIVER   \nARCHIVER b\nEXTRACT y\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("b")}, {"ADD", both("x")}, {"EXTRACT", both("y")}})},
       1},
      {"END ARCHIVER with a comment creates nothing; values carry over",
       "ARCHIVER a\nADD x\nEND ARCHIVER ; done\nARCHIVER b\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("b")}, {"ADD", both("x")}})},
       1},
      {"a second END ARCHIVER gives an all-empty definition",
       "ARCHIVER a\nADD x\nEND ARCHIVER\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("x")}}), {}}},
      {"END ARCHIVER outside any section still creates a definition", "END ARCHIVER\n", {{}}},
      {"SYSTEM SECTION leaves a section without creating it; values carry over",
       "ARCHIVER a\nADD x\nTEST t\nSYSTEM SECTION\nARCHIVER b\nTEST u\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("b")}, {"ADD", both("x")}, {"TEST", both("u")}})}},
      {"END SYSTEM SECTION ends an archiver section: later keys are ignored",
       "ARCHIVER a\nEND SYSTEM SECTION\nADD x\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"unknown END remainders each write one backspace and end the section",
       "ARCHIVER a\nEND\nADD x\nEND SYSTEM  SECTION\nEND SECTION\nend archiver x\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})},
       4},
      {"ARCHIVER inside an archiver section is ignored; its keys overwrite",
       "ARCHIVER a\nADD x\nVIEW v\nARCHIVER b\nADD y\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("y")}, {"VIEW", both("v")}})}},
      {"ARCHIVER opens a section from the system section",
       "SYSTEM SECTION\nARCHIVER a\nADD x\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("x")}})}},
      {"ARCHIVER without a name still opens a section", "ARCHIVER\nADD x\nEND ARCHIVER\n", {def({{"ADD", both("x")}})}},
      {"archiver keys outside a section are ignored",
       "ADD x\nEXTENSION e\nARCHIVER a\nEND ARCHIVER\nTEST t\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}}), {}}},
      {"unknown words and system settings inside a section are ignored",
       "ARCHIVER a\nFOO bar\nSWAPTOEMS\nADDX y\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"EFFICIENCY is accepted and its value discarded",
       "ARCHIVER a\nEFFICIENCY 9\nDOS EFFICIENCY 1\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"a later line for the same field overwrites",
       "ARCHIVER a\nADD one\nADD two\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("two")}})}},
      {"a key without a value sets the empty text",
       "ARCHIVER a\nADD x\nADD\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"comment lines are ignored whole",
       "ARCHIVER a\n; END ARCHIVER\n  % ADD x\n;ADD y\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}})}},
      {"a NUL byte ends its line",
       "ARCHIVER a\0b\nADD x\0\nEND ARCHIVER\n\0ARCHIVER c\nEND ARCHIVER"s,
       {def({{"ARCHIVER", both("a")}, {"ADD", both("x")}}), {}}},
      {"no final line feed", "ARCHIVER a\nEND ARCHIVER", {def({{"ARCHIVER", both("a")}})}},
  };
  for (const SectionCase& c : cases)
    checkSections(c);
}

TEST(ConfigReader, QualifiersFillTheVariantsSeparatelyAndPlainLinesFillBoth) {
  // The expected pairs read {DOS, OS2}. A qualifier is taken off before the key is looked up, DOS
  // first and then OS2, which is why "DOS OS2 ADD o" reaches the OS2 variant while "OS2 DOS ADD x"
  // leaves DOS standing where a key should be. In the case with two qualified ARCHIVER lines, the
  // first already opens the section, so os2name is dropped and the name stays {"dosname", ""}.
  const SectionCase cases[] = {
      {"DOS and OS2 lines",
       "ARCHIVER a\nDOS ADD d\nOS2 ADD o\nEXTRACT both\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", {"d", "o"}}, {"EXTRACT", both("both")}})}},
      {"qualifiers in any case",
       "ARCHIVER a\ndos VIEW d\nOs2 TEST o\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"VIEW", {"d", ""}}, {"TEST", {"", "o"}}})}},
      {"a plain line after a qualified one overwrites both",
       "ARCHIVER a\nDOS ADD d\nADD p\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("p")}})}},
      {"a qualified line after a plain one overwrites its variant only",
       "ARCHIVER a\nADD p\nOS2 ADD o\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", {"p", "o"}}})}},
      {"DOS OS2 ends on the OS2 variant",
       "ARCHIVER a\nDOS OS2 ADD o\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", {"", "o"}}})}},
      {"OS2 DOS is no key", "ARCHIVER a\nOS2 DOS ADD x\nEND ARCHIVER\n", {def({{"ARCHIVER", both("a")}})}},
      {"a qualified ARCHIVER names one variant; the second is inside the section",
       "DOS ARCHIVER dosname\nOS2 ARCHIVER os2name\nEND ARCHIVER\n",
       {def({{"ARCHIVER", {"dosname", ""}}})}},
      {"a qualified END is no END line",
       "ARCHIVER a\nDOS END ARCHIVER\nADD x\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("x")}})}},
  };
  for (const SectionCase& c : cases)
    checkSections(c);
}

TEST(ConfigReader, ArchiverValuesLoseCommentsOutsideQuotesAndSurroundingSpaces) {
  // A single flag tracks quoting, and either quote character flips it. In the text it's "x;y" ;z
  // the apostrophe turns the flag on and the double quote turns it off again, so the first ';'
  // counts as a comment and the value is cut to it's "x with its quote left open. In it's x ;y the
  // flag is still on at the ';', so nothing is cut. Trimming at the end removes spaces but not
  // tabs.
  const SectionCase cases[] = {
      {"comment cut, then trimmed",
       "ARCHIVER  zip  ; the name\nADD   zip -r %a   ; recurse\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("zip")}, {"ADD", both("zip -r %a")}})}},
      {"a ';' between double quotes stays",
       "ARCHIVER a\nADD sh -c \"x; y\" %a ; note\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("sh -c \"x; y\" %a")}})}},
      {"an apostrophe flips the same flag",
       "ARCHIVER a\nADD it's \"x;y\" ;z\nVIEW it's x ;y\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("it's \"x")}, {"VIEW", both("it's x ;y")}})}},
      {"a trailing tab stays",
       "ARCHIVER a\nADD x\t\nEND ARCHIVER\n",
       {def({{"ARCHIVER", both("a")}, {"ADD", both("x\t")}})}},
  };
  for (const SectionCase& c : cases)
    checkSections(c);
}

// The key is the full name to look up, prefix included. A value of std::nullopt means the setting
// must be absent, which differs from the empty text of a key that stands alone on its line.
struct SettingCase {
  const char* what;
  std::string file;
  std::string key;
  std::optional<std::string> value;
};

TEST(ConfigReader, StoresSystemSettingsUnderUpperCaseKeys) {
  // The rules here differ from those of archiver sections in two ways. A ';' inside a line does
  // not start a comment, so "check %a ; quiet  " loses just its trailing blanks. And a repeated
  // key keeps its first value, where an archiver field keeps its last. Qualifiers are dropped from
  // the key, so OS2 SWAPTODIR and DOS SWAPTODIR meet under SYSTEM.SWAPTODIR and the earlier line,
  // "o", stays. Keys are upper-cased when stored but not when looked up, so callers have to ask in
  // capitals.
  const SettingCase cases[] = {
      {"plain setting", "SYSTEM SECTION\nSWAPTODIR /tmp\n", "SYSTEM.SWAPTODIR", "/tmp"},
      {"small letters stored upper-case", "system section\nlanguagefile my.lng\n", "SYSTEM.LANGUAGEFILE", "my.lng"},
      {"lookups are exact", "SYSTEM SECTION\nlanguagefile my.lng\n", "SYSTEM.languagefile", std::nullopt},
      {"the value keeps its case", "SYSTEM SECTION\nX Mixed Case\n", "SYSTEM.X", "Mixed Case"},
      {"a ';' is part of a system value", "SYSTEM SECTION\nALTERNATETESTERCOMMAND check %a ; quiet  \n",
       "SYSTEM.ALTERNATETESTERCOMMAND", "check %a ; quiet"},
      {"quotes stay in a system value", "SYSTEM SECTION\nLANGUAGEFILE \"a b.lng\"\n", "SYSTEM.LANGUAGEFILE",
       "\"a b.lng\""},
      {"a key alone is present with the empty text", "SYSTEM SECTION\nSWAPTOEMS\n", "SYSTEM.SWAPTOEMS", ""},
      {"the first setting wins", "SYSTEM SECTION\nSWAPTODIR first\nswaptodir second\n", "SYSTEM.SWAPTODIR", "first"},
      {"an empty first setting wins too", "SYSTEM SECTION\nSWAPTODIR\nSWAPTODIR second\n", "SYSTEM.SWAPTODIR", ""},
      {"qualified settings compete as duplicates", "SYSTEM SECTION\nOS2 SWAPTODIR o\nDOS SWAPTODIR d\n",
       "SYSTEM.SWAPTODIR", "o"},
      {"anything after SECTION is ignored", "SYSTEM SECTION please\nA 1\n", "SYSTEM.A", "1"},
      {"SYSTEM without SECTION opens nothing", "SYSTEM SECTIONS\nA 1\n", "SYSTEM.A", std::nullopt},
      {"SYSTEM without SECTION stores nothing", "SYSTEM SECTION\nSYSTEM other\n", "SYSTEM.SYSTEM", std::nullopt},
      {"settings outside the system section are ignored", "A 1\nSYSTEM SECTION\nEND SYSTEM SECTION\nB 2\n", "SYSTEM.B",
       std::nullopt},
      {"an unknown END ends the system section", "SYSTEM SECTION\nEND\nB 2\n", "SYSTEM.B", std::nullopt},
      {"an archiver section ends the system section", "SYSTEM SECTION\nARCHIVER a\nB 2\n", "SYSTEM.B", std::nullopt},
      {"SYSTEM SECTION reopens after an archiver section",
       "SYSTEM SECTION\nA 1\nARCHIVER a\nEND ARCHIVER\nsystem SECTION\nB 2\n", "SYSTEM.B", "2"},
      {"archiver keywords are settings in the system section", "SYSTEM SECTION\nADD x\n", "SYSTEM.ADD", "x"},
      {"comment lines are no settings", "SYSTEM SECTION\n;A 1\n", "SYSTEM.;A", std::nullopt},
      {"'%' lines are no settings", "SYSTEM SECTION\n  %A 1\n", "SYSTEM.%A", std::nullopt},
      {"';' and '%' later in a line are text", "SYSTEM SECTION\nA% 1;2 %3\n", "SYSTEM.A%", "1;2 %3"},
      {"bytes above 127 pass", "SYSTEM SECTION\nn\xe9 v\xe9\n", "SYSTEM.N\xe9", "v\xe9"},
  };
  for (const SettingCase& c : cases) {
    const ParsedConfig parsed = parseFile(c.file);
    // find() yields an optional, so this one comparison checks both the presence of the key and
    // its text.
    EXPECT_EQ(parsed.settings.find(c.key), c.value) << c.what;
  }
}

TEST(ConfigReader, ReadsTheTextAsATextStreamDoes) {
  // The two texts differ in nothing but their line ends, so the LF result serves as the
  // expectation for the CRLF one.
  const std::string lf = "SYSTEM SECTION\nA 1\nARCHIVER a\nADD x\nEND ARCHIVER\n";
  const std::string crlf = "SYSTEM SECTION\r\nA 1\r\nARCHIVER a\r\nADD x\r\nEND ARCHIVER\r\n";
  const ParsedConfig fromLf = parseFile(lf);
  const ParsedConfig fromCrlf = parseFile(crlf);
  EXPECT_EQ(fromCrlf.archivers, fromLf.archivers);
  EXPECT_EQ(fromCrlf.settings, fromLf.settings);
  // A carriage return left in place would make the remainder after END unequal to ARCHIVER. The
  // line would then be counted as unknown and no definition would be stored.
  EXPECT_EQ(fromCrlf.unknownEndLines, 0U) << "END ARCHIVER\\r must read as END ARCHIVER";

  // Carriage returns vanish wherever they stand, not just before a line feed: the one inside the
  // keyword joins ARCH and IVER into ARCHIVER, and the doubled one at the end leaves END ARCHIVER
  // exact.
  const ParsedConfig split = parseFile("ARCH\rIVER a\r\nEND ARCHIVER\r\r\n");
  EXPECT_EQ(split.archivers, (std::vector<ArchiverDefinition>{def({{"ARCHIVER", both("a")}})}));

  // The byte 0x1A ends the text, so the second section is never seen. The literal is split after
  // the escape because a hex escape takes in all hex digits that follow, and the A of ARCHIVER is
  // one.
  const ParsedConfig stopped = parseFile("ARCHIVER a\nEND ARCHIVER\n\x1a"
                                         "ARCHIVER b\nEND ARCHIVER\n");
  EXPECT_EQ(stopped.archivers, (std::vector<ArchiverDefinition>{def({{"ARCHIVER", both("a")}})}));
}

TEST(ConfigReader, CutsLinesLongerThan255AndReadsTheRestAsTheNextLine) {
  // "ADD " and 251 letters fill exactly 255 characters, so the cut falls right behind the value.
  // The rest, "   TEST ttt...", is read as a line of its own once its blanks are skipped, and sets
  // the test command.
  const std::string first = std::string(251, 'a');
  const std::string second = std::string(37, 't');
  // Leading whitespace is skipped before a line is read and does not count.
  const std::string line = "    ADD " + first + "   TEST " + second;
  // Guards the arithmetic of the case: 4 skipped blanks, then 255 characters up to the cut and 45
  // after it (3 blanks, "TEST " and 37 letters).
  ASSERT_EQ(line.size(), 4 + 300U);
  const ParsedConfig parsed = parseFile("ARCHIVER a\n" + line + "\nEND ARCHIVER\n");
  EXPECT_EQ(parsed.archivers, (std::vector<ArchiverDefinition>{
                                  def({{"ARCHIVER", both("a")}, {"ADD", both(first)}, {"TEST", both(second)}})}));

  // A line of exactly 255 characters is whole; the next line is not disturbed.
  const std::string exact = "ADD " + std::string(251, 'b');
  // The line feed right after the 255th character must be consumed with its line. TEST t on the
  // following line shows that reading goes on in step.
  const ParsedConfig whole = parseFile("ARCHIVER a\n" + exact + "\nTEST t\nEND ARCHIVER\n");
  EXPECT_EQ(whole.archivers,
            (std::vector<ArchiverDefinition>{
                def({{"ARCHIVER", both("a")}, {"ADD", both(std::string(251, 'b'))}, {"TEST", both("t")}})}));

  // The cut can make an END line of the rest.
  const std::string system = "SYSTEM SECTION\nLONG " + std::string(250, 'v') + "END\nB 2\n";
  // "LONG " and 250 letters make 255 characters, so END starts the next piece. It has no remainder
  // the reader knows, so it counts as an unknown END and closes the system section, and B 2 is
  // then a key outside any section.
  const ParsedConfig ended = parseFile(system);
  EXPECT_EQ(ended.settings.find("SYSTEM.LONG"), std::string(250, 'v'));
  EXPECT_EQ(ended.unknownEndLines, 1U);
  EXPECT_EQ(ended.settings.find("SYSTEM.B"), std::nullopt);
}

TEST(ConfigReader, SurvivesALineOfMegabytes) {
  // Sized so that the setting line ends in whole 255-character pieces.
  const std::string huge(253 + 255 * 16448, 'x');
  // The text has about 4 million letters on each of its two long lines. In the archiver section
  // the pieces after the first are unknown keys and are passed over. In the system section "K "
  // and 253 letters fill the first piece, and 16448 pieces of 255 letters follow.
  const ParsedConfig parsed = parseFile("ARCHIVER a\nADD " + huge + "\nEND ARCHIVER\nSYSTEM SECTION\nK " + huge);
  EXPECT_EQ(parsed.archivers,
            (std::vector<ArchiverDefinition>{def({{"ARCHIVER", both("a")}, {"ADD", both(std::string(251, 'x'))}})}));
  EXPECT_EQ(parsed.settings.find("SYSTEM.K"), std::string(253, 'x'));
  // Every further piece is a setting of its own, the first one wins.
  EXPECT_EQ(parsed.settings.find("SYSTEM." + std::string(255, 'X')), std::string());
  // K and the key of 255 letters are the two settings. The thousands of equal pieces must not add
  // entries, so the store stays small however long the line is.
  EXPECT_EQ(parsed.settings.size(), 2U);
}

using Kind = ConfigProblem::Kind;

// Each kind of line the reader passes over or reads otherwise than it seems,
// with the line it stands on. Line numbers count every line of the file,
// blank and comment lines included.
TEST(ConfigReader, RecordsWhatItPassesOverWithItsLine) {
  // 304 characters in all: the first 255 are read as the ADD line, and the remaining 49 letters
  // come back as an unknown key under the same line number.
  const std::string longLine = "ADD " + std::string(300, 'a');
  // Members left out of the designated initialisers are expected empty or zero, so a problem must
  // not carry a section name where none is listed. The text is the key without its qualifier, as
  // "DOS FOO x" gives FOO, but a qualifier with nothing behind it is reported itself. For
  // MissingEnd, line is where the section was left and sectionLine where it began; line is 0 when
  // the file simply ran out. An END that is not understood still closes its section, so that case
  // expects no MissingEnd besides.
  const struct {
    const char* what;
    std::string file;
    std::vector<ConfigProblem> problems;
  } cases[] = {
      {"a clean file",
       "; comment\n\nSYSTEM SECTION\nANY setting\nEND SYSTEM SECTION\nARCHIVER A\nIDENT 0,1A\n"
       "PACKAGE a=b\nEFFICIENCY 3\nEND ARCHIVER\n",
       {}},
      {"an unknown key",
       "\nARCHIVER ZIP\nEXTENSOIN zip\nDOS FOO x\nEND ARCHIVER\n",
       {{.kind = Kind::UnknownKey, .line = 3, .text = "EXTENSOIN", .section = "ZIP"},
        {.kind = Kind::UnknownKey, .line = 4, .text = "FOO", .section = "ZIP"}}},
      {"a qualifier alone",
       "ARCHIVER Z\nOS2\nEND ARCHIVER\n",
       {{.kind = Kind::UnknownKey, .line = 2, .text = "OS2", .section = "Z"}}},
      {"keys outside any section",
       "EXTENSION zip\nARCHVER ZIP\n",
       {{.kind = Kind::OutsideKey, .line = 1, .text = "EXTENSION"},
        {.kind = Kind::OutsideKey, .line = 2, .text = "ARCHVER"}}},
      {"a SYSTEM line that opens nothing",
       "SYSTEM SECTON\nSYSTEM SECTION\nSYSTEM x\n",
       {{.kind = Kind::Ignored, .line = 1, .text = "SYSTEM SECTON"},
        {.kind = Kind::Ignored, .line = 3, .text = "SYSTEM x"}}},
      {"a second ARCHIVER before END",
       "ARCHIVER A\nIDENT 0,1A\n\nARCHIVER B\nEND ARCHIVER\n",
       {{.kind = Kind::MissingEnd, .line = 4, .section = "A", .sectionLine = 1}}},
      {"a section left by the system section",
       "ARCHIVER A\nSYSTEM SECTION\nEND SYSTEM SECTION\n",
       {{.kind = Kind::MissingEnd, .line = 2, .section = "A", .sectionLine = 1}}},
      {"a section left by END SYSTEM SECTION",
       "ARCHIVER A\nEND SYSTEM SECTION\n",
       {{.kind = Kind::MissingEnd, .line = 2, .section = "A", .sectionLine = 1}}},
      {"a section at the end of the file",
       "ARCHIVER A\nEND ARCHIVER\nARCHIVER B\nIDENT 0,1A",
       {{.kind = Kind::MissingEnd, .line = 0, .section = "B", .sectionLine = 3}}},
      {"END lines not understood",
       "ARCHIVER A\nEND ARCHIVER ; done\nEND\n",
       {{.kind = Kind::UnknownEnd, .line = 2, .text = "ARCHIVER ; done"}, {.kind = Kind::UnknownEnd, .line = 3}}},
      {"a long line, once, and what its rest reads as",
       "ARCHIVER A\n" + longLine + "\nEND ARCHIVER\n",
       {{.kind = Kind::LongLine, .line = 2},
        {.kind = Kind::UnknownKey, .line = 2, .text = std::string(49, 'a'), .section = "A"}}},
      {"a line of exactly 255 characters", "ARCHIVER A\nADD " + std::string(251, 'a') + "\nEND ARCHIVER\n", {}},
      {"line ends of another system",
       "ARCHIVER A\r\n\r\nBAD x\r\nEND ARCHIVER\r\n",
       {{.kind = Kind::UnknownKey, .line = 3, .text = "BAD", .section = "A"}}},
  };
  // The lists are compared whole, so order counts too: the long line is recorded before the
  // unknown key that its rest turns into.
  for (const auto& c : cases)
    EXPECT_EQ(parseFile(c.file).problems, c.problems) << c.what;
}

// PACKAGE and the lines passed over change nothing that is read; each
// definition keeps where it was written and its packages.
TEST(ConfigReader, PackagesAndProblemsChangeNothingThatIsRead) {
  // The last END ARCHIVER stands outside a section and adds an empty definition. It is there so
  // that the noisy text can show what the source record of such a definition holds.
  const std::string clean = "ARCHIVER ZIP\nEXTENSION zip\nIDENT 0,504B0304\nADD zip %a\nEND ARCHIVER\n"
                            "END ARCHIVER\n";
  const std::string noisy = "ARCHIVER ZIP\nPACKAGE zip unzip=unzip ; both\nEXTENSION zip\nOS2 PACKAGE os2-zip\n"
                            "IDENT 0,504B0304\nBOGUS key\nADD zip %a\nEND ARCHIVER\nstray line\nEND ARCHIVER\n";
  const ParsedConfig expected = parseFile(clean);
  const ParsedConfig parsed = parseFile(noisy);
  // Definitions compare equal although they stand on different lines, because line numbers and
  // packages are kept apart in sources, with one entry for each definition in the same order.
  EXPECT_EQ(parsed.archivers, expected.archivers);
  EXPECT_EQ(parsed.settings, expected.settings);
  EXPECT_EQ(parsed.unknownEndLines, 0U);
  // The OS2 PACKAGE line leaves the packages of the plain line as they were, and the comment after
  // ';' is cut. The second entry has no ARCHIVER line to point to, so it takes the line of its END
  // ARCHIVER, 10, and an identLine of 0 because no IDENT was read.
  EXPECT_EQ(parsed.sources, (std::vector<ArchiverSource>{{.line = 1, .identLine = 5, .packages = "zip unzip=unzip"},
                                                         {.line = 10, .identLine = 0, .packages = ""}}));
  // BOGUS inside the section and the stray line after it are the two problems; PACKAGE lines are
  // known keys and are not among them.
  EXPECT_EQ(parsed.problems.size(), 2U);
}

// A section's values carry over to the next when it is not ended, and so do
// its line and packages.
TEST(ConfigReader, ASectionThatRunsOnKeepsItsOwnLine) {
  // The ARCHIVER B line is passed over while section A is still open, so it changes neither the
  // name nor the starting line.
  const ParsedConfig parsed = parseFile("ARCHIVER A\nPACKAGE p\nIDENT 0,1A\nARCHIVER B\nEND ARCHIVER\n");
  // ASSERT rather than EXPECT, since the next check indexes the first element and would read past
  // an empty vector.
  ASSERT_EQ(parsed.archivers.size(), 1U);
  EXPECT_EQ(parsed.archivers[0].name[0], "A");
  EXPECT_EQ(parsed.sources, (std::vector<ArchiverSource>{{.line = 1, .identLine = 3, .packages = "p"}}));
}

// Arbitrary bytes mixed with the format's keywords. Whatever they hold, each
// stored text is one trimmed piece of a line: at most 255 characters, no NUL,
// no line feed, no surrounding whitespace.
TEST(ConfigReader, StoresOnlyWellFormedTextsFromBinaryInput) {
  // The keywords carry their blank or line feed so that they can take effect when random bytes
  // follow. The NUL entry needs the s suffix; as a plain literal it would become an empty string.
  const std::string tokens[] = {
      "ARCHIVER ", "END ARCHIVER\n", "ADD ", "DOS ", "OS2 ", "SYSTEM SECTION\n", "\n", "\0"s, ";", "\"", "'",
      "\r",        "\x1a",           "END ", " ",    "\t"};
  // The seed is fixed and the engine's number sequence is laid down by the C++ standard, so a
  // failure comes back with the same input on the next run.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20; ++round) {
    std::string raw;
    while (raw.size() < 64 * 1024) {
      // About one draw in three adds a keyword. Purely random bytes would hardly ever spell one,
      // and then no definitions would exist to be checked.
      if (rng() % 3 == 0)
        raw += tokens[rng() % std::size(tokens)];
      else
        raw += static_cast<char>(rng() % 256);
    }
    const ParsedConfig parsed = parseFile(raw);
    for (const ArchiverDefinition& d : parsed.archivers) {
      // Pointers avoid copying the variants, and the inner loop then checks the DOS and the OS2
      // text alike.
      for (const Variants* field :
           {&d.name, &d.extension, &d.ident, &d.listPrefix, &d.addCommand, &d.extractCommand, &d.viewCommand,
            &d.deleteCommand, &d.addCommentCommand, &d.freshenCommand, &d.updateCommand, &d.testCommand}) {
        for (const std::string& text : *field) {
          EXPECT_LE(text.size(), maxLineLength);
          // The suffix matters here as well: without it the search set would end at the NUL and be
          // empty, and the check would pass for any text.
          EXPECT_EQ(text.find_first_of("\0\n"s), std::string::npos);
          // front() and back() are undefined on an empty string, and empty fields are normal here.
          if (!text.empty()) {
            EXPECT_FALSE(isBlank(text.front()));
            // The end is checked for a space rather than with isBlank, because a value may keep a
            // trailing tab.
            EXPECT_NE(text.back(), ' ');
          }
        }
      }
    }
  }
}

} // namespace
} // namespace varnox
