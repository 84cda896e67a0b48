// SPDX-License-Identifier: MIT
// Each test works in a TMPDIR of its own, beneath the one the test binary
// was given. A run of the program
// removes the temporary directories that killed runs left in its TMPDIR, and
// says so: in a shared TMPDIR one test's killed run would add that line to
// another test's output.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "support/test_files.h"

namespace varnox::test {
namespace {

class PrivateTemporaryBase : public ::testing::EmptyTestEventListener {
public:
  void OnTestStart(const ::testing::TestInfo&) override {
    if (const char* given = std::getenv("TMPDIR"))
      original_ = given;
    else
      original_.reset();
    // A short name: some tests put several paths into one configuration
    // line, which holds at most 255 characters.
    std::string path = (original_ && !original_->empty() ? *original_ : std::string("/tmp")) + "/t-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr)
      return;
    base_ = path;
    // Open to all, sticky, as /tmp is: some tests run parts as another user.
    std::filesystem::permissions(base_, std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    setTestEnvironment("TMPDIR", base_.string());
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (base_.empty())
      return;
    setTestEnvironment("TMPDIR", original_);
    // Kept with what a failed test kept in it.
    if (test.result() == nullptr || !test.result()->Failed()) {
      std::error_code ignored;
      std::filesystem::remove_all(base_, ignored);
    }
    base_.clear();
  }

private:
  std::optional<std::string> original_;
  std::filesystem::path base_;
};

// Installed before the tests run: gtest's main makes the listeners list
// before any test, and a static initialiser runs earlier still.
[[maybe_unused]] const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PrivateTemporaryBase);
  return true;
}();

} // namespace
} // namespace varnox::test
