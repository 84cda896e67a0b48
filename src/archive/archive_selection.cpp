// SPDX-License-Identifier: MIT
#include "archive/archive_selection.h"

#include <algorithm>
#include <vector>

#include "exec/drive_table.h"
#include "platform/platform.h"

namespace varnox {
namespace {

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Hidden names are left out by the wildcard match itself (a leading dot must
// be matched explicitly), never when a name is typed whole.
bool isFound(const std::string& path) { return platform::fileKind(path) == platform::FileKind::Regular; }

bool hasParentPart(std::string_view path) {
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = start;
    while (end < path.size() && !platform::isSeparator(path[end]))
      ++end;
    if (path.substr(start, end - start) == "..")
      return true;
    start = end + 1;
  }
  return false;
}

// The absolute directory that `prefix` names. After a symbolic link ".." is
// the parent of the link's target, which is where the search looked, so a
// prefix with ".." is resolved by the system; others (and one that cannot be
// entered) are resolved as text.
std::string directoryOf(const std::string& prefix) {
  std::string lexical = absolutePath(prefix);
  if (!hasParentPart(prefix) || !platform::currentDirectory())
    return lexical;
  const DirectoryScope scope(prefix);
  if (scope.error() != 0)
    return lexical;
  return platform::currentDirectory().value_or(lexical);
}

std::string joinName(std::string directory, std::string_view name) {
  if (directory.empty() || !platform::isSeparator(directory.back()))
    directory += '/';
  directory += name;
  return directory;
}

} // namespace

std::string absolutePath(std::string_view path) {
  std::string full = !path.empty() && platform::isSeparator(path.front())
                         ? std::string()
                         : platform::currentDirectory().value_or(std::string());
  full += '/';
  full += path;
  std::vector<std::string_view> parts;
  std::string_view rest = full;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view part = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string result;
  for (const std::string_view part : parts) {
    result += '/';
    result += part;
  }
  return result.empty() ? std::string("/") : result;
}

std::string fullPath(std::string_view path) {
  const std::size_t nameStart = platform::fileNameStart(path);
  return joinName(directoryOf(std::string(path.substr(0, nameStart))), path.substr(nameStart));
}

std::deque<std::string> selectArchives(std::string_view archiveArgument) {
  const std::size_t nameStart = platform::fileNameStart(archiveArgument);
  const std::string prefix(archiveArgument.substr(0, nameStart));
  const std::string_view pattern = archiveArgument.substr(nameStart);
  std::deque<std::string> queue;

  if (!hasWildcard(pattern)) {
    const std::string path(archiveArgument);
    queue.push_back(isFound(path) ? joinName(directoryOf(prefix), pattern) : path);
    return queue;
  }
  auto names = platform::listDirectory(prefix);
  if (!names)
    return queue;
  std::sort(names->begin(), names->end());
  const std::string directory = directoryOf(prefix);
  for (const std::string& name : *names) {
    if (platform::matchesWildcard(pattern, name) && isFound(prefix + name))
      queue.push_back(joinName(directory, name));
  }
  return queue;
}

} // namespace varnox
