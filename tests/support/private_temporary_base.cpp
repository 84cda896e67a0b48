// SPDX-License-Identifier: MIT
// Each process of the test binary (ctest starts one per test) works in a
// TMPDIR of its own, beneath the one it was given. A run of the program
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

class PrivateTemporaryBase : public ::testing::Environment {
public:
  void SetUp() override {
    if (const char* given = std::getenv("TMPDIR"))
      original_ = given;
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
  void TearDown() override {
    if (base_.empty())
      return;
    setTestEnvironment("TMPDIR", original_);
    // Kept with what failed tests kept in it.
    if (::testing::UnitTest::GetInstance()->Passed()) {
      std::error_code ignored;
      std::filesystem::remove_all(base_, ignored);
    }
  }

private:
  std::optional<std::string> original_;
  std::filesystem::path base_;
};

[[maybe_unused]] const ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new PrivateTemporaryBase);

} // namespace
} // namespace varnox::test
