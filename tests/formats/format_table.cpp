// SPDX-License-Identifier: MIT
#include "formats/format_table.h"

#include <map>
#include <ostream>

namespace varnox::test::formats {
namespace {

// The source tree as arguments of a creating command: with its directory,
// and file by file for tools that keep no directories.
#define SOURCE_TREE "a.txt b.txt sub 'my file.txt' big.txt"
// Both macros are string literals, so they join the literals around them at compile time. The
// quotes around my file.txt are for the shell, which would otherwise read two names. Here
// sub/c.txt stands where the other macro has sub.
#define SOURCE_FILES "a.txt b.txt sub/c.txt 'my file.txt' big.txt"

// The names of SOURCE_TREE once more, one element per name and so without shell quotes; a file
// added to the macro has to be added here too. tarball() copies this list into rows, so the first
// call of formatRows() must come after the dynamic initialisation of this file.
const std::vector<std::string> treeArgs = {"a.txt", "b.txt", "sub", "my file.txt", "big.txt"};
// The counterpart of SOURCE_FILES, used by the Arc, Cab and Ar rows. Cab still has Layout::tree,
// because it keeps sub/ in the name, while Arc and Ar are Layout::flat.
const std::vector<std::string> fileArgs = {"a.txt", "b.txt", "sub/c.txt", "my file.txt", "big.txt"};

// The base of the Zip, SevenZip, Arj and Arc rows. Tar appends, deletes and updates but has no
// opFreshen, so its row spells out its own flags instead of starting from this set.
constexpr unsigned readWrite = opSelect | opAppend | opDelete | opFreshen | opUpdate;

// A package of the tree: a .deb built by dpkg-deb of FILES, an .rpm by
// rpmbuild of the whole source tree.
#define MAKE_DEB(FILES)                                                                                                \
  "mkdir -p ../deb/DEBIAN ../deb/opt/sample && cp -a " FILES " ../deb/opt/sample/ && "                                 \
  "printf '%s\\n' 'Package: varnox-sample' 'Version: 1.0' 'Architecture: all' "                                        \
  "'Maintainer: Varnox <varnox@example.invalid>' 'Description: sample package' "                                       \
  "> ../deb/DEBIAN/control && dpkg-deb --root-owner-group -Zxz -b ../deb \"$1\" >/dev/null"
// The recipe is a macro because FILES must be a literal that joins the text around it. That lets
// the dash case reuse it with DASH, where the command becomes cp -a -- -dash.txt a.txt and the two
// dashes end the options before the names.
const char* const makeDeb = MAKE_DEB(SOURCE_TREE);
// It takes no list of files: sample_src is $PWD, so whatever lies in the current directory is
// packed, and the same string serves the dash case. top is made absolute because rpmbuild runs the
// %install step in a directory of its own. The percent words are arguments of printf, not its
// format, so they reach the spec file unchanged. The last cp relies on the glob matching exactly
// one package, and noarch fixes the directory it looks in.
const char* const makeRpm =
    "top=$(cd .. && pwd)/rpm && mkdir -p \"$top/tmp\" && "
    "printf '%s\\n' 'Name: varnox-sample' 'Version: 1.0' 'Release: 1' 'Summary: sample package' 'License: MIT' "
    "'BuildArch: noarch' '%description' 'Sample package.' '%install' 'mkdir -p %{buildroot}/opt/sample' "
    "'cp -a %{sample_src}/. %{buildroot}/opt/sample/' '%files' '/opt/sample' > \"$top/sample.rpmbuild\" && "
    "rpmbuild -bb --quiet --define \"_topdir $top\" --define \"sample_src $PWD\" --define \"_tmppath $top/tmp\" "
    "--define '_build_id_links none' "
    "\"$top/sample.rpmbuild\" && cp \"$top\"/RPMS/noarch/*.rpm \"$1\"";

// The new archive of the whole tree, whatever its format: the Zip, SevenZip, Iso and Xar rows use
// it as well as the tar ones. The section is passed in because it can differ from the row's own,
// as in TarGz, which is listed under GZIP but creates new.tgz with TGZ.
NewArchive tarball(std::string name, std::string section) {
  return {std::move(name), std::move(section), treeArgs, Layout::tree};
}

// big.txt alone into an archive named after it.
NewArchive singleFile(std::string name, std::string section) {
  // The one argument has to match the name passed in: big.txt.xz goes with big.txt. The Gz row
  // builds its NewArchive by hand, as its note.txt.gz differs from the file inside and needs
  // Layout::named.
  return {std::move(name), std::move(section), {"big.txt"}, Layout::single};
}

// The tools of a compressed tarball's section: GNU tar, bsdtar for what
// GNU tar cannot read, and the compressor; of a single file's, what its
// lines run besides the compressor.
std::vector<std::string> tarballTools(std::vector<std::string> compressor) {
  // The parameter is the function's own copy, so it can grow in place. {"lzma", "xz"} becomes
  // lzma, xz, tar, bsdtar, tail, head, grep, and the fixture skips the row if one of the seven is
  // not installed, even one that the creating command does not run.
  compressor.insert(compressor.end(), {"tar", "bsdtar", "tail", "head", "grep"});
  return compressor;
}
// {"xz"} becomes xz, basename. The Gz row writes out its list instead, because it needs ln as
// well.
std::vector<std::string> singleTools(std::vector<std::string> compressor) {
  compressor.insert(compressor.end(), {"basename"});
  return compressor;
}

// No row carries both opListRefused and opListExtract. Zip and Arc add the first to readWrite,
// SevenZip and Arj the second; Ar and the single-file rows have neither.
constexpr unsigned listRefused = opSelect | opListRefused;
// opSelect is part of both sets, so rowsWith(opSelect) also returns the rows built on them. The
// single-file rows lack it, having only one file to choose from.
constexpr unsigned listRead = opSelect | opListExtract;

// The fields go by position. Each row fills either the fourth, a command that writes the archive
// to "$1", or the fifth, the name of a stored file, as RarFour, RarFive and Zoo do; the other one
// is an empty string. A row that has an added archive but no corruptStatus must write std::nullopt
// between them, as Tar does. Ids must be unique, because the dash cases are matched by id: three
// rows share the section CPIO and the name t.cpio.
std::vector<FormatRow> makeRows() {
  const std::vector<std::string> unar = {"unar", "lsar"};
  // clang-format off
  return {
      {"Zip", "ZIP", "t.zip", "zip -qr \"$1\" " SOURCE_TREE, "", {"zip", "unzip"}, Layout::tree,
       readWrite | opComment | opListAdd | opListRefused | opCutTested, 2, tarball("new.zip", "ZIP")},
      {"ZipSelfExtracting", "ZIP", "t.zip",
       "zip -qr ../plain.zip " SOURCE_TREE " && cat \"$(command -v unzipsfx)\" ../plain.zip > \"$1\" && zip -qA \"$1\"",
       "", {"zip", "unzip", "unzipsfx"}, Layout::tree, listRefused},
      {"SevenZip", "7Z", "t.7z", "7z a -y \"$1\" " SOURCE_TREE " >/dev/null", "", {"7z"}, Layout::tree,
       readWrite | opListAdd | opListExtract | opCutTested, 2, tarball("new.7z", "7Z")},
      {"Arj", "ARJ", "t.arj", "arj a -y \"$1\" " SOURCE_TREE " >/dev/null", "", {"arj", "7z"}, Layout::tree,
       readWrite | opComment | opListAdd | opListExtract | opCutTested, 3, tarball("new.arj", "ARJ")},
      {"Lzh", "LZH", "t.lzh", "jlha a \"$1\" " SOURCE_TREE " >/dev/null 2>&1 && lhasa t \"$1\" >/dev/null", "",
       {"jlha", "lhasa"}, Layout::tree, listRefused, 1},
      {"Arc", "ARC", "t.arc", "arc aw \"$1\" " SOURCE_FILES " >/dev/null", "", {"arc", "nomarch"}, Layout::flat,
       readWrite | opListRefused, 1, NewArchive{"new.arc", "ARC", fileArgs, Layout::flat}},
      {"Cab", "CAB", "t.cab", "gcab -c -z \"$1\" " SOURCE_FILES, "", {"gcab", "cabextract", "7z"}, Layout::tree,
       listRead | opCreateOnly | opCutTested, 1, NewArchive{"new.cab", "CAB", fileArgs, Layout::tree}},
      {"Tar", "TAR", "t.tar", "tar -cf \"$1\" " SOURCE_TREE, "", {"tar"}, Layout::tree,
       listRead | opAppend | opDelete | opUpdate | opListAdd, std::nullopt, tarball("new.tar", "TAR")},
      {"TarGz", "GZIP", "t.tar.gz", "tar -czf \"$1\" " SOURCE_TREE, "", tarballTools({"gzip"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 1, tarball("new.tgz", "TGZ")},
      {"TarBz2", "BZIP2", "t.tar.bz2", "tar -cjf \"$1\" " SOURCE_TREE, "", tarballTools({"bzip2"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 2, tarball("new.tbz2", "TBZ2")},
      {"TarXz", "XZ", "t.tar.xz", "tar -cJf \"$1\" " SOURCE_TREE, "", tarballTools({"xz"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 1, tarball("new.txz", "TXZ")},
      {"TarZst", "ZSTD", "t.tar.zst", "tar --zstd -cf \"$1\" " SOURCE_TREE, "", tarballTools({"zstd"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 1, tarball("new.tzst", "TZST")},
      {"TarLz", "LZIP", "t.tar.lz", "tar --lzip -cf \"$1\" " SOURCE_TREE, "", tarballTools({"lzip"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 2, tarball("new.tlz", "TLZ")},
      {"TarLzma", "LZMA", "t.tar.lzma", "tar -I lzma -cf \"$1\" " SOURCE_TREE, "", tarballTools({"lzma", "xz"}),
       Layout::tree, listRead | opCreateOnly | opCutTested, 1, tarball("new.tar.lzma", "LZMA")},
      {"TarZ", "COMPRESS", "t.tar.Z", "tar -Zcf \"$1\" " SOURCE_TREE, "", tarballTools({"compress", "gzip"}), Layout::tree,
       listRead | opCreateOnly, std::nullopt, tarball("new.taz", "TAZ")},
      {"TarLz4", "LZ4", "t.tar.lz4", "tar -I lz4 -cf \"$1\" " SOURCE_TREE, "", tarballTools({"lz4"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 66, tarball("new.tar.lz4", "LZ4")},
      {"TarLzo", "LZOP", "t.tar.lzo", "tar --lzop -cf \"$1\" " SOURCE_TREE, "", tarballTools({"lzop"}), Layout::tree,
       listRead | opCreateOnly | opCutTested, 1, tarball("new.tzo", "TZO")},
      // GNU tar cannot read through lrzip: bsdtar does, and nothing writes it.
      {"TarLrz", "LRZIP", "t.tar.lrz", "tar -cf - " SOURCE_TREE " | lrzip -q -o \"$1\" >/dev/null 2>&1", "",
       tarballTools({"lrzip"}), Layout::tree, listRead | opCreateOnly | opCutTested, 1},
      // A cpio inside a compressor: GNU tar refuses it, bsdtar reads it.
      {"CpioGz", "GZIP", "t.cpio.gz", "bsdtar --format=newc -czf \"$1\" " SOURCE_TREE, "", tarballTools({"gzip"}),
       Layout::tree, listRead | opCutTested, 1},
      // A single compressed file holds big.txt. ADD makes one of exactly one
      // file: gzip keeps its name, the others give it back under the
      // archive's name without the extension, so the archive must be named
      // after it.
      {"Gz", "GZIP", "one.txt.gz", "gzip -c big.txt > \"$1\"", "", {"gzip", "basename", "ln"}, Layout::named,
       opCreateOnly | opCutTested | opOneFile, 1, NewArchive{"note.txt.gz", "GZIP", {"big.txt"}, Layout::named}},
      {"Bz2", "BZIP2", "one.txt.bz2", "bzip2 -c big.txt > \"$1\"", "", singleTools({"bzip2", "lsar"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 2, singleFile("big.txt.bz2", "BZIP2")},
      {"Xz", "XZ", "one.txt.xz", "xz -c big.txt > \"$1\"", "", singleTools({"xz"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 1, singleFile("big.txt.xz", "XZ")},
      {"Zst", "ZSTD", "one.txt.zst", "zstd -q -o \"$1\" big.txt", "", singleTools({"zstd"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 1, singleFile("big.txt.zst", "ZSTD")},
      {"Lz", "LZIP", "one.txt.lz", "lzip -k -o \"$1\" big.txt", "", singleTools({"lzip"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 2, singleFile("big.txt.lz", "LZIP")},
      {"Lzma", "LZMA", "one.txt.lzma", "lzma -c big.txt > \"$1\"", "", singleTools({"lzma", "xz", "lsar"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 1, singleFile("big.txt.lzma", "LZMA")},
      {"Lrz", "LRZIP", "one.txt.lrz", "lrzip -q -o \"$1\" big.txt 2>/dev/null", "", singleTools({"lrzip"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 1, singleFile("big.txt.lrz", "LRZIP")},
      {"Z", "COMPRESS", "one.txt.Z", "compress -c big.txt > \"$1\"", "", singleTools({"compress", "gzip", "lsar"}),
       Layout::single, opCreateOnly | opOneFile, std::nullopt, singleFile("big.txt.Z", "COMPRESS")},
      {"Lz4", "LZ4", "one.txt.lz4", "lz4 -q -c big.txt > \"$1\"", "", singleTools({"lz4"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 66, singleFile("big.txt.lz4", "LZ4")},
      {"Lzo", "LZOP", "one.txt.lzo", "lzop -c big.txt > \"$1\"", "", singleTools({"lzop"}), Layout::single,
       opCreateOnly | opCutTested | opOneFile, 1, singleFile("big.txt.lzo", "LZOP")},
      {"Cpio", "CPIO", "t.cpio", "bsdtar --format=newc -cf \"$1\" " SOURCE_TREE, "", {"bsdtar"}, Layout::tree,
       listRead | opCreateOnly, std::nullopt, tarball("new.cpio", "CPIO")},
      {"CpioOdc", "CPIO", "t.cpio", "bsdtar --format=odc -cf \"$1\" " SOURCE_TREE, "", {"bsdtar"}, Layout::tree,
       listRead},
      {"CpioBinary", "CPIO", "t.cpio", "bsdtar --format=bin -cf \"$1\" " SOURCE_TREE, "", {"bsdtar"}, Layout::tree,
       listRead},
      // ar splits list files at blanks: only lists without blanks are tried.
      {"Ar", "AR", "t.a", "ar rcU \"$1\" " SOURCE_FILES, "", {"ar"}, Layout::flat,
       opSelect | opAppend | opDelete | opUpdate | opListAddSplit | opCutTested, std::nullopt,
       NewArchive{"new.a", "AR", fileArgs, Layout::flat}},
      {"Deb", "DEB", "t.deb", makeDeb, "", {"dpkg-deb", "tar"}, Layout::package, listRead, 2},
      {"Iso", "ISO", "t.iso", "xorriso -dev \"$1\" -add " SOURCE_TREE " -- -commit >/dev/null 2>&1", "",
       {"xorriso", "7z"}, Layout::tree, listRead | opAppend | opDelete, std::nullopt, tarball("new.iso", "ISO")},
      {"Rpm", "RPM", "t.rpm", makeRpm, "", {"rpmbuild", "bsdtar", "rpm"}, Layout::package, listRead, 1},
      {"RarFour", "RAR", "t.rar", "", "stored-rarfour.rar", {"bsdtar", "lsar"}, Layout::handMade, listRead, 1},
      // A RAR 5 archive ends with a mark that a cut one lacks; RAR 4 need not.
      {"RarFive", "RAR", "t.rar", "", "stored-rarfive.rar", {"bsdtar", "lsar", "7z"}, Layout::handMade,
       listRead | opCutTested, 1},
      {"Zoo", "ZOO", "t.zoo", "", "stored.zoo", unar, Layout::handMade, listRefused, 1},
      // An old tar without the "ustar" mark matches no signature: GNU tar's
      // own reading (IDENTTEST) finds it a tar.
      {"TarVSeven", "TAR", "t.tar", "bsdtar --format=v7tar -cf \"$1\" " SOURCE_TREE, "",
       {"bsdtar", "tar"}, Layout::tree, listRead},
      // A self-extracting zip with an archive comment: neither its first bytes
      // nor its end are a zip's, so the fallback section takes it, and bsdtar
      // finds the zip inside.
      {"ZipSelfExtractingWithComment", "AUTO", "t.exe",
       "zip -qr ../plain.zip " SOURCE_TREE " && cat \"$(command -v unzipsfx)\" ../plain.zip > \"$1\" && "
       "zip -qA \"$1\" && echo note | zip -qz \"$1\"",
       "", {"zip", "unzipsfx", "bsdtar", "lhasa", "7z"}, Layout::tree, listRead},
      {"Xar", "XAR", "t.xar", "bsdtar --format=xar -cf \"$1\" " SOURCE_TREE, "", {"bsdtar", "7z"}, Layout::tree,
       listRead | opCreateOnly | opCutTested, 2, tarball("new.xar", "XAR")},
  };
  // clang-format on
}

// The archives holding "-dash.txt" and a.txt, by row id. Most writers need
// "--" before the names; jlha, arc and xorriso's -add take every word there
// as a name.
#define DASH "-- -dash.txt a.txt"
// Each key must be spelled exactly like a row's id, since a key without a row is dropped silently.
// RarFour, RarFive and Zoo have no entry: their archives are stored files, with no command that
// could make one holding "-dash.txt".
std::map<std::string, DashCase> makeDashCases() {
  // For archives that keep names: the list holds the one member to pick out, with a.txt beside it
  // as the one to leave. The last two fields keep their defaults.
  const auto named = [](std::string archive, std::string create) {
    return DashCase{std::move(archive), std::move(create), {"-dash.txt"}};
  };
  // One compressed file named after "-dash.txt"; VIEW takes no names.
  const auto single = [](std::string archive, std::string create) {
    // The list of names is empty, and the fourth field is the archive's name without its
    // extension: -dash.txt for -dash.txt.xz. The archive's own name starts with a dash too.
    return DashCase{std::move(archive), std::move(create), {}, "-dash.txt", false};
  };
  // For Deb and Rpm, whose members lie below the install directory. The member is written with a
  // leading "./" and the fourth field without it. Both must follow the /opt/sample of MAKE_DEB and
  // makeRpm: a change of directory there has to be made here as well.
  const auto packaged = [](std::string archive, std::string create, bool viewSelects) {
    return DashCase{
        std::move(archive), std::move(create), {"./opt/sample/-dash.txt"}, "opt/sample/-dash.txt", viewSelects};
  };
  // Cab is the one named() case that needs another viewSelects, so it is changed in a local copy
  // before the map is built from it.
  DashCase cab = named("dash.cab", "gcab -c -z \"$1\" " DASH);
  cab.viewSelects = false;
  // clang-format off
  return {
      {"Zip", named("dash.zip", "zip -q \"$1\" " DASH)},
      {"ZipSelfExtracting", named("dash.zip", "zip -q ../plain.zip " DASH " && "
                                  "cat \"$(command -v unzipsfx)\" ../plain.zip > \"$1\" && zip -qA \"$1\"")},
      {"SevenZip", named("dash.7z", "7z a -y \"$1\" " DASH " >/dev/null")},
      {"Arj", named("dash.arj", "arj a -y \"$1\" " DASH " >/dev/null")},
      {"Lzh", named("dash.lzh", "jlha a \"$1\" -dash.txt a.txt >/dev/null 2>&1 && lhasa t \"$1\" >/dev/null")},
      {"Arc", named("dash.arc", "arc aw \"$1\" -dash.txt a.txt >/dev/null")},
      {"Cab", cab},
      {"Tar", named("dash.tar", "tar -cf \"$1\" " DASH)},
      {"TarGz", named("dash.tar.gz", "tar -czf \"$1\" " DASH)},
      {"TarBz2", named("dash.tar.bz2", "tar -cjf \"$1\" " DASH)},
      {"TarXz", named("dash.tar.xz", "tar -cJf \"$1\" " DASH)},
      {"TarZst", named("dash.tar.zst", "tar --zstd -cf \"$1\" " DASH)},
      {"TarLz", named("dash.tar.lz", "tar --lzip -cf \"$1\" " DASH)},
      {"TarLzma", named("dash.tar.lzma", "tar -I lzma -cf \"$1\" " DASH)},
      {"TarZ", named("dash.tar.Z", "tar -Zcf \"$1\" " DASH)},
      {"TarLz4", named("dash.tar.lz4", "tar -I lz4 -cf \"$1\" " DASH)},
      {"TarLzo", named("dash.tar.lzo", "tar --lzop -cf \"$1\" " DASH)},
      {"TarLrz", named("dash.tar.lrz", "tar -cf - " DASH " | lrzip -q -o \"$1\" >/dev/null 2>&1")},
      {"CpioGz", named("dash.cpio.gz", "bsdtar --format=newc -czf \"$1\" " DASH)},
      {"Gz", single("-dash.txt.gz", "gzip -c -- -dash.txt > \"$1\"")},
      {"Bz2", single("-dash.txt.bz2", "bzip2 -c -- -dash.txt > \"$1\"")},
      {"Xz", single("-dash.txt.xz", "xz -c -- -dash.txt > \"$1\"")},
      {"Zst", single("-dash.txt.zst", "zstd -q -o \"$1\" -- -dash.txt")},
      {"Lz", single("-dash.txt.lz", "lzip -k -o \"$1\" -- -dash.txt")},
      {"Lzma", single("-dash.txt.lzma", "lzma -c -- -dash.txt > \"$1\"")},
      {"Lrz", single("-dash.txt.lrz", "lrzip -q -o \"$1\" -- -dash.txt 2>/dev/null")},
      {"Z", single("-dash.txt.Z", "compress -c -- -dash.txt > \"$1\"")},
      {"Lz4", single("-dash.txt.lz4", "lz4 -q -c -- -dash.txt > \"$1\"")},
      {"Lzo", single("-dash.txt.lzo", "lzop -c -- -dash.txt > \"$1\"")},
      {"Cpio", named("dash.cpio", "bsdtar --format=newc -cf \"$1\" " DASH)},
      {"CpioOdc", named("dash.cpio", "bsdtar --format=odc -cf \"$1\" " DASH)},
      {"CpioBinary", named("dash.cpio", "bsdtar --format=bin -cf \"$1\" " DASH)},
      {"Ar", named("dash.a", "ar rcU \"$1\" " DASH)},
      {"Deb", packaged("dash.deb", MAKE_DEB(DASH), false)},
      {"Iso", named("dash.iso", "xorriso -dev \"$1\" -add -dash.txt a.txt -- -commit >/dev/null 2>&1")},
      {"Rpm", packaged("dash.rpm", makeRpm, true)},
      {"TarVSeven", named("dash.tar", "bsdtar --format=v7tar -cf \"$1\" " DASH)},
      {"Xar", named("dash.xar", "bsdtar --format=xar -cf \"$1\" " DASH)},
      {"ZipSelfExtractingWithComment",
       named("dash.exe", "zip -q ../dash-plain.zip " DASH " && cat \"$(command -v unzipsfx)\" ../dash-plain.zip > "
                         "\"$1\" && zip -qA \"$1\" && echo note | zip -qz \"$1\"")},
  };
  // clang-format on
}

// Joins the two tables by id. A row whose id is not in the map, such as Zoo, keeps the dash that
// makeRows() gave it. This runs while formatRows() initialises its static, so nothing called from
// here may call formatRows() again.
std::vector<FormatRow> makeRowsWithDashCases() {
  std::vector<FormatRow> rows = makeRows();
  const std::map<std::string, DashCase> dashCases = makeDashCases();
  for (FormatRow& row : rows)
    if (const auto found = dashCases.find(row.id); found != dashCases.end())
      row.dash = found->second;
  return rows;
}

#undef DASH
#undef MAKE_DEB
#undef SOURCE_TREE
#undef SOURCE_FILES

// Copies the matching rows in table order. The parameter is a plain function pointer, which
// accepts only lambdas without captures; rowsWith() has to capture its argument and therefore has
// a loop of its own.
std::vector<FormatRow> rowsWhere(bool (*keep)(const FormatRow&)) {
  std::vector<FormatRow> rows;
  for (const FormatRow& row : formatRows())
    if (keep(row))
      rows.push_back(row);
  return rows;
}

} // namespace

// The table is built on the first call and kept until the program ends, so the reference stays
// valid and later calls cost nothing.
const std::vector<FormatRow>& formatRows() {
  static const std::vector<FormatRow> rows = makeRowsWithDashCases();
  return rows;
}

// A row must have all the given bits, not just one of them: opAppend | opFreshen gives Zip,
// SevenZip, Arj and Arc, but not Tar, which only appends. With 0 every row matches.
std::vector<FormatRow> rowsWith(unsigned operations) {
  std::vector<FormatRow> rows;
  for (const FormatRow& row : formatRows())
    if ((row.operations & operations) == operations)
      rows.push_back(row);
  return rows;
}

// Decided by the tenth field, not by a flag: TarLrz has opCreateOnly but no new archive, so it is
// left out.
std::vector<FormatRow> rowsThatAdd() {
  return rowsWhere([](const FormatRow& row) { return row.added.has_value(); });
}

// This is not the same set as rowsWith(opCutTested): Lzh has a status without that flag, and Ar
// has the flag with std::nullopt. A status of 0 would count as present.
std::vector<FormatRow> rowsThatDetectCorruption() {
  return rowsWhere([](const FormatRow& row) { return row.corruptStatus.has_value(); });
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FormatRow and outside the unnamed one; otherwise a failing test could show the row as raw bytes.
// It prints, for example, Zip (t.zip).
void PrintTo(const FormatRow& row, std::ostream* out) { *out << row.id << " (" << row.archive << ")"; }

} // namespace varnox::test::formats
