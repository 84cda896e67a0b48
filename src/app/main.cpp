// SPDX-License-Identifier: MIT
#include "app/run_sequence.h"

// Exits with the status from runProgram, already confined to 0 through 255.
int main(int argc, char** argv) { return varnox::runProgram(argc, argv); }
