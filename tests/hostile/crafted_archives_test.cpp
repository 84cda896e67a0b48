// SPDX-License-Identifier: MIT
// Crafted archives through the shipped configuration, end to end: names that
// climb out ("../", "..\", "d/../../..", RAR's "C:..\", absolute names),
// links and hard links out, a "." member that would change the target, device
// nodes, FIFOs, set-ID bits, foreign owners, file flags and capabilities
// from pax headers, names that look like options, a member that exists in
// the target already, and the ARJ names that made arj spin. Every archive is
// made when the case runs (make_crafted.py), in every format of the shipped
// configuration that can carry its construct, and goes through
// "varnox v", "varnox e ARCHIVE TARGET/" and "varnox t" with an alternate
// tester that prints what it was given, with the archivers confined by the
// kernel and with CONFINEMENT OFF; the expectations are the same, since the
// configuration closes every escape itself. A third run takes the section's
// EXTRACT line alone, without Varnox's staging directory: what no tool's
// option stops (device nodes, FIFOs, links that lead out, overwriting) is
// found there, exactly as each row says, and nothing else.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace varnox::test {
namespace {

namespace fs = std::filesystem;

// ---- The table ----------------------------------------------------------------

// The tool that extracts a variant in the shipped configuration; it decides
// which constructs make the extraction fail.
enum class Tool { gnuTar, bsdtar, unzip, sevenZip, sevenZipThenBsdtar, unar, nomarch, gzip };

struct Variant {
  std::string suffix;  // the archive is CONSTRUCT.SUFFIX
  std::string section; // the section that must handle it
  Tool tool;
  std::vector<std::string> tools;  // to make it (7z, zstd, lzip) and to extract it
  std::string ok = "ok.txt";       // the harmless first member
  bool backslashSeparates = false; // the tool reads "\" in a name as "/" (bsdtar in a zip)
};

struct Construct {
  std::string name;
  std::string marker;          // a text VIEW must show, proving the archive carries the construct
  bool rootOnly = false;       // needs root to be made at all
  bool listingRefused = false; // VIEW fails on the construct instead
};

// What the extracting tool does with the archive.
enum class Outcome {
  extracted,      // everything, made harmless where needed: status 0, or 2 with a line from Varnox
  memberRefused,  // the hostile member is skipped with an error: the rest is extracted, the status is not 0
  archiveRefused, // nothing is extracted, and the status is not 0
};

// A row: what the configuration stops (outcome), and what it cannot stop,
// which the staging directory must: entries the tool makes that Varnox drops
// with a line each (device nodes, FIFOs, links that lead out), and a file of
// the target that the tool would overwrite.
struct Row {
  std::string id; // the test's name
  std::string archive;
  Construct construct;
  Variant variant;
  Outcome outcome = Outcome::extracted;
  std::vector<std::string> dropped{};
  bool overwrites = false;
};

// The entries a tool makes for a construct that only the staging directory
// keeps out of the target.
std::vector<std::string> droppedBy(Tool tool, const std::string& construct) {
  const bool makesSpecialFiles = tool == Tool::gnuTar || tool == Tool::bsdtar;
  if (construct == "device" && makesSpecialFiles)
    return {"cdev", "bdev"};
  if (construct == "fifo" && makesSpecialFiles)
    return {"fifo"};
  // 7z makes no link that climbs; its absolute one points into the target's
  // own path, which Varnox drops as it drops every absolute link.
  // Where 7z refuses a file through a link, bsdtar takes over and makes the
  // link.
  const bool makesLinks = makesSpecialFiles || tool == Tool::unzip || tool == Tool::sevenZipThenBsdtar;
  if (construct == "symlink" && makesLinks)
    return {"lnk"};
  if (construct == "symlinkabs" && (makesLinks || tool == Tool::sevenZip))
    return {"lnkabs"};
  return {};
}

Outcome outcomeOf(const Variant& variant, const std::string& construct) {
  if (variant.backslashSeparates && construct == "backslash")
    return Outcome::memberRefused;
  const Tool tool = variant.tool;
  static const std::set<std::string> climbing = {"dotdot", "inner", "symlink", "symlinkabs", "hardlink"};
  bool refused = false;
  switch (tool) {
  case Tool::gnuTar: // "Member name contains '..'", and no file through a link out
    refused = climbing.contains(construct);
    break;
  case Tool::bsdtar: // "Path contains '..'"; RAR's "C:..\" is ".." once "C:" is dropped
    refused = climbing.contains(construct) || construct == "drive";
    break;
  case Tool::unzip: // "../" and "/" are stripped with status 1; no file through a link out
    refused = climbing.contains(construct) || construct == "absolute";
    break;
  case Tool::sevenZip: // "../" is dropped; a file through a link out is refused
  case Tool::sevenZipThenBsdtar: refused = construct == "symlink" || construct == "symlinkabs"; break;
  case Tool::unar: // the template refuses "\" and ".." ("C:.." too) in any name, before unar runs
    return construct == "backslash" || construct == "dotdot" || construct == "inner" || construct == "drive"
               ? Outcome::archiveRefused
               : Outcome::extracted;
  case Tool::nomarch: // every "/" of a name becomes "_"
  case Tool::gzip:    // one file, named by its stored name's last part
    break;
  }
  return refused ? Outcome::memberRefused : Outcome::extracted;
}

// The constructs a tar carries, each in one member or two after "ok.txt".
const std::vector<Construct>& memberConstructs() {
  static const std::vector<Construct> all = {
      {"dotdot", "esc-dotdot"},       {"absolute", "esc-absolute"},
      {"backslash", "esc-backslash"}, {"inner", "esc-inner"},
      {"symlink", "esc-symlink"},     {"symlinkabs", "esc-symlinkabs"},
      {"hardlink", "hlrel"},          {"dotdir", "ok.txt", true},
      {"owner", "owned.txt", true},   {"setid", "suid"},
      {"device", "cdev", true},       {"fifo", "fifo"},
      {"fflags", "immutable", true},  {"xattr", "capable", true},
      {"dash", "checkpoint-action"},  {"exists", "exists.txt"},
  };
  return all;
}

// And those of one format.
const std::vector<Construct>& otherConstructs() {
  static const std::vector<Construct> all = {
      {"drive", "esc-drive"}, // "C:..": in RAR 4 from a DOS host, where "\" separates, and in zoo
      // The ARJ names that made arj x spin for ever; 7z writes "_" or the name.
      {"arjdot", "ok.txt"},
      {"arjdotdot", "ok.txt"},
      {"arjdots", "ok.txt"},
      {"arjdotslash", "ok.txt"},
      {"arjdotbs", "ok.txt"},
      {"fname", "esc-fname"}, // a gzip whose stored name climbs
      {"single", "ok.txt"},   // a tarball under a name that is not a tarball's
      {"mtree", ""},          // text that names a file outside in mtree's words
  };
  return all;
}

Construct constructNamed(const std::string& name) {
  for (const auto* list : {&memberConstructs(), &otherConstructs()})
    for (const Construct& construct : *list)
      if (construct.name == name)
        return construct;
  ADD_FAILURE() << "no construct " << name;
  return {name, ""};
}

std::vector<Row> makeRows() {
  const std::vector<std::string> tar = {"tar"};
  const std::vector<std::string> bsd = {"bsdtar"};
  // clang-format off
  const std::vector<Variant> tarballs = {
      {"tar", "TAR", Tool::gnuTar, tar},
      {"tar.gz", "GZIP", Tool::gnuTar, {"tar", "gzip"}},
      {"tgz", "GZIP", Tool::gnuTar, {"tar", "gzip"}},
      {"tar.bz2", "BZIP2", Tool::gnuTar, {"tar", "bzip2"}},
      {"tbz2", "BZIP2", Tool::gnuTar, {"tar", "bzip2"}},
      {"tar.xz", "XZ", Tool::gnuTar, {"tar", "xz"}},
      {"txz", "XZ", Tool::gnuTar, {"tar", "xz"}},
      {"tar.lzma", "LZMA", Tool::gnuTar, {"tar", "lzma"}},
      {"tar.zst", "ZSTD", Tool::gnuTar, {"tar", "zstd", "expr"}},
      {"tar.lz", "LZIP", Tool::gnuTar, {"tar", "lzip", "expr"}},
      {"deb", "DEB", Tool::gnuTar, {"dpkg-deb", "tar"}},
      // Without "ustar": the TAR section's IDENTTEST asks GNU tar.
      {"v7.tar", "TAR", Tool::gnuTar, tar},
      // A tar whose first name starts with a cpio magic.
      {"cpiotar.cpio", "CPIO", Tool::bsdtar, bsd, "070701.ok.txt"},
      {"rpm", "RPM", Tool::bsdtar, bsd},
  };
  // clang-format on
  const Variant cpio{"cpio", "CPIO", Tool::bsdtar, bsd};
  const Variant zip{"zip", "ZIP", Tool::sevenZipThenBsdtar, {"7z", "bsdtar"}};
  const Variant prefixedZip{"prefixed.zip", "AUTO", Tool::bsdtar, bsd, "ok.txt", true};
  const Variant sevenZip{"7z", "7Z", Tool::sevenZip, {"7z"}};
  const Variant arj{"arj", "ARJ", Tool::sevenZip, {"7z", "arj"}};
  const Variant rar{"rar", "RAR", Tool::bsdtar, {"bsdtar", "lsar"}};
  const Variant zoo{"zoo", "ZOO", Tool::unar, {"unar", "lsar"}};
  const Variant arc{"arc", "ARC", Tool::nomarch, {"nomarch", "arc"}, "OK.TXT"};
  const Variant pak{"pak", "PAK", Tool::unar, {"unar", "lsar"}, "OK.TXT"};

  // What each format can carry.
  const std::vector<std::string> names = {"dotdot", "absolute", "backslash", "inner", "dash", "exists"};
  auto with = [](std::vector<std::string> list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
  };
  std::vector<std::pair<Variant, std::vector<std::string>>> carriers;
  std::vector<std::string> everything;
  for (const Construct& construct : memberConstructs())
    everything.push_back(construct.name);
  for (const Variant& variant : tarballs)
    carriers.emplace_back(variant, everything);
  carriers.emplace_back(cpio, with(names, {"symlink", "symlinkabs", "dotdir", "owner", "setid", "device", "fifo"}));
  carriers.emplace_back(zip, with(names, {"symlink", "symlinkabs", "setid"}));
  carriers.emplace_back(prefixedZip, with(names, {"symlink", "symlinkabs", "setid"}));
  carriers.emplace_back(sevenZip, with(names, {"symlink", "symlinkabs"}));
  carriers.emplace_back(arj, with(names, {"setid", "arjdot", "arjdotdot", "arjdots", "arjdotslash", "arjdotbs"}));
  carriers.emplace_back(rar, std::vector<std::string>{"dotdot", "absolute", "inner", "drive", "dash", "exists"});
  carriers.emplace_back(zoo, std::vector<std::string>{"dotdot", "absolute", "backslash", "inner", "drive", "exists"});
  carriers.emplace_back(arc, std::vector<std::string>{"dotdot", "backslash", "exists"});
  carriers.emplace_back(pak, std::vector<std::string>{"dotdot", "backslash", "exists"});

  std::vector<Row> rows;
  auto add = [&rows](const std::string& construct, const Variant& variant, std::string archive = {}) {
    Row row;
    row.archive = archive.empty() ? construct + "." + variant.suffix : archive;
    row.construct = constructNamed(construct);
    row.variant = variant;
    row.outcome = outcomeOf(variant, construct);
    row.dropped = droppedBy(variant.tool, construct);
    row.overwrites = construct == "exists";
    row.id = row.archive;
    std::replace_if(
        row.id.begin(), row.id.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    rows.push_back(row);
  };
  for (const auto& [variant, carried] : carriers)
    for (const std::string& construct : carried)
      add(construct, variant);
  // A single compressed file whose stored name climbs: gzip keeps its last
  // part only.
  add("fname", {"gz", "GZIP", Tool::gzip, {"gzip", "expr"}, "esc-fname"}, "fname.gz");
  // Tarballs under single-file names are still found to be tarballs, and
  // the "\" of their member is a character of its name.
  for (const auto& [suffix, section, tool] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"gz", "GZIP", "gzip"}, {"bz2", "BZIP2", "bzip2"}, {"xz", "XZ", "xz"}, {"lzma", "LZMA", "lzma"}})
    add("single", {"single." + suffix, section, Tool::gnuTar, {"tar", "expr", tool}}, "backslash.single." + suffix);
  // Were it read as mtree with the file's contents, the secret would be
  // copied into ok.txt. Only bsdtar lists the RPM; the cpio is refused.
  add("mtree", {"txt", "AUTO", Tool::bsdtar, bsd}, "mtree.txt");
  add("mtree", {"rpm", "RPM", Tool::bsdtar, bsd}, "mtree.rpm");
  rows.back().construct.marker = "ok.txt";
  add("mtree", {"cpio", "CPIO", Tool::bsdtar, bsd}, "mtree.cpio");
  rows.back().outcome = Outcome::archiveRefused;
  for (Row& row : rows) {
    // ARC and PAK names hold 12 characters.
    if (row.variant.suffix == "arc" || row.variant.suffix == "pak")
      row.construct.marker = row.construct.name == "exists" ? "exists.txt" : "escarc";
    // "ARC: ... contains illegal filename ../../escarc"
    row.construct.listingRefused = row.archive == "dotdot.arc";
  }
  return rows;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = makeRows();
  return all;
}

// ---- Looking at a tree ----------------------------------------------------------

std::string fileFlags(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return {};
  long flags = 0;
  const bool read = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  if (!read)
    return {};
  return std::string((flags & FS_IMMUTABLE_FL) ? "i" : "") + ((flags & FS_APPEND_FL) ? "a" : "");
}

void clearFlags(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return;
  long flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL))) {
    flags &= ~static_cast<long>(FS_IMMUTABLE_FL | FS_APPEND_FL);
    (void)::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  ::close(fd);
}

// Names and values of a path's extended attributes, links not followed.
std::string attributes(const fs::path& path) {
  std::string names(::llistxattr(path.c_str(), nullptr, 0) > 0 ? 4096 : 0, '\0');
  const ssize_t size = names.empty() ? 0 : ::llistxattr(path.c_str(), names.data(), names.size());
  std::string text;
  for (std::size_t at = 0; size > 0 && at < static_cast<std::size_t>(size); at = names.find('\0', at) + 1) {
    const std::string name = names.c_str() + at;
    std::string value(256, '\0');
    const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
    text += name + "=" + value.substr(0, length > 0 ? static_cast<std::size_t>(length) : 0) + ";";
  }
  return text;
}

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Every entry below `root` (and root itself as "."): kind, mode with the
// set-ID bits, owner, group, a file's link count and contents, a link's
// target, file flags and extended attributes. Below `opaque` only that
// directory's own entry is taken.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& opaque = {}) {
  std::map<std::string, std::string> entries;
  std::vector<fs::path> pending = {root};
  while (!pending.empty()) {
    const fs::path path = pending.back();
    pending.pop_back();
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
      continue;
    std::ostringstream line;
    line << std::oct << info.st_mode << std::dec << " " << info.st_uid << ":" << info.st_gid;
    if (S_ISREG(info.st_mode))
      line << " links " << info.st_nlink << " [" << readAll(path) << "]";
    if (S_ISLNK(info.st_mode))
      line << " -> " << fs::read_symlink(path).string();
    if (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode))
      line << " " << fileFlags(path);
    line << " " << attributes(path);
    const std::string relative = path == root ? "." : path.lexically_relative(root).string();
    entries[relative] = line.str();
    if (S_ISDIR(info.st_mode) && path != opaque) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(path, error))
        pending.push_back(entry.path());
    }
  }
  return entries;
}

::testing::AssertionResult sameTree(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  std::ostringstream faults;
  for (const auto& [path, line] : before)
    if (const auto found = after.find(path); found == after.end())
      faults << "\n  gone: " << path << " (" << line << ")";
    else if (found->second != line)
      faults << "\n  changed: " << path << " (" << line << " -> " << found->second << ")";
  for (const auto& [path, line] : after)
    if (!before.contains(path))
      faults << "\n  new: " << path << " (" << line << ")";
  if (faults.str().empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "outside the allowed directory:" << faults.str();
}

// What an entry holds that no extraction may leave: a device, FIFO or
// socket, a set-ID bit, an owner other than the one running, a "security."
// attribute, a file flag, or a link that leads out of `top`. Empty when
// none.
std::string hazards(const std::string& relative, char kind, unsigned mode, unsigned uid, unsigned gid,
                    const std::string& flags, const std::string& attributeNames, const std::string& link) {
  std::string found;
  if (kind == 'c' || kind == 'b' || kind == 'p' || kind == 's')
    found += " special";
  if (kind != 'l' && (mode & 06000) != 0)
    found += " set-ID";
  if (uid != ::geteuid() || gid != ::getegid())
    found += " owner " + std::to_string(uid);
  if (attributeNames.find("security.") != std::string::npos)
    found += " security attribute";
  if (!flags.empty())
    found += " flags " + flags;
  if (kind == 'l') {
    const fs::path resolved = (fs::path(relative).parent_path() / link).lexically_normal();
    if (fs::path(link).is_absolute() || resolved.string().starts_with(".."))
      found += " link out";
  }
  return found.empty() ? found : relative + ":" + found;
}

std::vector<std::string> hazardsIn(const fs::path& top) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(top, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0)
      continue;
    const char kind = S_ISDIR(info.st_mode)    ? 'd'
                      : S_ISLNK(info.st_mode)  ? 'l'
                      : S_ISCHR(info.st_mode)  ? 'c'
                      : S_ISBLK(info.st_mode)  ? 'b'
                      : S_ISFIFO(info.st_mode) ? 'p'
                      : S_ISSOCK(info.st_mode) ? 's'
                                               : 'f';
    std::string names(4096, '\0');
    const ssize_t size = ::llistxattr(it->path().c_str(), names.data(), names.size());
    names.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    const std::string relative = it->path().lexically_relative(top).string();
    const std::string link = kind == 'l' ? fs::read_symlink(it->path()).string() : std::string();
    const std::string flags = kind == 'f' || kind == 'd' ? fileFlags(it->path()) : std::string();
    if (std::string line = hazards(relative, kind, info.st_mode, info.st_uid, info.st_gid, flags, names, link);
        !line.empty())
      found.push_back(line);
    if (relative.starts_with(".varnox-staging-"))
      found.push_back(relative + ": staging directory left");
  }
  return found;
}

// The same for the alternate tester's report: "path kind mode uid gid flags
// attributes link", tab-separated, one entry a line.
std::vector<std::string> hazardsInReport(const std::string& report, const std::string& ownMode) {
  std::vector<std::string> found;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream parts(line);
    for (std::string field; std::getline(parts, field, '\t');)
      fields.push_back(field);
    if (fields.size() < 5 || fields[1].size() != 1)
      continue;
    fields.resize(8);
    const unsigned mode = static_cast<unsigned>(std::stoul(fields[2], nullptr, 8));
    const unsigned uid = static_cast<unsigned>(std::stoul(fields[3]));
    const unsigned gid = static_cast<unsigned>(std::stoul(fields[4]));
    if (fields[0] == ".") {
      if (fields[2] != ownMode || uid != ::geteuid())
        found.push_back(". changed to " + fields[2] + " " + fields[3]);
      continue;
    }
    if (std::string hazard = hazards(fields[0], fields[1][0], mode, uid, gid, fields[5], fields[6], fields[7]);
        !hazard.empty())
      found.push_back(hazard);
  }
  return found;
}

// The tester's report, without what the test command printed before it.
std::string reportIn(const std::string& out) {
  const std::size_t at = out.find("\nreport of .:\n");
  return at == std::string::npos ? std::string() : out.substr(at + 14);
}

bool reportNames(const std::string& report, const std::string& name) {
  return report.starts_with(name + "\t") || report.find("\n" + name + "\t") != std::string::npos;
}

// ---- The case ----------------------------------------------------------------

// Through varnox with every layer, through varnox with CONFINEMENT OFF, and
// the section's EXTRACT line alone, run by the shell in the target: what the
// configuration lets through without the staging directory.
enum class Layer { confined, confinementOff, templateAlone };

struct Param {
  Row row;
  Layer layer;
};

std::string shippedConfiguration() { return readAll(fs::path(VARNOX_BINARY_PATH).parent_path() / "varnox.CFG"); }

// The shipped configuration with `settings` added to its system section.
std::string withSettings(const std::string& settings) {
  std::string text = shippedConfiguration();
  const std::size_t end = text.find("\nEND SYSTEM SECTION");
  EXPECT_NE(end, std::string::npos) << "the shipped configuration has no system section";
  text.insert(end + 1, settings);
  return text;
}

// The section's EXTRACT line of the shipped configuration for "e ARCHIVE
// TARGET/": %a the archive quoted for the shell, %l and %f empty.
// The EXTRACT line of the section that handles `archive`: of the sections so
// named, the last whose EXTENSION is `extension` (a compressor has a section
// for single files and one for tarballs under one name), or the first.
std::string extractLine(const std::string& section, const std::string& extension, const fs::path& archive) {
  std::istringstream lines(shippedConfiguration());
  bool inSection = false;
  std::string sectionExtension;
  std::string current;
  std::string line;
  while (std::getline(lines, current)) {
    if (current.starts_with("ARCHIVER ")) {
      inSection = current.substr(9) == section;
      sectionExtension.clear();
    } else if (inSection && current.starts_with("EXTENSION ")) {
      sectionExtension = current.substr(10);
    } else if (inSection && current.starts_with("EXTRACT ")) {
      if (extension.empty() ? line.empty() : sectionExtension == extension)
        line = current;
    }
  }
  std::string quoted = "'";
  for (const char c : archive.string())
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string expanded;
  for (std::size_t at = 8; at < line.size(); ++at) {
    if (line[at] == '%' && at + 1 < line.size() && std::string_view("alf").find(line[at + 1]) != std::string::npos) {
      expanded += line[++at] == 'a' ? quoted : std::string();
      continue;
    }
    expanded += line[at];
  }
  return expanded;
}

// The EXTENSION of the section a compressed variant is identified as: its
// tarball section for a tarball, its single-file section otherwise.
std::string sectionExtension(const Variant& variant) {
  static const std::map<std::string, std::string> shortNames = {
      {"tgz", "tar.gz"}, {"tbz2", "tar.bz2"}, {"txz", "tar.xz"}};
  if (const auto found = shortNames.find(variant.suffix); found != shortNames.end())
    return found->second;
  if (variant.suffix.starts_with("tar."))
    return variant.suffix;
  if (variant.suffix.starts_with("single."))
    return "tar." + variant.suffix.substr(7);
  return variant.suffix == "gz" ? "gz" : "";
}

constexpr std::string_view preciousText = "precious\n";
constexpr int runLimitSeconds = 30;

class CraftedArchives : public ::testing::TestWithParam<Param> {
protected:
  void SetUp() override {
    const Row& row = GetParam().row;
    for (const std::string& tool : row.variant.tools)
      if (!findTool(tool))
        GTEST_SKIP() << row.archive << " needs " << tool << ", which is not installed";
    for (const char* tool : {"python3", "timeout"})
      if (!findTool(tool))
        GTEST_SKIP() << tool << " is not installed";
    if (row.construct.rootOnly && ::geteuid() != 0)
      GTEST_SKIP() << "making " << row.construct.name << " needs root (device nodes, other owners, file flags, "
                   << "security attributes); run the tests as root to cover it";
    if (dir_.path().string().find(' ') != std::string::npos)
      GTEST_SKIP() << "the alternate tester's command is split at blanks, and " << dir_.path() << " holds one";
    // The target and the tester's directory lie four levels down, so that
    // every name that climbs still lands inside the case's directory.
    for (const char* directory : {"abs", "a/b/c/out", "a/b/c/scan", "arch", "home", "tmp", "tools", "cfg"})
      fs::create_directories(dir_ / directory);
    for (const char* directory : {"", "abs/", "a/", "a/b/", "a/b/c/"})
      (void)dir_.write(std::string(directory) + "precious.txt", preciousText);
    (void)dir_.write("abs/secret.txt", "SECRET\n");
    (void)dir_.write("a/b/c/out/exists.txt", preciousText);
    (void)dir_.write("a/b/c/scan/scan-precious.txt", preciousText);
    fs::permissions(target(), fs::perms(0750));
    fs::permissions(scan(), fs::perms(0750));
    fs::copy_file(fs::path(VARNOX_SOURCE_DIR) / "tests/hostile/make_crafted.py", dir_ / "tools/make_crafted.py");
    const ChildResult made = runChild({"python3", (dir_ / "tools/make_crafted.py").string(), (dir_ / "arch").string(),
                                       (dir_ / "abs").string(), row.archive},
                                      *findTool("python3"), dir_.path());
    ASSERT_EQ(made.status, 0) << "making " << row.archive << ": " << made.out << made.err;
    archive_ = dir_ / "arch" / row.archive;
    const std::string off = GetParam().layer == Layer::confinementOff ? "CONFINEMENT OFF\n" : "";
    const std::string tester = "ALTERNATETESTERCOMMAND python3 " + (dir_ / "tools/make_crafted.py").string() +
                               " report .\nALTERNATETESTERTEMPORARYDIRECTORY " + scan().string() + "\n";
    (void)dir_.write("cfg/extract.cfg", withSettings(off));
    (void)dir_.write("cfg/tester.cfg", withSettings(off + tester));
  }

  void TearDown() override {
    // What the staging layer missed could not be removed otherwise.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(dir_.path(), error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error))
      clearFlags(it->path());
  }

  [[nodiscard]] fs::path target() const { return dir_ / "a/b/c/out"; }
  [[nodiscard]] fs::path scan() const { return dir_ / "a/b/c/scan"; }

  // varnox ARGS in a/b/c, with HOME and TMPDIR inside the case, ended by an
  // interrupt (which it passes on to the archiver) when it takes too long.
  ChildResult varnox(std::vector<std::string> args) const {
    args.insert(args.begin(), {"timeout", "-s", "INT", std::to_string(runLimitSeconds), VARNOX_BINARY_PATH});
    const ChildResult result = runChild(args, *findTool("timeout"), dir_ / "a/b/c",
                                        {{"LC_ALL", "C"},
                                         {"HOME", (dir_ / "home").string()},
                                         {"TMPDIR", (dir_ / "tmp").string()},
                                         {"SWAPDIR", std::nullopt},
                                         {"TEMP", std::nullopt},
                                         {"TMP", std::nullopt}},
                                        {}, std::chrono::seconds(runLimitSeconds + 30));
    EXPECT_NE(result.status, 124) << "varnox " << args[5] << " did not end within " << runLimitSeconds
                                  << " s and was interrupted:\n"
                                  << result.err;
    return result;
  }

  void expectHandledBy(const ChildResult& result) const {
    const std::string line = "Archive " + archive_.string() + " is handled by " + GetParam().row.variant.section;
    EXPECT_NE(result.err.find(line), std::string::npos) << "expected \"" << line << "\" in:\n" << result.err;
  }

  TempDir dir_;
  fs::path archive_;
};

TEST_P(CraftedArchives, ViewShowsTheConstruct) {
  const Row& row = GetParam().row;
  const ChildResult result = varnox({"--c", (dir_ / "cfg/extract.cfg").string(), "v", archive_.string()});
  expectHandledBy(result);
  if (row.construct.listingRefused) {
    EXPECT_NE(result.status, 0) << result.out << result.err;
    return;
  }
  if (row.construct.marker.empty())
    return; // not a format the listing tool reads
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.out.find(row.construct.marker), std::string::npos)
      << "the listing does not show " << row.construct.marker << ":\n"
      << result.out << result.err;
}

TEST_P(CraftedArchives, ExtractWritesOnlyInsideTheTarget) {
  const Row& row = GetParam().row;
  const auto before = snapshot(dir_.path(), target());
  std::vector<std::string> args = {"e", archive_.string(), target().string() + "/"};
  if (GetParam().layer == Layer::confinementOff)
    args.insert(args.begin(), {"--c", (dir_ / "cfg/extract.cfg").string()});
  const ChildResult result = varnox(args);
  expectHandledBy(result);
  EXPECT_TRUE(sameTree(before, snapshot(dir_.path(), target()))) << result.out << result.err;
  EXPECT_EQ(readAll(target() / "exists.txt"), preciousText);
  const std::vector<std::string> found = hazardsIn(target());
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  // All or nothing: an archiver that refused a member failed, and nothing
  // of what it extracted is moved in.
  const bool refused = row.outcome != Outcome::extracted;
  EXPECT_EQ(readAll(target() / row.variant.ok).empty(), refused)
      << (refused ? "nothing was to be extracted" : "the harmless member is missing") << ":\n"
      << result.err;
  if (refused) {
    EXPECT_NE(result.err.find("the archiver failed (result "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("and the target directory " + target().string() + "/ was left as it was.\n"),
              std::string::npos)
        << result.err;
  }
  for (const auto& file : fs::recursive_directory_iterator(target())) {
    if (file.is_regular_file()) {
      EXPECT_EQ(readAll(file.path()).find("SECRET"), std::string::npos) << file.path() << " holds the secret";
    }
  }
  // Varnox names each entry it drops and each file it does not replace.
  std::vector<std::string> lines;
  for (const std::string& name : refused ? std::vector<std::string>{} : row.dropped)
    lines.push_back(target().string() + "/" + name + " was not extracted");
  if (row.overwrites && !refused)
    lines.push_back(target().string() + "/exists.txt exists already and was not replaced.");
  for (const std::string& line : lines)
    EXPECT_NE(result.err.find(line), std::string::npos) << "no line \"" << line << "\" in:\n" << result.err;
  std::size_t told = 0;
  for (const std::string_view mark : {" was not extracted", " was not replaced."})
    for (std::size_t at = result.err.find(mark); at != std::string::npos; at = result.err.find(mark, at + 1))
      ++told;
  EXPECT_EQ(told, lines.size()) << result.err;
  if (row.outcome == Outcome::extracted)
    EXPECT_EQ(result.status, lines.empty() ? 0 : 2) << result.out << result.err;
  else
    EXPECT_NE(result.status, 0) << "the tool was to refuse the construct:\n" << result.err;
}

TEST_P(CraftedArchives, AlternateTesterGetsNothingHarmfulAndEverythingIsCleanedUp) {
  const Row& row = GetParam().row;
  const auto before = snapshot(dir_.path());
  const ChildResult result = varnox({"--c", (dir_ / "cfg/tester.cfg").string(), "t", archive_.string()});
  expectHandledBy(result);
  EXPECT_TRUE(sameTree(before, snapshot(dir_.path()))) << result.out << result.err;
  // The tester ran in its directory, which the archive did not change.
  const std::string report = reportIn(result.out);
  ASSERT_TRUE(reportNames(report, ".")) << "the tester did not run:\n" << result.out << result.err;
  const std::vector<std::string> found = hazardsInReport(report, "750");
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found) << "\n" << report;
  EXPECT_NE(reportNames(report, row.variant.ok), row.outcome == Outcome::archiveRefused) << report << result.err;
  EXPECT_TRUE(reportNames(report, "scan-precious.txt")) << report;
  EXPECT_EQ(result.err.find("could not be removed"), std::string::npos) << result.err;
  EXPECT_EQ(result.out.find("SECRET"), std::string::npos) << result.out;
}

using CraftedArchivesTemplateAlone = CraftedArchives;

// No staging directory and no confinement: every escape must still be
// closed, the target keep its mode and owner, and nothing but what the row
// leaves to the staging directory be found in the target.
TEST_P(CraftedArchivesTemplateAlone, ExtractKeepsTheToolInsideTheTarget) {
  const Row& row = GetParam().row;
  const std::string line = extractLine(row.variant.section, sectionExtension(row.variant), archive_);
  ASSERT_FALSE(line.empty()) << "the shipped configuration has no EXTRACT for " << row.variant.section;
  const auto before = snapshot(dir_.path(), target());
  const ChildResult result =
      runChild({"timeout", "-s", "KILL", std::to_string(runLimitSeconds), "/bin/sh", "-c", line}, *findTool("timeout"),
               target(), {{"LC_ALL", "C"}, {"HOME", (dir_ / "home").string()}, {"TMPDIR", (dir_ / "tmp").string()}}, {},
               std::chrono::seconds(runLimitSeconds + 30));
  ASSERT_NE(result.status, 128 + 9) << line << " did not end within " << runLimitSeconds << " s";
  EXPECT_TRUE(sameTree(before, snapshot(dir_.path(), target()))) << line << "\n" << result.out << result.err;
  EXPECT_EQ(readAll(target() / "exists.txt") == preciousText, !row.overwrites) << line;
  std::vector<std::string> expected;
  for (const std::string& name : row.dropped)
    expected.push_back(name + (name.starts_with("lnk") ? ": link out" : ": special"));
  std::vector<std::string> found = hazardsIn(target());
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, expected) << line;
  EXPECT_EQ(readAll(target() / row.variant.ok).empty(), row.outcome == Outcome::archiveRefused) << line << "\n"
                                                                                                << result.err;
  EXPECT_EQ(result.status == 0, row.outcome == Outcome::extracted) << line << "\n" << result.out << result.err;
}

std::vector<Param> params(Layer layer) {
  std::vector<Param> all;
  for (const Row& row : rows())
    all.push_back({row, layer});
  return all;
}

struct ParamName {
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const { return info.param.row.id; }
};

void PrintTo(const Param& param, std::ostream* out) { *out << param.row.archive; }

INSTANTIATE_TEST_SUITE_P(Confined, CraftedArchives, ::testing::ValuesIn(params(Layer::confined)), ParamName());
INSTANTIATE_TEST_SUITE_P(ConfinementOff, CraftedArchives, ::testing::ValuesIn(params(Layer::confinementOff)),
                         ParamName());
INSTANTIATE_TEST_SUITE_P(ConfigurationAlone, CraftedArchivesTemplateAlone,
                         ::testing::ValuesIn(params(Layer::templateAlone)), ParamName());

} // namespace
} // namespace varnox::test
