// SPDX-License-Identifier: MIT
// The interrupt signal while an archiver runs, against the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace varnox {
namespace {

namespace fs = std::filesystem;

const fs::path varnoxBinary = VARNOX_BINARY_PATH;
const std::string probe = VARNOX_PROBE_PATH;

// Waits until the child has ended without reaping it, so its group (and a
// grandchild in it) can still be signalled.
void waitForEnd(pid_t pid) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

TEST(Interrupt, BreakSignalWhileAChildRunsEndsTheProgramAtOnceWithStatus1) {
  struct Case {
    const char* name;
    bool toGroup; // as a terminal's Ctrl-C reaches the archiver too
  };
  for (const Case c : {Case{"to varnox alone", false}, Case{"to the process group", true}}) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    dir.write("varnox.cfg", "SYSTEM SECTION\nLANGUAGEFILE lng\nEND SYSTEM SECTION\n"
                            "ARCHIVER P\nIDENT 0,\nVIEW " +
                                probe + " %a\nEND ARCHIVER\n");
    dir.write("lng", "CMD_VIEW v\n");
    dir.write("a.p", "archive\n");
    const fs::path started = dir / "started";
    const fs::path log = dir / "probe.log";
    test::ChildProcess varnox(
        {"varnox", "--c", "varnox.cfg", "v", "a.p"}, varnoxBinary,
        {.cwd = dir.path(),
         .envChanges = {{"PROBE_SLEEP_MS", "5000"}, {"PROBE_STARTED", started.string()}, {"PROBE_LOG", log.string()}}});
    ASSERT_TRUE(test::waitForFile(started)) << "the archiver never started";
    varnox.sendSignal(SIGINT, c.toGroup);
    waitForEnd(varnox.pid());
    EXPECT_FALSE(fs::exists(log)) << "the program waited for the archiver to finish";
    varnox.sendSignal(SIGKILL, true); // the archiver left behind
    const test::ChildResult result = varnox.finish();
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.err.ends_with("\nBreak signal received.  Aborted.\n")) << result.err;
  }
}

} // namespace
} // namespace varnox
