// SPDX-License-Identifier: MIT
// Support for the hostile-input cases: a guard that makes a case prove it
// changed nothing outside its own directory, and makers of large inputs that
// are written straight to disk when the case runs, so registering the tests
// builds none of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/e2e_case.h"

namespace varnox::test {

// The case made to prove it touched nothing outside its directory: TMPDIR
// and HOME point into a sibling "outside" directory holding a precious file,
// and after the run the whole tree around the case directory (that sibling
// included, the case directory and the probe log excluded) must list as it
// did before, with the precious file unchanged. The case's own setup and
// check still run.
[[nodiscard]] E2ECase guarded(E2ECase testCase);

// Runs guarded(testCase).
void runGuarded(const E2ECase& testCase);

// The sorted recursive listing of `root` without following links: one line
// per entry with its kind and, for a file, its size; a link shows its target.
// Entries whose path relative to `root` is in `skipped` are left out with
// all they hold.
[[nodiscard]] std::vector<std::string> treeListing(const std::filesystem::path& root,
                                                   const std::vector<std::string>& skipped = {});

// `size` pseudo-random bytes from `seed`, never a Ctrl-Z (which would end a
// text file there and leave the rest unread).
[[nodiscard]] std::string randomBytes(std::size_t size, std::uint32_t seed);

// Writes `parts` one after the other into a new file at `path`, as they are.
void writeFile(const std::filesystem::path& path, std::initializer_list<std::string_view> parts);

// Every byte but NUL and "/", in order, split into names short enough for a
// file name: bytes 1 to 127, and 128 to 255.
[[nodiscard]] std::vector<std::string> everyByteNames();
// Bytes 1 to 255, "/" included: a file argument, which need not be a file name.
[[nodiscard]] std::string everyByteArgument();

} // namespace varnox::test
