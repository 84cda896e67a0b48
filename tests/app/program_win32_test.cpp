// SPDX-License-Identifier: MIT
// The Windows program as a user runs it: varnox.exe under a real child
// process, the probe as its archiver, drive-qualified paths and a wildcard.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/probe_record.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

// Goes through u8string() because path::string() on Windows converts to the active code page. The
// char8_t units are copied one by one, as std::string cannot be built from a std::u8string
// directly.
std::string utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

const std::string configuration = std::string("ARCHIVER PROBE\nEXTENSION prb\nIDENT 0,64617461\nVIEW ") +
                                  VARNOX_PROBE_PATH + " v %a %f\nEXTRACT " + VARNOX_PROBE_PATH +
                                  " x %a %f\nEND ARCHIVER\n";

class Win32Program : public ::testing::Test {
protected:
  Win32Program() {
    dir.write("arcs/One.prb", "data");
    dir.write(fs::path(u8"arcs/two \u00FC.PRB"), "data");
    // Same content as the two archives, so only its name keeps it out of the wildcard's matches.
    dir.write("arcs/not an archive.txt", "data");
    dir.write("varnox.cfg", configuration);
  }

  // The child starts in the temporary directory, which is why "varnox.cfg" and "arcs\..." can be
  // relative. Variables passed in `env` are kept, and the log's path is added to them.
  test::ChildResult varnox(std::vector<std::string> args, test::EnvChanges env = {}) {
    args.insert(args.begin(), {"varnox", "--c", "varnox.cfg"});
    env.emplace_back("PROBE_LOG", utf8(dir / "probe.log"));
    return test::runChild(args, VARNOX_BINARY_PATH, dir.path(), env);
  }

  test::TempDir dir;
};

TEST_F(Win32Program, AWildcardFindsArchivesWithoutRegardToCaseInNameOrder) {
  // The lower-case pattern must also match "two ü.PRB". The "&", a command separator to cmd.exe,
  // must reach the probe inside a single argument.
  const test::ChildResult result = varnox({"v", "arcs\\*.prb", "a&b"});
  EXPECT_EQ(result.status, 0) << result.err;
  const auto runs = test::readProbeLog(dir / "probe.log");
  ASSERT_EQ(runs.size(), 2u) << result.err;
  EXPECT_EQ(runs[0].args, (std::vector<std::string>{VARNOX_PROBE_PATH, "v", utf8(dir / "arcs" / "One.prb"), "a&b"}));
  // \xC3\xBC is the UTF-8 form of U+00FC, spelled as bytes so the expectation does not depend on
  // the compiler's literal encoding.
  EXPECT_EQ(runs[1].args[2], utf8(dir / "arcs") + "\\two \xC3\xBC.PRB");
  EXPECT_NE(result.err.find("Archive " + utf8(dir / "arcs" / "One.prb") + " is handled by PROBE"), std::string::npos)
      << result.err;
}

// A drive-qualified target, ending in "\" or "/", receives what the archiver
// made in its staging directory; the archiver ran inside that directory.
TEST_F(Win32Program, ExtractsIntoADriveQualifiedTargetDirectory) {
  for (const std::string& ending : {std::string("\\"), std::string("/")}) {
    // Each ending gets its own target, "targetbackslash" or "targetslash", so the second run
    // cannot pass on files left by the first.
    const fs::path target = dir / ("target" + std::string(ending == "/" ? "slash" : "backslash"));
    const test::ChildResult result =
        varnox({"e", "arcs\\One.prb", utf8(target) + ending}, {{"PROBE_CREATE", "made.txt|sub/deep.txt"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(dir.read(target.filename() / "made.txt"), "made.txt");
    EXPECT_EQ(dir.read(target.filename() / "sub" / "deep.txt"), "sub/deep.txt");
    // The iterator is not recursive: made.txt and sub make 2, and a remaining staging directory
    // would make 3.
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 2) << "staging left behind";
  }
  const auto runs = test::readProbeLog(dir / "probe.log");
  ASSERT_EQ(runs.size(), 2u);
  // The log collects both runs, so runs[0] belongs to the backslash ending, the first in the loop.
  EXPECT_TRUE(runs[0].cwd.starts_with(utf8(dir / "targetbackslash" / ".varnox-staging-"))) << runs[0].cwd;
  // The three are the probe's path, "x" and the archive; %f adds nothing.
  EXPECT_EQ(runs[0].args.size(), 3u) << "the target is no file argument";
}

} // namespace
} // namespace varnox
