// SPDX-License-Identifier: MIT
#include "archive/archive_selection.h"

#include <algorithm>
#include <utility>

#include "exec/drive_table.h"
#include "platform/platform.h"

namespace varnox {
namespace {

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

// Hidden names are left out by a wildcard (POSIX: by the match itself, a
// leading dot must be matched explicitly; Windows: by the hidden attribute),
// never when a name is typed whole.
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
  return platform::joinPath(std::move(directory), name);
}

} // namespace

std::string absolutePath(std::string_view path) { return platform::absolutePath(path); }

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
    if (platform::matchesWildcard(pattern, name) && isFound(prefix + name) &&
        !platform::hiddenFromWildcards(prefix + name))
      queue.push_back(joinName(directory, name));
  }
  return queue;
}

} // namespace varnox
