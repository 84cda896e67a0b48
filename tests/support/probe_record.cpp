// SPDX-License-Identifier: MIT
#include "support/probe_record.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace varnox::test {
namespace {

// Decodes the text of a probe log into records, and prepares log files for a child process to
// inherit. LogParser is a cursor over the text: nextLine moves it on and overwrites keyword_ and
// rest_, which the other methods then read, so a line must be used up before the next call. parse
// takes each "record" line and parseRecord runs from there through "end"; expect turns a broken
// rule into an exception with the line number. The text is viewed, not copied, so it must outlive
// the parser. InheritedProbeTargets is independent of the parser and rewrites the environment
// before the child starts.
class LogParser {
public:
  explicit LogParser(std::string_view text) : text_(text) {}

  std::vector<ProbeRecord> parse() {
    std::vector<ProbeRecord> records;
    // nextLine returns false only at the very end of the text, so an empty log gives no records
    // rather than an error.
    while (nextLine()) {
      expect(keyword_ == "record" && rest_.empty(), "expected \"record\"");
      records.push_back(parseRecord());
    }
    return records;
  }

private:
  ProbeRecord parseRecord() {
    ProbeRecord record;
    expect(nextLine() && keyword_ == "argc", "expected \"argc\"");
    size_t argc = 0;
    auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), argc);
    // Checking the end pointer as well refuses trailing text such as "3x", of which from_chars
    // would accept the 3.
    expect(error == std::errc() && end == rest_.data() + rest_.size(), "bad argc");
    for (nextFieldLine(); keyword_ != "end"; nextFieldLine())
      addField(record);
    expect(rest_.empty(), "text after \"end\"");
    // A second check on completeness: a lost or doubled "arg" line shows up here even when every
    // line is well formed.
    expect(record.args.size() == argc, "argc does not match the arguments");
    return record;
  }

  // Arguments and listing entries keep the order of their lines; a repeated "cwd" or variable
  // replaces the earlier one.
  void addField(ProbeRecord& record) {
    if (keyword_ == "arg")
      record.args.push_back(unescape(rest_));
    else if (keyword_ == "cwd")
      record.cwd = unescape(rest_);
    else if (keyword_ == "list")
      record.listing.push_back(unescape(rest_));
    else if (keyword_ == "unset")
      record.env[unescape(rest_)] = std::nullopt;
    else if (keyword_ == "env")
      addVariable(record);
    else
      expect(false, "unknown keyword");
  }

  // The first raw space is the separator, as spaces within a name or value arrive escaped. "A "
  // gives A an empty value, which stays distinct from the nullopt of "unset A".
  void addVariable(ProbeRecord& record) {
    size_t space = rest_.find(' ');
    expect(space != std::string_view::npos, "\"env\" without a value");
    record.env[unescape(rest_.substr(0, space))] = unescape(rest_.substr(space + 1));
  }

  void nextFieldLine() { expect(nextLine(), "record has no \"end\""); }

  // Splits the next line into keyword_ and rest_ (after one space).
  bool nextLine() {
    if (position_ >= text_.size())
      return false;
    size_t end = text_.find('\n', position_);
    expect(end != std::string_view::npos, "last line has no line end");
    std::string_view line = text_.substr(position_, end - position_);
    position_ = end + 1;
    ++lineNumber_;
    // "arg a" gives the keyword "arg" and the rest "a". In "end" no space is found, so substr
    // takes the whole line and the rest is empty.
    size_t space = line.find(' ');
    keyword_ = line.substr(0, space);
    rest_ = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return true;
  }

  // Reverses the probe's escape(). In "a\x20b" the backslash at index 1 leads to the digits 2 and
  // 0, so 2 * 16 + 0 = 32, a space, is appended; i goes to 4 and the loop step takes it to the "b"
  // at 5.
  std::string unescape(std::string_view text) const {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      expect(text[i] != ' ', "unescaped space");
      if (text[i] != '\\') {
        out += text[i];
      } else if (i + 1 < text.size() && text[i + 1] == '\\') {
        out += '\\';
        i += 1;
      } else {
        // The length test comes first, so a cut-off escape throws before anything past the end is
        // read.
        expect(i + 3 < text.size() && text[i + 1] == 'x', "bad escape");
        out += static_cast<char>(hexDigit(text[i + 2]) * 16 + hexDigit(text[i + 3]));
        i += 3;
      }
    }
    return out;
  }

  // Accepts lower case only, the form the probe writes; "A" is an error.
  int hexDigit(char c) const {
    auto digit = std::string_view("0123456789abcdef").find(c);
    expect(digit != std::string_view::npos, "bad hex digit");
    return static_cast<int>(digit);
  }

  void expect(bool condition, std::string_view problem) const {
    if (!condition)
      throw std::runtime_error("probe log line " + std::to_string(lineNumber_) + ": " + std::string(problem));
  }

  std::string_view text_;
  size_t position_ = 0;
  size_t lineNumber_ = 0;
  std::string_view keyword_;
  std::string_view rest_;
};

} // namespace

std::vector<ProbeRecord> parseProbeLog(std::string_view text) { return LogParser(text).parse(); }

std::vector<ProbeRecord> readProbeLog(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path))
    return {};
  std::ifstream file(path, std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot read probe log " + path.string());
  std::ostringstream text;
  text << file.rdbuf();
  // The temporary string lives until the call returns, and the records own their strings, so no
  // view into it is left behind.
  return parseProbeLog(text.str());
}

InheritedProbeTargets::InheritedProbeTargets(EnvChanges& env) {
  // Windows confines no archiver, and its probe writes to the paths as given.
  if (std::filesystem::path::preferred_separator != '/')
    return;
  for (auto& [name, value] : env) {
    // Unset targets and those already given as "fd:N" stay untouched.
    if ((name != "PROBE_LOG" && name != "PROBE_STARTED") || !value || value->starts_with("fd:"))
      continue;
    // Without O_CLOEXEC: the descriptor is meant to reach the probe.
    const int descriptor = ::open(value->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (descriptor < 0)
      throw std::system_error(errno, std::generic_category(), "cannot open " + *value);
    descriptors_.push_back(descriptor);
    // `value` refers into `env`, so the caller's map itself changes; the child has to be started
    // with it after this and while the object lives.
    value = "fd:" + std::to_string(descriptor);
  }
}

// Closes this process's descriptors only; a child that inherited them keeps its own. `env` still
// holds the "fd:N" values, which are stale from here on.
InheritedProbeTargets::~InheritedProbeTargets() {
  for (const int descriptor : descriptors_)
    ::close(descriptor);
}

} // namespace varnox::test
