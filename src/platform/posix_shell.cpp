// SPDX-License-Identifier: MIT
// The POSIX shell: /bin/sh -c LINE, every value quoted where it stands.
#include "platform/platform.h"

#include <algorithm>
#include <utility>

namespace varnox::platform {
namespace {

std::string singleQuote(std::string_view value) {
  std::string quoted = "'";
  for (const char c : value) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

// Follows the quoting of the configuration's text as a POSIX shell reads it,
// so a value is quoted in the way that fits where it stands.
class ShellQuoteState {
public:
  void advance(std::string_view text) {
    for (const char c : text) {
      const bool afterDollar = std::exchange(afterDollar_, false);
      mustQuote_ = false;
      if (escaped_)
        escaped_ = false;
      else if (state_ == State::Single)
        state_ = c == '\'' ? State::None : state_;
      else if (c == '\\')
        escaped_ = true;
      else if (c == '"')
        state_ = state_ == State::Double ? State::None : State::Double;
      else if (c == '\'' && state_ == State::None)
        state_ = State::Single;
      else if (c == '$')
        afterDollar_ = true;
      else if ((c == '~' || c == '<') && state_ == State::None)
        mustQuote_ = true;
      else if (c == '(' && (afterDollar || state_ == State::None))
        enter(); // "$(" starts a command of its own, unquoted even inside double quotes
      else if (c == ')' && state_ == State::None && !enclosing_.empty())
        leave();
    }
  }

  // Appends the value, quoted for where it stands, to the line built so far.
  // After a lone backslash of the template a newline goes first: the shell
  // removes the backslash-newline pair, so the backslash can neither eat the
  // value's quote nor stay pending for the template text that follows the
  // value. A dollar sign of the template right before the value is escaped:
  // the shell would otherwise read the value's first bytes as a parameter
  // name, a "$(" substitution or a "$'" quote. After an unquoted tilde or
  // "<" the value is always quoted, so it cannot name a home directory or
  // turn "<<" into "<<-" with a leading dash.
  void appendQuoted(std::string& line, std::string_view value) {
    if (state_ == State::Single) {
      line += '\'';
      line += shellQuote(value);
      line += '\'';
    } else {
      if (afterDollar_)
        line.insert(line.size() - 1, 1, '\\');
      else if (escaped_)
        line += '\n';
      if (state_ == State::Double)
        line += escapeForDoubleQuotes(value);
      else
        line += mustQuote_ ? singleQuote(value) : shellQuote(value);
    }
    escaped_ = false;
    afterDollar_ = false;
    mustQuote_ = false;
  }

private:
  static std::string escapeForDoubleQuotes(std::string_view value) {
    std::string result;
    for (const char c : value) {
      if (c == '"' || c == '\\' || c == '$' || c == '`')
        result += '\\';
      result += c;
    }
    return result;
  }

  enum class State { None, Single, Double };

  void enter() {
    enclosing_.push_back(state_);
    state_ = State::None;
  }
  void leave() {
    state_ = enclosing_.back();
    enclosing_.pop_back();
  }

  State state_ = State::None;
  bool escaped_ = false;
  bool afterDollar_ = false;
  bool mustQuote_ = false;
  // The states around the open parentheses and command substitutions.
  std::vector<State> enclosing_;
};

} // namespace

ShellLine shellLine(std::span<const ShellPiece> pieces) {
  ShellLine result;
  ShellQuoteState quoting;
  for (const ShellPiece& piece : pieces) {
    if (!piece.isValue) {
      result.text += piece.text;
      quoting.advance(piece.text);
    } else if (!piece.text.empty()) {
      quoting.appendQuoted(result.text, piece.text);
    }
  }
  return result;
}

std::string shellQuote(std::string_view value) {
  const auto plain = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_./:@%+=,-").find(c) != std::string_view::npos;
  };
  // Digits alone are quoted too: before a "<" or ">" of the template the
  // shell would take them for a descriptor number.
  const bool digitsOnly = std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!value.empty() && !digitsOnly && std::all_of(value.begin(), value.end(), plain))
    return std::string(value);
  return singleQuote(value);
}

bool isShellQuote(char c) { return c == '"' || c == '\''; }

std::string shellProgram() { return "/bin/sh"; }

SpawnResult spawnShellAndWait(const std::string& line, const SpawnLimits& limits) {
  const std::string program = shellProgram();
  return spawnAndWait(program, {program, "-c", line}, limits);
}

} // namespace varnox::platform
