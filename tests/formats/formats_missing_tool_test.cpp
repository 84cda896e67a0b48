// SPDX-License-Identifier: MIT
// An archiver of the shipped configuration that is not installed.
#include <gtest/gtest.h>

#include "formats/format_workspace.h"

namespace varnox::test::formats {
namespace {
namespace fs = std::filesystem;

// PATH holds only 7z: the arj archive is found but arj, its VIEW program, is
// not; the 7z archive after it is still listed. (VIEW of a zip runs through
// the shell, which reports a missing unzip itself.)
TEST(FormatsMissingArchiver, NamesTheProgramEndsWith255AndGoesOnToTheNextArchive) {
  for (const char* tool : {"arj", "7z"})
    if (!findTool(tool))
      GTEST_SKIP() << tool << " is not installed";
  const FormatWorkspace space;
  fs::create_directories(space.root() / "arcs");
  fs::create_directories(space.root() / "bin");
  fs::create_symlink(*findTool("7z"), space.root() / "bin" / "7z");
  const fs::path arj = space.createArchive({"Arj", "ARJ", "arcs/a.arj", "arj a \"$1\" a.txt sub >/dev/null"});
  const fs::path sevenZip = space.createArchive({"SevenZip", "7Z", "arcs/b.7z", "7z a \"$1\" b.txt >/dev/null"});

  const std::string pattern = (space.root() / "arcs" / "*").string();
  const ChildResult result = space.varnox({"v", pattern}, {{"PATH", (space.root() / "bin").string()}});

  EXPECT_EQ(result.status, 255) << result.out << result.err;
  const std::string missing = "varnox: arj -- No such file or directory (2)";
  const std::size_t error = result.err.find("\n" + missing + "\n");
  EXPECT_NE(error, std::string::npos) << "no line \"" << missing << "\" in:\n" << result.err;
  expectDetected(result, arj, "ARJ");
  expectDetected(result, sevenZip, "7Z");
  EXPECT_GT(result.err.find(sevenZip.string()), error) << "b.7z was not worked on after a.arj:\n" << result.err;
  EXPECT_NE(result.out.find("b.txt"), std::string::npos) << result.out;
}

} // namespace
} // namespace varnox::test::formats
