// SPDX-License-Identifier: MIT
#include "support/temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <unistd.h>

namespace varnox::test {

// mkdtemp replaces the six X in `pattern` in place, so afterwards it holds the real name and can
// be returned. An empty TMPDIR counts as unset.
std::filesystem::path makeFreshDirectory() {
  const char* root = std::getenv("TMPDIR");
  std::string pattern =
      ((root && *root ? std::filesystem::path(root) : std::filesystem::path("/tmp")) / "varnox-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data()))
    throw std::system_error(errno, std::generic_category(), "cannot create a directory like " + pattern);
  return pattern;
}

} // namespace varnox::test
