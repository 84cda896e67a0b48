// SPDX-License-Identifier: MIT
// The two handlers that end the run at once.
#pragma once

namespace varnox {

// Installed as the allocation-failure handler: reports, then exits with 8.
[[noreturn]] void onOutOfMemory();
// Installed for the signals that end a run: ends the running archiver's
// tree, removes what the run staged, reports, then exits with 1 for the
// interrupt and 128 + N for signal N otherwise.
[[noreturn]] void onBreakSignal(int signal);
void installHandlers();

} // namespace varnox
