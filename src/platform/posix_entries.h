// SPDX-License-Identifier: MIT
// Descriptor-relative helpers shared by the POSIX implementation files (and
// their tests); nothing outside src/platform includes this. No call here
// follows a symbolic link.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "platform/directory_tree.h"
#include "platform/handle.h"

namespace varnox::platform::posix {

// openat, repeated when a signal interrupts it; a path is opened with
// AT_FDCWD as `parent`. On failure the handle is not valid and errno tells why.
[[nodiscard]] Handle openAt(int parent, const char* name, int flags);

// The names in an open directory (without "." and ".."), read through a
// duplicate of the descriptor, which stays open.
[[nodiscard]] DirectorySnapshot readNames(int directory);

// Opens the directory entry `name` without following a link, giving its owner
// full access first where it lacks it (`mode` is the entry's mode as seen).
[[nodiscard]] Handle openEntryDirectory(int parent, const char* name, mode_t mode);

// Clears the immutable and append-only flags of an open regular file or
// directory where the process may; anything else is left as it is.
void clearProtectionFlags(int descriptor);

// unlinkat; where that is refused because the entry, or the directory
// `parent` that is being emptied, is immutable or append-only, clears those
// flags where the process may and tries once more. Only regular files and
// directories are opened for that. Returns 0 or -1 with errno set.
[[nodiscard]] int unlinkClearingFlags(int parent, const char* name, int flags);

// Removes the entry `name` of `parent` with all it holds; 0 or the mapped
// error code of the first entry that stayed.
[[nodiscard]] int removeEntry(int parent, const std::string& name);

// Removes every entry of an open directory whose name is not in `keep`; 0 or
// the mapped error code of the first entry that stayed.
[[nodiscard]] int removeContents(int directory, const std::set<std::string>& keep);

// `prefix` and six random letters or digits: a name for a file or directory
// of our own that nobody can guess.
[[nodiscard]] std::string randomName(std::string_view prefix);
// Whether `name` is one that randomName (or mkdtemp) gives for `prefix`.
[[nodiscard]] bool isRandomName(std::string_view name, std::string_view prefix);

// True when `name` in `parent` is still the entry `opened` is open on.
[[nodiscard]] bool sameEntry(int parent, const char* name, int opened);

// Removes the directories in `parent` that runs of ours left behind: those
// whose name and status `isLeftover` accepts, owned by us, reached without a
// link and locked by nobody (a live run holds the flock of its directory).
// The lock is taken for the removal, so a run that has just made one and not
// yet locked it finds it taken, or gone, and makes another. The names removed.
[[nodiscard]] std::vector<std::string> removeUnlockedLeftovers(int parent, bool (*isLeftover)(std::string_view name,
                                                                                              const struct stat& info));

// Copies all of the open regular file `from` into the empty file `to`: a
// clone where the file system shares blocks, else copy_file_range, else
// read and write. 0 or the errno of the failure.
[[nodiscard]] int copyContents(int from, int to);

// Where the file system refuses the kernel's no-replace rename, files are
// moved in by a hard link and the removal of the staged name, directories by
// making them anew and moving their contents. True takes that way from the
// start (tests use it to cover the way that the file systems here never need).
void assumeNoReplaceRenameRefused(bool refused);

} // namespace varnox::platform::posix
