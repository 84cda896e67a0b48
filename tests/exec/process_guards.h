// SPDX-License-Identifier: MIT
// Scoped changes to the test process's own state (current directory,
// environment, program path) for tests that run our code in-process: every
// change is undone when the scope ends, also when an assertion leaves early.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "support/test_files.h"

namespace varnox::test {

class CurrentDirectoryGuard {
public:
  CurrentDirectoryGuard() : saved_(std::filesystem::current_path()) {}
  ~CurrentDirectoryGuard() { std::filesystem::current_path(saved_); }
  CurrentDirectoryGuard(const CurrentDirectoryGuard&) = delete;
  CurrentDirectoryGuard& operator=(const CurrentDirectoryGuard&) = delete;

private:
  std::filesystem::path saved_;
};

// Sets (a value) or removes (nullopt) each variable, and puts back what was
// there before.
class EnvironmentGuard {
public:
  using Changes = std::vector<std::pair<std::string, std::optional<std::string>>>;

  explicit EnvironmentGuard(const Changes& changes) {
    for (const auto& [name, value] : changes) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
      apply(name, value);
    }
  }
  ~EnvironmentGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
      apply(it->first, it->second);
  }
  EnvironmentGuard(const EnvironmentGuard&) = delete;
  EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;

private:
  static void apply(const std::string& name, const std::optional<std::string>& value) {
    setTestEnvironment(name, value);
  }
  Changes saved_;
};

class ProgramPathGuard {
public:
  explicit ProgramPathGuard(std::string_view path) : saved_(programPath()) { setProgramPath(path); }
  ~ProgramPathGuard() { setProgramPath(saved_); }
  ProgramPathGuard(const ProgramPathGuard&) = delete;
  ProgramPathGuard& operator=(const ProgramPathGuard&) = delete;

private:
  std::string saved_;
};

} // namespace varnox::test
