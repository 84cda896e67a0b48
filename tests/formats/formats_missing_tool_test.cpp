// SPDX-License-Identifier: MIT
// An archiver of the shipped configuration that is not installed.
#include <gtest/gtest.h>

#include "formats/format_workspace.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

// PATH holds only 7z: the zip is found but unzip, its VIEW program, is not;
// the 7z archive after it is still listed.
TEST(FormatsMissingArchiver, NamesTheProgramEndsWith255AndGoesOnToTheNextArchive) {
  for (const char* tool : {"zip", "7z"})
    if (!findTool(tool))
      GTEST_SKIP() << tool << " is not installed";
  const FormatWorkspace space;
  fs::create_directories(space.root() / "arcs");
  fs::create_directories(space.root() / "bin");
  fs::create_symlink(*findTool("7z"), space.root() / "bin" / "7z");
  const fs::path zip = space.createArchive({"Zip", "ZIP", "arcs/a.zip", "zip -qr \"$1\" a.txt sub"});
  const fs::path sevenZip = space.createArchive({"SevenZip", "7Z", "arcs/b.7z", "7z a \"$1\" b.txt >/dev/null"});

  const std::string pattern = (space.root() / "arcs" / "*").string();
  const ChildResult result = space.varnox({"v", pattern}, {{"PATH", (space.root() / "bin").string()}});

  EXPECT_EQ(result.status, 255) << result.out << result.err;
  const std::string missing = "varnox: unzip -- No such file or directory (2)";
  const std::size_t error = result.err.find("\n" + missing + "\n");
  EXPECT_NE(error, std::string::npos) << "no line \"" << missing << "\" in:\n" << result.err;
  expectDetected(result, zip, "ZIP");
  expectDetected(result, sevenZip, "7Z");
  EXPECT_GT(result.err.find(sevenZip.string()), error) << "b.7z was not worked on after a.zip:\n" << result.err;
  EXPECT_NE(result.out.find("b.txt"), std::string::npos) << result.out;
}

} // namespace
} // namespace varnox::test::formats
