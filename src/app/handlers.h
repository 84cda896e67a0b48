// SPDX-License-Identifier: MIT
// The two handlers that end the run at once.
#pragma once

namespace varnox {

// Installed as the allocation-failure handler: reports, then exits with 8.
[[noreturn]] void onOutOfMemory();
// Installed for the interrupt signal: ends the running archiver, reports,
// then exits with 1.
[[noreturn]] void onBreakSignal(int signal);
void installHandlers();

} // namespace varnox
