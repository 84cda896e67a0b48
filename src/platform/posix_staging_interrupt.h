// SPDX-License-Identifier: MIT
// The staging directory in use, recorded for the interrupt handler; only the
// POSIX staging code includes this.
#pragma once

namespace varnox::platform::posix {

// Records the staging directory `name` inside the open directory `parent`,
// replacing an earlier record. Async-signal-safe to read.
void registerStagingDirectory(int parent, const char* name) noexcept;
// Withdraws the record, before the descriptor is closed.
void unregisterStagingDirectory() noexcept;
// The same for the working copy of an archive being changed (a file).
void registerWorkingCopy(int parent, const char* name) noexcept;
void unregisterWorkingCopy() noexcept;
// The same for a target directory the extraction made (removed when empty);
// withdrawn by the descriptor it was recorded with.
void registerMadeTarget(int parent, const char* name) noexcept;
void unregisterMadeTarget(int parent) noexcept;

} // namespace varnox::platform::posix
