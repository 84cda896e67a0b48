// SPDX-License-Identifier: MIT
#include "archive/identification.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec/command_line.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

using Definitions = std::vector<ArchiverDefinition>;
using test::TempDir;

// Fills variant 0, which these tests expect to be read, and turns variant 1 into a trap. Other
// fields keep their defaults, so a definition has no IDENTTEST until withTest() adds one.
ArchiverDefinition definition(std::string name, std::string extension, std::string ident) {
  ArchiverDefinition result;
  result.name[0] = std::move(name);
  result.extension[0] = std::move(extension);
  result.ident[0] = std::move(ident);
  // The other variant must never be read.
  result.extension[1] = "never";
  // A lone comma parses to offset 0 without bytes and matches any archive that is opened. Were
  // this variant read by mistake, the wrong index would come out.
  result.ident[1] = ",";
  return result;
}

// std::byte has no implicit conversion from int, so the casts are gathered here. Values are meant
// to be 0 to 255.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
  std::vector<std::byte> result;
  for (const int value : values)
    result.push_back(static_cast<std::byte>(value));
  return result;
}

// Writes two upper-case digits per byte, the form parseIdent reads back: "HEAD" becomes 48454144.
std::string hexOf(std::string_view bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string hex;
  for (const char c : bytes) {
    // The cast to unsigned char must come before the shift. Where char is signed, a byte such as
    // 0xFF would otherwise be negative and index before the table.
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// Stands at index 0 as the fallback. None of the contents used here begins with FF FF, so a result
// of 0 means that nothing matched. It must be defined above the other namespace-scope lists that
// copy it, since these are initialised in order.
const ArchiverDefinition first = definition("FIRST", "fst", "0,FFFF");

struct Case {
  const char* what;
  Definitions definitions;
  std::string archiveName;
  // An empty string is not the same as an absent one: it makes a file of length 0, which is judged
  // by signature, while an absent file is judged by its name.
  std::optional<std::string> contents; // absent: no such file
  // Index into definitions, where 0 is also the answer when no definition matches.
  std::size_t expected;
};

void expectIdentified(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory, so an archive written for one cannot turn another's new
    // archive into an existing one.
    const TempDir dir;
    if (c.contents)
      dir.write(c.archiveName, *c.contents);
    const Identifier identifier(c.definitions);
    // identify() gives an optional, so having no answer differs from any expected index, 0
    // included.
    EXPECT_EQ(identifier.identify((dir / c.archiveName).string()), c.expected);
  }
}

TEST(Identification, ExistingArchiveIsChosenBySignature) {
  // For existing archives the definitions' order decides, not their extension or the length of
  // their signature. "PK.." matches both P (0,50) and PK (0,504B) but not Z (0,5A), so the later
  // match, index 2, is the result.
  const Definitions three = {first, definition("ARJ", "arj", "0,60EA"), definition("ZIP", "zip", "0,504B0304")};
  expectIdentified({
      {"signature beats extension", three, "x.arj", std::string("PK\x03\x04rest"), 2},
      {"signature beats extension, earlier definition", three, "x.zip", std::string("\x60\xEA\x01\x02"), 1},
      {"no match gives the first even when the extension is another's", three, "x.zip", "nothing", 0},
      {"the last of several matches wins",
       {first, definition("P", "", "0,50"), definition("PK", "", "0,504B"), definition("Z", "", "0,5A")},
       "x",
       "PK..",
       2},
      {"an empty IDENT is never chosen", {first, definition("E", "zip", "")}, "x.zip", "abc", 0},
  });
}

// A negative offset counts back from the end of the file, and a signature must lie wholly inside
// it. One that does not fit simply fails to match and leaves an earlier match standing.
TEST(Identification, SignatureAtAnOffset) {
  // In the four bytes ABCD, -4 is position 0 and still valid, while -5 lies before the start.
  // Position 3 is the last byte, so 3,44 matches but 3,4445 would need a fifth. Contents with zero
  // bytes pass their length explicitly, because a plain literal would end at the first zero.
  expectIdentified({
      {"-2 compares the last two bytes",
       {first, definition("T", "", "-2,CAFE")},
       "a",
       std::string("\0\0\xCA\xFE", 4),
       1},
      {"-2 does not look at the start",
       {first, definition("T", "", "-2,CAFE")},
       "a",
       std::string("\xCA\xFE\0\0", 4),
       0},
      {"a positive offset counts from the start", {first, definition("M", "", "2,4344")}, "a", "ABCDE", 1},
      {"negative offset as far back as the start",
       {first, definition("A", "", "0,41"), definition("F", "", "-4,41")},
       "a",
       "ABCD",
       2},
      {"negative offset beyond the start, earlier ones unaffected",
       {first, definition("A", "", "0,41"), definition("F", "", "-5,41")},
       "a",
       "ABCD",
       1},
      {"the last byte by a positive offset",
       {first, definition("A", "", "0,41"), definition("L", "", "3,44")},
       "a",
       "ABCD",
       2},
      {"positive offset beyond the end, earlier ones unaffected",
       {first, definition("A", "", "0,41"), definition("F", "", "4,41")},
       "a",
       "ABCD",
       1},
      {"a signature running past the end",
       {first, definition("A", "", "0,41"), definition("F", "", "3,4445")},
       "a",
       "ABCD",
       1},
      {"a signature longer than the file", {first, definition("F", "", "-4,4142434445")}, "a", "ABCD", 0},
  });
}

TEST(Identification, SignatureTextForms) {
  // An odd digit count is padded in front: B2C is read as 0B2C, not B2C0. The blank in " 1zz" is a
  // digit 0 like each z, giving 01 00. A signature without bytes matches whatever its offset: "7"
  // matches the three bytes ABC, and "5," matches an empty file.
  expectIdentified({
      {"three hex digits are padded to four", {first, definition("P", "", "0,B2C")}, "a", std::string("\x0B\x2C"), 1},
      {"not read as the first three digits", {first, definition("P", "", "0,B2C")}, "a", std::string("\xB2\xC0"), 0},
      {"lower-case digits", {first, definition("P", "", "0,cafe")}, "a", std::string("\xCA\xFE"), 1},
      {"no comma matches every existing archive",
       {first, definition("A", "", "0,41"), definition("ANY", "", "7")},
       "a",
       "ABC",
       2},
      {"no comma matches an empty archive too", {first, definition("ANY", "", "7")}, "a", "", 1},
      {"an empty archive matches an empty signature",
       {first, definition("E", "", "5,"), definition("Z", "", "0,00")},
       "a",
       "",
       1},
      {"an empty archive matches no other signature", {first, definition("Z", "", "0,00")}, "a", "", 0},
      {"blanks and other characters are the digit 0",
       {first, definition("B", "", "0, 1zz")},
       "a",
       std::string("\x01\x00", 2),
       1},
  });
}

TEST(Identification, MissingArchiveIsChosenByExtension) {
  // ONE and TWO share an extension, so new.pak fits both and the later, index 2, wins. The
  // signatures play no part, as there is no file to read.
  const Definitions paks = {first, definition("ONE", "pak", "0,11"), definition("TWO", "pak", "0,22"),
                            definition("ZIP", "zip", "0,33")};
  // A dotted extension is compared with the end of the file name and needs a dot before it within
  // that name. x.tar.gz therefore fits both gz and tar.gz, and the order of the definitions
  // decides: the later one wins even if it is the shorter. dir/tar.gz, xtar.gz and d.tar/.gz all
  // lack that dot.
  expectIdentified({
      {"the later of two definitions wins", paks, "new.pak", std::nullopt, 2},
      {"an extension nobody has gives the first", paks, "new.rar", std::nullopt, 0},
      {"a definition with an empty IDENT is never chosen",
       {first, definition("P", "pak", "")},
       "new.pak",
       std::nullopt,
       0},
      {"case is ignored", {first, definition("ARC", "ARC", "0,1A")}, "new.arc", std::nullopt, 1},
      {"case is ignored the other way", {first, definition("ARC", "arc", "0,1A")}, "NEW.ARC", std::nullopt, 1},
      {"an extension with a dot matches the end of the name",
       {first, definition("GZ", "gz", "0,1F8B"), definition("TGZ", "tar.gz", "0,1F8B")},
       "x.tar.gz",
       std::nullopt,
       2},
      {"a name without the dotted extension's first part",
       {first, definition("GZ", "gz", "0,1F8B"), definition("TGZ", "tar.gz", "0,1F8B")},
       "x.gz",
       std::nullopt,
       1},
      {"the dotted extension, case ignored, wins only where it stands later",
       {first, definition("TGZ", "TAR.GZ", "0,1F8B"), definition("GZ", "gz", "0,1F8B")},
       "x.tar.gz",
       std::nullopt,
       2},
      {"a dotted extension is not all of the name",
       {first, definition("TGZ", "tar.gz", "0,1F8B")},
       "dir/tar.gz",
       std::nullopt,
       0},
      {"nor a name that only ends in its letters",
       {first, definition("TGZ", "tar.gz", "0,1F8B")},
       "xtar.gz",
       std::nullopt,
       0},
      {"nor a name whose dot lies in a directory",
       {first, definition("TGZ", "tar.gz", "0,1F8B")},
       "d.tar/.gz",
       std::nullopt,
       0},
      {"the extension is compared whole, not its start",
       {first, definition("ARC", "arc", "0,1A")},
       "x.arcx",
       std::nullopt,
       0},
      {"nor a part of it", {first, definition("AR", "ar", "0,1A")}, "x.arc", std::nullopt, 0},
      {"an empty extension matches a name without a dot",
       {first, definition("N", "", "0,00")},
       "newfile",
       std::nullopt,
       1},
      {"a dot in a directory is no extension",
       {first, definition("D", "d", "0,00"), definition("N", "", "0,00")},
       "dir.d/newfile",
       std::nullopt,
       2},
  });
}

// The last definition matches any archive that is opened; the second only by extension.
const Definitions openedOrNot = {first, definition("ZIP", "zip", "0,504B"), definition("ANY", "other", ",")};

TEST(Identification, DirectoryNamedAsTheArchiveGoesByExtension) {
  const TempDir dir;
  std::filesystem::create_directory(dir / "dir.zip");
  // 1 shows that the extension decided. Had the directory been read as an archive, ANY would have
  // matched and given 2.
  EXPECT_EQ(Identifier(openedOrNot).identify((dir / "dir.zip").string()), 1u);
}

// Opening a FIFO for reading normally waits for a writer, and there is none here. The
// identification therefore runs on a thread of its own, so that a hang becomes a failure instead
// of stopping the whole run.
TEST(Identification, FifoReadsAsAnEmptyArchiveWithoutBlocking) {
  const TempDir dir;
  const std::string fifo = (dir / "pipe.zip").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The thread is detached and may outlive this function. It shares ownership of the promise and
  // copies the path, so neither depends on this stack frame.
  auto promise = std::make_shared<std::promise<std::optional<std::size_t>>>();
  auto result = promise->get_future();
  std::thread([promise, fifo] { promise->set_value(Identifier(openedOrNot).identify(fifo)); }).detach();
  // The thirty seconds are an upper limit; the wait ends as soon as a result is there.
  if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    // Give the blocked reader a writer, so the thread can end.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    result.wait();
    if (writer >= 0)
      ::close(writer);
    FAIL() << "identification blocked on a FIFO";
  }
  // ANY at index 2 matches because the FIFO was opened and read as empty. Going by the extension
  // would have given 1.
  EXPECT_EQ(result.get(), 2u);
}

// Without definitions there is no first one to fall back on, so the result is empty rather than 0,
// for an existing and for a new archive.
TEST(Identification, NoDefinitionsGivesNothing) {
  const TempDir dir;
  dir.write("x.zip", "PK");
  const Definitions none;
  EXPECT_EQ(Identifier(none).identify((dir / "x.zip").string()), std::nullopt);
  EXPECT_EQ(Identifier(none).identify((dir / "new.zip").string()), std::nullopt);
}

TEST(Identification, OneIdentifierServesArchiveAfterArchive) {
  const TempDir dir;
  dir.write("a.zip", "PK\x03\x04");
  dir.write("b.zip", "\x60\xEA");
  const Definitions three = {first, definition("ARJ", "arj", "0,60EA"), definition("ZIP", "zip", "0,504B0304")};
  // The same object is asked about a.zip, b.zip, a new name and a.zip again. The repeated question
  // shows that nothing read from one archive colours the answer for the next.
  const Identifier identifier(three);
  EXPECT_EQ(identifier.identify((dir / "a.zip").string()), 2u);
  EXPECT_EQ(identifier.identify((dir / "b.zip").string()), 1u);
  EXPECT_EQ(identifier.identify((dir / "new.arj").string()), 1u);
  EXPECT_EQ(identifier.identify((dir / "a.zip").string()), 2u);
}

TEST(Identification, SignaturesFarInsideABigFile) {
  constexpr std::size_t size = 200000;
  // The filler is zero bytes, and place() overwrites it in place with text of equal length, so the
  // size stays 200000 and the offsets from the end hold.
  std::string contents(size, '\0');
  const auto place = [&](std::size_t at, std::string_view bytes) { contents.replace(at, bytes.size(), bytes); };
  place(10, "HEAD");
  place(64999, "WXYZ");     // ends one byte past the head that the first cache filler needs
  place(65530, "ABCDEFGH"); // "CDEF" ends at 64 KiB, "EFGH" crosses it
  place(100000, "DEEP");
  // Position 99993, which is offset -100007 from the end.
  place(size - 100000 - 7, "BACK");
  // Position 134458, offset -65542. The text ends two bytes before the last 64 KiB, which begin at
  // 134464, where TLIM is placed.
  place(size - 65536 - 6, "TEDG");
  place(size - 65536, "TLIM");
  place(size - 10, "TAIL");
  const TempDir dir;
  dir.write("big", contents);

  struct Signature {
    std::string ident;
    bool matches;
  };
  const auto at = [](long offset, std::string_view bytes) { return std::to_string(offset) + "," + hexOf(bytes); };
  // The size is made signed so that 10 - end gives -199990. With an unsigned size it would wrap to
  // a huge positive number.
  const long end = static_cast<long>(size);
  // HEAD, TAIL and WXYZ are each looked up from both ends and must be found at the same place. The
  // last entry asks for a zero byte at -200001: the file begins with a zero byte, so an offset
  // clamped to the start would match by mistake.
  const Signature signatures[] = {
      {at(10, "HEAD"), true},          {at(65534, "EFGH"), true},
      {at(100000, "DEEP"), true},      {at(100000, "DEEQ"), false},
      {at(-100007, "BACK"), true},     {at(-100007, "BACL"), false},
      {at(65532, "CDEF"), true},       {at(-65542, "TEDG"), true},
      {at(-65536, "TLIM"), true},      {at(-10, "TAIL"), true},
      {at(end - 10, "TAIL"), true},    {at(10 - end, "HEAD"), true},
      {at(64999 - end, "WXYZ"), true}, {at(64999, "WXYZ"), true},
      {at(end - 2, "IL"), false},      {at(-(end + 1), std::string_view("\0", 1)), false}, // one byte before the start
  };
  for (const Signature& signature : signatures) {
    SCOPED_TRACE(signature.ident);
    // Two definitions that fill both caches but match nothing.
    const Definitions definitions = {first, definition("H", "", "65000,EEEE"), definition("T", "", "-65000,EEEE"),
                                     definition("S", "", signature.ident)};
    // The fillers look for EEEE at 65000 and at 135000, where the file holds other bytes. So
    // either the tested signature at index 3 matches or the fallback 0 is left.
    EXPECT_EQ(Identifier(definitions).identify((dir / "big").string()), signature.matches ? 3u : 0u);
    // And alone, with no cache beyond the signature itself.
    const Definitions alone = {first, definition("S", "", signature.ident)};
    EXPECT_EQ(Identifier(alone).identify((dir / "big").string()), signature.matches ? 1u : 0u);
  }
}

TEST(Identification, ParsesIdentTexts) {
  struct IdentCase {
    std::string ident;
    std::int64_t offset;
    std::vector<std::byte> bytes;
  };
  // The offset is read as atoi would: leading blanks, a sign, then digits up to the first other
  // character, so " 12abc" is 12 and "- 5" is 0. It is clamped to the range of int although its
  // field is 64 bits wide. What follows the first comma is hex, where a second comma is one more
  // digit 0: "a,b" is padded to "0a,b" and gives 0A 0B.
  const IdentCase cases[] = {
      {"0,504B0304", 0, bytesOf({0x50, 0x4B, 0x03, 0x04})},
      {"-22,504b0506", -22, bytesOf({0x50, 0x4B, 0x05, 0x06})},
      {"  +12,FF", 12, bytesOf({0xFF})},
      {"\t-7,FF", -7, bytesOf({0xFF})},
      {"- 5,FF", 0, bytesOf({0xFF})},
      {" 12abc,FF", 12, bytesOf({0xFF})},
      {"abc,FF", 0, bytesOf({0xFF})},
      {"7", 7, {}},
      {"3,", 3, {}},
      {"", 0, {}},
      {",ABC", 0, bytesOf({0x0A, 0xBC})},
      {"0,G1zz", 0, bytesOf({0x01, 0x00})},
      {"0, 1 2", 0, bytesOf({0x01, 0x02})},
      {"0,a,b", 0, bytesOf({0x0A, 0x0B})},
      {"99999999999,FF", INT_MAX, bytesOf({0xFF})},
      {"-99999999999,FF", INT_MIN, bytesOf({0xFF})},
  };
  for (const IdentCase& c : cases) {
    const Signature signature = parseIdent(c.ident);
    EXPECT_EQ(signature.offset, c.offset) << '"' << c.ident << '"';
    EXPECT_EQ(signature.bytes, c.bytes) << '"' << c.ident << '"';
  }
}

// decodeHex stops at the end of the hex text or of the output, whichever comes first. It ignores a
// lone last digit, so the padding that parseIdent shows must happen before the text is decoded.
TEST(Identification, DecodesHexPairsIntoTheOutputOnly) {
  struct HexCase {
    std::string hex;
    std::size_t outputSize;
    std::vector<std::byte> expected;
  };
  const HexCase cases[] = {
      {"A1b2", 2, bytesOf({0xA1, 0xB2})}, {"0f9F", 2, bytesOf({0x0F, 0x9F})},
      {"zz-.", 2, bytesOf({0x00, 0x00})}, {"ABC", 2, bytesOf({0xAB, 0xEE})}, // a lone last digit writes nothing
      {"ABCD", 1, bytesOf({0xAB})},                                          // never beyond the output
      {"", 1, bytesOf({0xEE})},
  };
  for (const HexCase& c : cases) {
    // The 0xEE filler tells a byte that was left alone from one decoded as 0.
    std::vector<std::byte> output(c.outputSize, std::byte{0xEE});
    decodeHex(output, c.hex);
    EXPECT_EQ(output, c.expected) << c.hex;
  }
}

// As in definition(), variant 0 is the one to be read. The other holds a different command, which
// would show up in the recorded lines if it were run.
ArchiverDefinition withTest(ArchiverDefinition d, std::string identTest) {
  d.identTest[0] = std::move(identTest);
  d.identTest[1] = "never";
  return d;
}

// The tarball section below the single-file one, as the shipped compressors
// stand: same IDENT, and a test decides.
const Definitions compressor = {first, definition("SINGLE", "gz", "0,1F8B"),
                                withTest(definition("TARBALL", "tar.gz", "0,1F8B"), "probe %a")};

// 0 chooses the tarball, any other verdict the section above; a test that
// could not run chooses nothing and names itself with its result.
TEST(Identification, AnIdentTestDecidesAmongSectionsWithTheSameSignature) {
  const TempDir dir;
  const std::string archive = (dir / "x.dat").string();
  dir.write("x.dat", "\x1F\x8B rest");
  std::vector<std::string> ran;
  // 0 picks the tarball at index 2, while 1, 2, 124 and 128 pick the section above it. 125 to 127
  // and -1 mean that the test did not run; 124 and 128 stand just outside that range to pin its
  // edges.
  for (const int result : {0, 1, 2, 124, 128, 125, 126, 127, -1}) {
    SCOPED_TRACE(result);
    ran.clear();
    // The runner is replaced by one that records the line and returns the chosen result, so no
    // program is started.
    const Identifier identifier(compressor, [&](const CommandLine& line) {
      ran.push_back(line.text());
      return result;
    });
    const Identification found = identifier.identifyFully(archive);
    const bool couldNotRun = result == -1 || (result >= 125 && result <= 127);
    EXPECT_EQ(found.index, couldNotRun ? std::nullopt : std::optional<std::size_t>(result == 0 ? 2u : 1u));
    EXPECT_EQ(found.untested, couldNotRun ? std::optional<std::size_t>(2u) : std::nullopt);
    // The result is reported just for a test that could not run. After a verdict such as 1 or 2
    // the field stays 0.
    EXPECT_EQ(found.testResult, couldNotRun ? result : 0);
    // One run, with %a replaced by the archive's path. This is checked before identify() is called
    // below, so a run made there cannot add to the list.
    EXPECT_EQ(ran, std::vector<std::string>{"probe " + archive});
    // identify() has no way to report a test that could not run and gives the first definition
    // instead, where identifyFully() leaves the index empty.
    EXPECT_EQ(identifier.identify(archive), couldNotRun ? 0u : found.index);
  }
}

TEST(Identification, AnIdentTestRunsOnlyWhenItsSignatureMatches) {
  const TempDir dir;
  dir.write("x.zip", "PK\x03\x04");
  int runs = 0;
  // The comma expression counts the run and returns 0, the verdict that would choose the tarball.
  const Identifier identifier(compressor, [&](const CommandLine&) { return ++runs, 0; });
  EXPECT_EQ(identifier.identify((dir / "x.zip").string()), 0u);
  // A new archive goes by its name alone.
  EXPECT_EQ(identifier.identify((dir / "new.tar.gz").string()), 2u);
  EXPECT_EQ(identifier.identify((dir / "new.gz").string()), 1u);
  // Checked after the existing archive and both new names, so it covers the three calls together.
  EXPECT_EQ(runs, 0);
}

// The shipped runner starts the real program, through the shell where the
// line redirects, and only its status counts.
TEST(Identification, TheIdentTestIsARealCommandOnTheArchive) {
  const TempDir dir;
  dir.write("tar.dat", std::string("\x1F\x8B") + "holds a tarball");
  dir.write("one.dat", std::string("\x1F\x8B") + "holds one file");
  // The quote, the blank and $(x) in the name must reach grep as one literal argument, both when
  // the program is started directly and when the shell reads the line.
  dir.write("it's $(x).dat", std::string("\x1F\x8B") + "holds a tarball");
  // The first form has no redirection and is started directly; the second goes through the shell.
  // grep exits with 0 when it finds the word and with 1 when it does not, so both must give the
  // same choice.
  for (const std::string& test : {std::string("grep -q tarball %a"), std::string("grep tarball %a > /dev/null")}) {
    SCOPED_TRACE(test);
    const Definitions definitions = {first, definition("SINGLE", "gz", "0,1F8B"),
                                     withTest(definition("TARBALL", "tar.gz", "0,1F8B"), test)};
    const Identifier identifier(definitions);
    EXPECT_EQ(identifier.identify((dir / "tar.dat").string()), 2u);
    EXPECT_EQ(identifier.identify((dir / "one.dat").string()), 1u);
    EXPECT_EQ(identifier.identify((dir / "it's $(x).dat").string()), 2u);
  }
}

// What the real shell and runner give for a test that cannot run, and for
// one that decides.
TEST(Identification, ATestThatCannotRunIsToldFromOneThatDoesNotFit) {
  const TempDir dir;
  dir.write("x.dat", std::string("\x1F\x8B") + "holds one file");
  dir.write("plain", "a plain file");
  ::chmod((dir / "plain").c_str(), 0644);
  // A program that cannot be started directly gives -1. Through the shell the same failure is
  // status 127, or 126 for a file that exists but has no execute permission. The exit lines carry
  // "</dev/null" because exit is a shell builtin and needs the redirection to get to a shell.
  const struct {
    std::string test;
    std::optional<int> cannotRun; // absent: the test decided
  } cases[] = {
      {"/nonexistent/probe %a", -1},
      {"/nonexistent/probe %a > /dev/null", 127},
      {"nosuch-program-of-varnox %a > /dev/null", 127},
      {(dir / "plain").string() + " %a > /dev/null", 126},
      {"exit 125 </dev/null", 125},
      {"exit 1 </dev/null", std::nullopt},
      {"exit 2 </dev/null", std::nullopt},
      {"grep -q tarball %a", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.test);
    const Definitions definitions = {first, definition("SINGLE", "gz", "0,1F8B"),
                                     withTest(definition("TARBALL", "tar.gz", "0,1F8B"), c.test)};
    // No runner is passed, so the command is really run.
    const Identification found = Identifier(definitions).identifyFully((dir / "x.dat").string());
    if (c.cannotRun) {
      // The section above is not chosen in place of the undecided one, although its signature
      // matched.
      EXPECT_EQ(found.index, std::nullopt);
      EXPECT_EQ(found.untested, 2u);
      EXPECT_EQ(found.testResult, *c.cannotRun);
    } else {
      // Any other nonzero status is a verdict against the tarball, so SINGLE at index 1 remains.
      EXPECT_EQ(found.index, 1u);
      EXPECT_EQ(found.untested, std::nullopt);
    }
  }
}

TEST(Identification, TakesTheExtensionOfTheFileNamePart) {
  // The text after the last dot of the last path component, with its case kept, so whoever
  // compares it must ignore case. ".hidden" gives "hidden", unlike
  // std::filesystem::path::extension(), which finds none there. "x." and "noext" both give an
  // empty text, and x.tar.gz gives just gz, so this alone cannot recognise a dotted extension such
  // as tar.gz.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"x.zip", "zip"}, {"/a/b/X.ZIP", "ZIP"}, {"x.tar.gz", "gz"},    {"noext", ""}, {"x.", ""},
      {"a.d/b", ""},    {"/p.q/r.s", "s"},     {".hidden", "hidden"}, {"dir/", ""},  {"", ""},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(archiveExtension(path), extension) << path;
}

} // namespace
} // namespace varnox
