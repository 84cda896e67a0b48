// SPDX-License-Identifier: MIT
// The fixture of the format tests: a fresh directory with the source tree
// and the row's archive, made by the real tool. A row whose tools are not
// all installed is skipped, naming the missing one.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "formats/format_table.h"
#include "formats/format_workspace.h"

namespace varnox::test::formats {

class FormatTest : public ::testing::TestWithParam<FormatRow> {
protected:
  void SetUp() override {
    if (const auto tool = missingTool(GetParam().tools))
      GTEST_SKIP() << GetParam().id << " needs " << *tool << ", which is not installed";
    archive_ = space_.createArchive(GetParam());
  }

  // What extracting the unchanged archive gives.
  [[nodiscard]] FileMap original() const { return extractedFiles(GetParam().layout, GetParam().archive); }
  // The name in the archive of the source file `source`.
  [[nodiscard]] std::string member(const std::string& source) const { return memberName(GetParam().layout, source); }

  FormatWorkspace space_;
  std::filesystem::path archive_;
};

} // namespace varnox::test::formats
