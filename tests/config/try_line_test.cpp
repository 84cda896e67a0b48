// SPDX-License-Identifier: MIT
#include "config/try_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnox {
namespace {

// Feeds single lines to parseTryLine and checks the command, statuses and template it returns,
// then the lines that give no result, and last which statuses accepts() takes.
TEST(TryLine, ReadsTheCommandTheStatusesAndTheTemplate) {
  const struct {
    const char* value;
    const char* command;
    std::vector<int> statuses;
    const char* commandTemplate;
  } cases[] = {
      {"VIEW 0,1 unzip -l %a", "VIEW", {0, 1}, "unzip -l %a"},
      {"test 0 7z t %a -- %f 2>&2", "test", {0}, "7z t %a -- %f 2>&2"},
      {"View\t255,0,3   prog  %a", "View", {255, 0, 3}, "prog  %a"},
      {"VIEW 007 prog", "VIEW", {7}, "prog"},
  };
  for (const auto& c : cases) {
    const std::optional<TryLine> parsed = parseTryLine(c.value);
    ASSERT_TRUE(parsed) << c.value;
    // The word is compared as typed: "test" and "View" keep their letter case.
    EXPECT_EQ(parsed->command, c.command) << c.value;
    // Statuses keep their written order, and leading zeros do not change the number: 007 gives 7.
    EXPECT_EQ(parsed->statuses, c.statuses) << c.value;
    EXPECT_EQ(parsed->commandTemplate, c.commandTemplate) << c.value;
  }
}

TEST(TryLine, RefusesWhatIsNotOfItsForm) {
  // The upper bound is 255, so 256 is refused, and one empty place in the list, as in "0,,1",
  // spoils the whole line.
  for (const char* value : {"", "VIEW", "VIEW 0", "VIEW 0 ", "EXTRACT 0 unzip %a", "DELETE 0 zip -d %a", "VIEWS 0 prog",
                            "VIEW 256 prog", "VIEW 1000 prog", "VIEW -1 prog", "VIEW 0,,1 prog", "VIEW 0, prog",
                            "VIEW ,0 prog", "VIEW x prog", "VIEW 0x1 prog", "0 VIEW prog"})
    EXPECT_FALSE(parseTryLine(value)) << '"' << value << '"';
}

TEST(TryLine, AcceptsOnlyItsStatuses) {
  const std::optional<TryLine> parsed = parseTryLine("VIEW 0,1 unzip -l %a");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->accepts(0));
  EXPECT_TRUE(parsed->accepts(1));
  for (int status : {-1, 2, 9, 127, 255})
    EXPECT_FALSE(parsed->accepts(status)) << status;
}

} // namespace
} // namespace varnox
