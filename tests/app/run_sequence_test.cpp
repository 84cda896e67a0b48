// SPDX-License-Identifier: MIT
#include "app/run_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnox {
namespace {

// One call of takeConfigOption(): the arguments before it, the name it returns and the arguments
// it leaves behind.
struct ConfigOptionCase {
  const char* what;
  std::vector<std::string> args;
  std::string name;                   // the configuration file taken
  // As long as args, since taken entries become empty strings instead of being erased and later
  // arguments keep their index.
  std::vector<std::string> argsAfter; // the arguments left for the command processor
};

// In "--c --c x" the second "--c" is consumed as the name, so the scan has to step over a name
// before it looks for the next option; "x" stays at index 3. With two complete pairs both are
// emptied, though just the later name is returned.
const ConfigOptionCase configOptionCases[] = {
    {"no option", {"varnox", "v", "a.zip"}, "", {"varnox", "v", "a.zip"}},
    {"option first", {"varnox", "--c", "my.cfg", "v", "a.zip"}, "my.cfg", {"varnox", "", "", "v", "a.zip"}},
    {"option between other arguments",
     {"varnox", "v", "--c", "my.cfg", "a.zip"},
     "my.cfg",
     {"varnox", "v", "", "", "a.zip"}},
    {"second option wins",
     {"varnox", "--c", "one.cfg", "x", "--c", "two.cfg"},
     "two.cfg",
     {"varnox", "", "", "x", "", ""}},
    {"option last without a name", {"varnox", "v", "--c"}, "", {"varnox", "v", ""}},
    {"trailing option keeps the earlier name", {"varnox", "--c", "one.cfg", "--c"}, "one.cfg", {"varnox", "", "", ""}},
    {"name taken whatever it looks like", {"varnox", "--c", "--c", "x"}, "--c", {"varnox", "", "", "x"}},
    {"name may be empty", {"varnox", "--c", "", "a.zip"}, "", {"varnox", "", "", "a.zip"}},
    {"capitals are no option", {"varnox", "--C", "my.cfg"}, "", {"varnox", "--C", "my.cfg"}},
    {"joined name is no option", {"varnox", "--cmy.cfg", "-c", "x"}, "", {"varnox", "--cmy.cfg", "-c", "x"}},
    {"program name is never the option", {"--c", "my.cfg"}, "", {"--c", "my.cfg"}},
    {"no arguments at all", {}, "", {}},
};

TEST(TakeConfigOption, TakesNameAndEmptiesBothArgumentsInPlace) {
  for (const ConfigOptionCase& c : configOptionCases) {
    // The call edits its argument, so it gets a copy and the table stays as written.
    std::vector<std::string> args = c.args;
    EXPECT_EQ(takeConfigOption(args), c.name) << c.what;
    EXPECT_EQ(args, c.argsAfter) << c.what;
  }
}

} // namespace
} // namespace varnox
