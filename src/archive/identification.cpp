// SPDX-License-Identifier: MIT
#include "archive/identification.h"

#include <algorithm>
#include <cstring>

#include "archive/template_expansion.h"
#include "config/text_routines.h"
#include "exec/command_runner.h"
#include "platform/platform.h"

namespace varnox {
namespace {

// Signatures near either end are served from one read of each end; only
// those further in read the file again.
constexpr std::size_t cacheLimit = 64 * 1024;

} // namespace

// The loop stops at the end of `output` or at the last whole pair, whichever comes first, so a
// longer `output` keeps its remaining bytes as they were.
void decodeHex(std::span<std::byte> output, std::string_view hex) {
  for (std::size_t i = 0; i < output.size() && 2 * i + 1 < hex.size(); ++i)
    output[i] = static_cast<std::byte>((hexDigitValue(hex[2 * i]) << 4) | hexDigitValue(hex[2 * i + 1]));
}

Signature parseIdent(std::string_view ident) {
  Signature signature;
  // Without a comma the whole value is the offset and `bytes` stays empty, which
  // ArchiveBytes::matches accepts for every file.
  const std::size_t comma = ident.find(',');
  signature.offset = parseDecimal(ident.substr(0, comma));
  if (comma == std::string_view::npos)
    return signature;
  std::string hex(ident.substr(comma + 1));
  // The zero goes in front, so it pads the first byte and not the last: "0,ABC" becomes "0ABC" and
  // gives the bytes 0A BC.
  if (hex.size() % 2 != 0)
    hex.insert(hex.begin(), '0');
  signature.bytes.resize(hex.size() / 2);
  decodeHex(signature.bytes, hex);
  return signature;
}

std::string_view archiveExtension(std::string_view path) {
  const std::size_t nameStart = platform::fileNameStart(path);
  const std::size_t dot = path.rfind('.');
  // A dot before the name belongs to a directory: "dir.d/file" has no extension.
  if (dot == std::string_view::npos || dot < nameStart)
    return {};
  return path.substr(dot + 1);
}

// The bytes of one archive at both ends, read once.
class ArchiveBytes {
public:
  // Only a reference to `file` is kept, so the reader must outlive this object. Both sizes are cut
  // to the file's size, and for a short file the two caches may overlap.
  ArchiveBytes(const platform::FileReader& file, std::size_t headSize, std::size_t tailSize) : file_(file) {
    head_.resize(
        static_cast<std::size_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(headSize), 0, file.size())));
    // The second resize cuts the cache to what was really read, so matches() never compares bytes
    // that were not filled.
    head_.resize(file.readAt(0, head_));
    const std::int64_t tail = std::clamp<std::int64_t>(static_cast<std::int64_t>(tailSize), 0, file.size());
    tailStart_ = file.size() - tail;
    tail_.resize(static_cast<std::size_t>(tail));
    tail_.resize(file.readAt(tailStart_, tail_));
  }

  // True when the bytes at `offset` (negative: from the end) equal `expected`.
  [[nodiscard]] bool matches(std::int64_t offset, std::span<const std::byte> expected) const {
    if (expected.empty())
      return true;
    // In a file of 100 bytes, offset -4 becomes position 96. A signature that would reach past
    // either end is a mismatch, not an error.
    const std::int64_t position = offset >= 0 ? offset : file_.size() + offset;
    const auto length = static_cast<std::int64_t>(expected.size());
    if (position < 0 || position + length > file_.size())
      return false;
    // A cache serves only a signature that lies wholly inside it; one that crosses its edge falls
    // through to the read below.
    if (position + length <= static_cast<std::int64_t>(head_.size()))
      return equal(head_, static_cast<std::size_t>(position), expected);
    if (position >= tailStart_ && position + length <= tailStart_ + static_cast<std::int64_t>(tail_.size()))
      return equal(tail_, static_cast<std::size_t>(position - tailStart_), expected);
    std::vector<std::byte> read(expected.size());
    return file_.readAt(position, read) == read.size() && std::equal(read.begin(), read.end(), expected.begin());
  }

private:
  static bool equal(const std::vector<std::byte>& cache, std::size_t at, std::span<const std::byte> expected) {
    return std::memcmp(cache.data() + at, expected.data(), expected.size()) == 0;
  }

  const platform::FileReader& file_;
  std::vector<std::byte> head_;
  std::vector<std::byte> tail_;
  std::int64_t tailStart_ = 0;
};

int runIdentTest(const CommandLine& line) { return runCommandLine({}, {}, line, {.confine = true, .writable = {}}); }

// `definitions_` is a view, so the caller's definitions must outlive the Identifier. `entries_`
// runs parallel to it: the same index means the same section in both.
Identifier::Identifier(std::span<const ArchiverDefinition> definitions, IdentTestRunner runTest)
    : definitions_(definitions), runTest_(std::move(runTest)) {
  entries_.reserve(definitions.size());
  for (const ArchiverDefinition& definition : definitions) {
    const std::string& ident = definition.ident[0];
    Entry entry{!ident.empty(), ident.empty() ? Signature{} : parseIdent(ident)};
    const auto length = static_cast<std::int64_t>(entry.signature.bytes.size());
    const std::int64_t offset = entry.signature.offset;
    // Five bytes at offset 257 need a head of 262 bytes. From the end the distance alone counts:
    // offset -22 needs a tail of 22, as the bytes cannot run past the end. Offsets beyond
    // cacheLimit enlarge neither cache.
    if (offset >= 0 && offset + length <= static_cast<std::int64_t>(cacheLimit))
      headSize_ = std::max(headSize_, static_cast<std::size_t>(offset + length));
    else if (offset < 0 && -offset <= static_cast<std::int64_t>(cacheLimit))
      tailSize_ = std::max(tailSize_, static_cast<std::size_t>(-offset));
    entries_.push_back(std::move(entry));
  }
}

// Here an undecided test looks like the first section being chosen; a caller that must tell them
// apart needs identifyFully.
std::optional<std::size_t> Identifier::identify(const std::string& archivePath) const {
  if (definitions_.empty())
    return std::nullopt;
  return identifyFully(archivePath).index.value_or(0);
}

Identification Identifier::identifyFully(const std::string& archivePath) const {
  if (definitions_.empty())
    return {};
  // A file that cannot be opened has no bytes to test, so no IDENTTEST runs for it.
  const auto file = platform::FileReader::open(archivePath);
  if (!file)
    return {byExtension(archivePath).value_or(0), std::nullopt, 0};
  Identification found = bySignature(ArchiveBytes(*file, headSize_, tailSize_), archivePath);
  // The fallback to the first section applies only when every test gave an answer; otherwise
  // `index` stays empty beside `untested`.
  if (!found.index && !found.untested)
    found.index = 0;
  return found;
}

Identification Identifier::bySignature(const ArchiveBytes& bytes, const std::string& archivePath) const {
  // Counting down makes the last matching section win. The cheap signature check comes first, so a
  // test program is started only for sections whose bytes fit.
  for (std::size_t i = entries_.size(); i-- > 0;) {
    const Entry& entry = entries_[i];
    if (!entry.hasIdent || !bytes.matches(entry.signature.offset, entry.signature.bytes))
      continue;
    const std::string& test = definitions_[i].identTest[0];
    if (test.empty())
      return {i, std::nullopt, 0};
    const int result = runTest_(
        expandTemplate(test, {.archiveName = archivePath, .fileArguments = {}, .listPrefix = {}, .listFileName = {}}));
    if (result == 0)
      return {i, std::nullopt, 0};
    // A test that decided nothing must not let a weaker section take the
    // archive unseen.
    if (identTestCouldNotRun(result))
      return {std::nullopt, i, result};
  }
  return {};
}

bool extensionMatches(std::string_view extension, std::string_view path) {
  if (extension.find('.') == std::string_view::npos)
    return equalsIgnoringCase(extension, archiveExtension(path));
  // "tar.gz" matches "x.tar.gz": the name's last parts, and not all of it.
  const std::string_view name = path.substr(platform::fileNameStart(path));
  // For "x.tar.gz" (8) and "tar.gz" (6), 8 > 7 holds and name[1] is the dot. The length check must
  // stay first, as it keeps the index and substr in range.
  return name.size() > extension.size() + 1 && name[name.size() - extension.size() - 1] == '.' &&
         equalsIgnoringCase(name.substr(name.size() - extension.size()), extension);
}

// Sections without IDENT are passed over here as in bySignature, so only the caller's fallback to
// index 0 can reach one.
std::optional<std::size_t> Identifier::byExtension(std::string_view path) const {
  for (std::size_t i = entries_.size(); i-- > 0;) {
    if (entries_[i].hasIdent && extensionMatches(definitions_[i].extension[0], path))
      return i;
  }
  return std::nullopt;
}

} // namespace varnox
