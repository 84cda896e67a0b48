// SPDX-License-Identifier: MIT
#include "exec/swap_facility.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace varnox {
namespace {

using Environment = std::map<std::string, std::string>;

// The map is taken by value and moved into the lambda, so the returned lookup owns its data and
// can outlive the caller's map. A facility built from a temporary, as in lookupIn({}), depends on
// that.
EnvironmentLookup lookupIn(Environment environment) {
  return [environment = std::move(environment)](const char* name) -> std::optional<std::string> {
    // Uses find because operator[] would insert the missing name, and the captured map is const
    // here. An absent variable gives nullopt and one set to nothing gives an empty string, so the
    // cases can test both.
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional(found->second);
  };
}

struct DirectoryCase {
  Environment environment;
  std::optional<std::string_view> configured;
  // nullopt expects that no directory is chosen at all.
  std::optional<std::string> expected;
};

TEST(SwapFacility, ChoosesSwapdirThenTheConfiguredDirectoryThenTempThenTmp) {
  // The three values differ, so the result shows which variable won.
  const Environment all = {{"SWAPDIR", "/swap"}, {"TEMP", "/temp"}, {"TMP", "/tmp"}};
  const DirectoryCase cases[] = {
      {all, "/configured", "/swap"},
      {{{"TEMP", "/temp"}, {"TMP", "/tmp"}}, "/configured", "/configured"},
      {{{"TEMP", "/temp"}, {"TMP", "/tmp"}}, "", "/temp"}, // an empty directory counts as not given
      {{{"TEMP", "/temp"}, {"TMP", "/tmp"}}, std::nullopt, "/temp"},
      {{{"TMP", "/tmp"}}, std::nullopt, "/tmp"},
      {{}, std::nullopt, std::nullopt},
      {{}, "", std::nullopt},
      // A variable set to nothing names no directory.
      {{{"SWAPDIR", ""}, {"TEMP", "/temp"}}, "/configured", "/configured"},
      {{{"SWAPDIR", ""}, {"TEMP", ""}, {"TMP", "/tmp"}}, std::nullopt, "/tmp"},
      {{{"SWAPDIR", "with space/"}}, std::nullopt, "with space/"},
  };
  for (const DirectoryCase& c : cases) {
    // A new facility for each case, so no earlier choice can carry over.
    SwapFacility facility(lookupIn(c.environment));
    facility.setSwapOptions(c.configured, 0);
    // The "(none)" text tells a directory that was not given from an empty one in the failure
    // message.
    EXPECT_EQ(facility.directory(), c.expected) << "configured: " << c.configured.value_or("(none)");
  }
}

TEST(SwapFacility, EveryKindIsAllowedUntilTheMaskSwitchesEachOnOrOff) {
  SwapFacility facility(lookupIn({}));
  EXPECT_TRUE(facility.xms() && facility.ems() && facility.int15());
  struct MaskCase {
    int mask;
    bool xms, ems, int15;
  };
  // One facility goes through these rows in order, so each mask must replace the one before. In
  // the third row swapToEms follows swapToXms: if bits were only added, xms would still be true
  // there.
  const MaskCase cases[] = {
      {0, false, false, false},
      {swapToXms, true, false, false},
      {swapToEms, false, true, false},
      {swapToInt15, false, false, true},
      {swapToXms | swapToInt15, true, false, true},
      {swapToXms | swapToEms | swapToInt15, true, true, true},
      {0, false, false, false}, // a later setup switches off again
  };
  for (const MaskCase& c : cases) {
    facility.setSwapOptions(std::nullopt, c.mask);
    EXPECT_EQ(facility.xms(), c.xms) << c.mask;
    EXPECT_EQ(facility.ems(), c.ems) << c.mask;
    EXPECT_EQ(facility.int15(), c.int15) << c.mask;
  }
}

TEST(SwapFacility, ALaterSetupChoosesAgain) {
  SwapFacility facility(lookupIn({}));
  facility.setSwapOptions("/first", 0);
  EXPECT_EQ(facility.directory(), "/first");
  // With no variables set there is nothing to fall back on, so a remembered "/first" would show up
  // here.
  facility.setSwapOptions(std::nullopt, 0);
  EXPECT_EQ(facility.directory(), std::nullopt);
}

} // namespace
} // namespace varnox
