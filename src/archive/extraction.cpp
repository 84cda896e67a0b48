// SPDX-License-Identifier: MIT
// Extraction through a private staging directory: the archiver writes only
// there, and Varnox moves what it made into the target itself, so no archive
// and no archiver can replace a file, change the target directory or leave
// a device, a FIFO or a link that leads out.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/archive_handler.h"
#include "archive/archive_selection.h"
#include "archive/own_messages.h"
#include "config/text_routines.h"
#include "exec/command_runner.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/staging.h"

namespace varnox {
namespace {

// "x.tar.gz" gives "x", "notes.zip" "notes", ".zip" ".zip".
std::string baseNameOf(std::string_view path) {
  std::string name(path.substr(platform::fileNameStart(path)));
  for (int round = 0; round < 2; ++round) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
      break;
    const bool tar = equalsIgnoringCase(std::string_view(name).substr(dot), ".tar");
    if (round == 1 && !tar)
      break;
    name.resize(dot);
  }
  return name;
}

std::string joined(const std::string& directory, std::string_view name) {
  if (directory.empty() || directory == ".")
    return std::string(name);
  std::string path = directory;
  if (!platform::isSeparator(path.back()))
    path += '/';
  return path + std::string(name);
}

constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;

// The free space an extraction leaves on the target's file system, from
// EXTRACTRESERVE: a size ("64M", "512K", "1G", plain bytes) or a share of
// the file system ("5%"). Without a valid value the smaller of 64 MiB and
// 5 % of the file system: room enough for the system and for other users'
// work on a large disk, and a small one is not kept from use altogether.
std::uint64_t reserveFor(std::optional<std::string_view> setting, const platform::FileSystemSpace& space) {
  const std::uint64_t share = space.total / 20;
  const std::uint64_t fallback = std::min(64 * mebibyte, share);
  if (!setting)
    return fallback;
  std::string_view rest = *setting;
  const std::string_view text = takeWord(rest);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end == text.data())
    return fallback;
  std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
  if (unit == "%")
    return value > 100 ? fallback : space.total / 100 * value + space.total % 100 * value / 100;
  if (unit.size() > 1 && (unit.back() == 'b' || unit.back() == 'B'))
    unit.remove_suffix(1);
  int shift = 0;
  if (unit.empty())
    shift = 0;
  else if (unit.size() == 1 && std::string_view("kKmMgGtT").find(unit.front()) != std::string_view::npos)
    shift = 10 * (1 + static_cast<int>(std::string_view("kmgt").find(static_cast<char>(unit.front() | 0x20))));
  else
    return fallback;
  if (shift > 0 && value > (~std::uint64_t{0} >> shift))
    return fallback;
  return value << shift;
}

// "64 MiB", "100 KiB", "4097 bytes": how a reserve is shown.
std::string sizeText(std::uint64_t bytes) {
  if (bytes != 0 && bytes % mebibyte == 0)
    return std::to_string(bytes / mebibyte) + " MiB";
  if (bytes != 0 && bytes % 1024 == 0)
    return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

} // namespace

void ArchiveHandler::runExtraction(const CommandLine& command) {
  const std::string target = platform::withoutTrailingSeparator(targetDirectory);
  // Resolved once: a link the user named is followed now, and from here on
  // everything goes into the directory held, whatever its path names later.
  platform::TargetDirectory held(target, true);
  if (held.error() != 0) {
    reportError(held.error(), targetDirectory);
    return reportOwnFailure(targetDirectoryKey, {archiveName, targetDirectory});
  }
  if (!extractInto(command, held, target.empty() ? std::string() : targetDirectory, true))
    reportOwnFailure(targetDirectoryKey, {archiveName, targetDirectory});
  // A directory made for this extraction that received nothing goes again.
  (void)held.removeIfMadeAndEmpty();
}

bool ArchiveHandler::extractInto(const CommandLine& command, const std::string& destination, const std::string& shown,
                                 bool forUser) {
  platform::TargetDirectory held(destination);
  if (held.error() != 0) {
    reportError(held.error(), shown.empty() ? destination : shown);
    return false;
  }
  return extractInto(command, held, shown, forUser);
}

bool ArchiveHandler::extractInto(const CommandLine& command, platform::TargetDirectory& destination,
                                 const std::string& shown, bool forUser) {
  const std::string shownTarget = shown.empty() ? std::string(".") : shown;
  for (const std::string& name : platform::removeAbandonedStaging(destination))
    printMessage(stagingRemovedKey, {joined(shown, name)});
  platform::StagingDirectory staging(destination);
  if (staging.error() != 0) {
    reportError(staging.error(), shownTarget);
    return false;
  }
  const platform::FileSystemSpace before = staging.space();
  SpaceWatch watch;
  watch.reserveBytes = before.known ? reserveFor(setting("SYSTEM.EXTRACTRESERVE"), before) : 0;
  const std::optional<int> result = runStaged(command, staging, shownTarget, watch);
  if (!result)
    return false;
  // An archiver that failed on a file system left with less than the
  // reserve (or none at all) ran out of space, whether or not it was stopped.
  const platform::FileSystemSpace after = staging.space();
  const bool noSpace =
      watch.stopped || (*result != 0 && after.known && (after.available < watch.reserveBytes || after.available == 0));
  const bool failed = *result != 0 || noSpace;
  if (noSpace)
    recordResult(ownFailure);
  const bool partial = settingIs("SYSTEM.EXTRACTPARTIAL", "YES");
  // All or nothing: a failed extraction moves nothing into the user's
  // target. The alternate tester checks whatever its extraction produced.
  if (failed && forUser && !partial) {
    if (noSpace)
      printMessage(extractNoSpaceKey, {archiveName, shownTarget, sizeText(watch.reserveBytes)});
    else
      printMessage(extractFailedKey, {archiveName, std::to_string(*result), shownTarget});
  } else {
    if (failed && forUser)
      printMessage(extractPartialKey, {archiveName, std::to_string(*result), shownTarget});
    moveStaged(staging, destination, shown, forUser);
  }
  if (const int error = staging.remove(); error != 0) {
    reportError(error, staging.path());
    reportOwnFailure(stagingLeftKey, {staging.path()});
  }
  return true;
}

std::optional<int> ArchiveHandler::runStaged(const CommandLine& command, const platform::StagingDirectory& staging,
                                             std::string_view shown, SpaceWatch& watch) {
  // Entered by its descriptor: no path is looked up again.
  const platform::StagingScope scope(staging);
  if (scope.error() != 0) {
    reportError(scope.error(), shown);
    return std::nullopt;
  }
  // Confined to the directory it runs in, named absolutely as the system
  // names it now; its file system is watched there.
  const std::string here = fullPath(".");
  ChildLimits limits = childLimits({here});
  if (watch.reserveBytes > 0) {
    watch.directory = here;
    limits.space = &watch;
  }
  const int result = runCommandLine(swapDirectory, savedDrives, command, limits);
  recordResult(result);
  return result;
}

void ArchiveHandler::moveStaged(platform::StagingDirectory& staging, platform::TargetDirectory& target,
                                const std::string& shownTarget, bool forUser) {
  platform::TargetDirectory* destination = &target;
  std::optional<platform::TargetDirectory> own;
  std::string shown = shownTarget;
  // Several entries at the top go into a directory of their own, named after
  // the archive, when the configuration asks for it; it is made inside the
  // held target.
  if (forUser && settingIs("SYSTEM.EXTRACTSUBDIRECTORY", "AUTO") && staging.topLevelCount() > 1) {
    const std::string base = baseNameOf(archiveName);
    std::string name = base;
    for (int n = 1; target.holds(name) && n < 1000; ++n)
      name = base + "-" + std::to_string(n);
    own.emplace(target.makeSubdirectory(name));
    if (const int error = own->error(); error != 0) {
      reportError(error, joined(shownTarget, name));
      return reportOwnFailure(targetDirectoryKey, {archiveName, joined(shownTarget, name) + "/"});
    }
    destination = &*own;
    shown = joined(shownTarget, name) + "/";
  }
  const platform::MoveReport report =
      staging.moveInto(*destination, {.replaceExisting = settingIs("SYSTEM.EXTRACTOVERWRITE", "YES")});
  for (const std::string& path : report.notReplaced)
    reportOwnFailure(notReplacedKey, {joined(shown, path)});
  if (forUser)
    for (const std::string& path : report.dropped)
      reportOwnFailure(droppedKey, {joined(shown, path)});
  if (report.error != 0) {
    const std::size_t settled = report.moved + report.dropped.size() + report.notReplaced.size();
    const std::size_t left = report.staged > settled ? report.staged - settled : 0;
    const std::string shownDestination = shown.empty() ? std::string(".") : shown;
    reportOwnFailure(moveIncompleteKey,
                     {archiveName, shownDestination, std::to_string(report.moved), std::to_string(report.staged),
                      std::to_string(left),
                      report.failedEntry.empty() ? shownDestination : joined(shown, report.failedEntry),
                      errorText(report.error), std::to_string(report.error)});
  }
  if (own)
    (void)own->removeIfMadeAndEmpty();
}

} // namespace varnox
