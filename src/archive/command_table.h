// SPDX-License-Identifier: MIT
// The eight commands: the message whose text is the command word, the
// archiver template that builds the command, and how it is run.
#pragma once

#include <array>
#include <string_view>

#include "config/archiver_definition.h"

namespace varnox {

enum class RunKind { Plain, Extract, Test };

// What a command needs from the command line before it may run: adding
// without names would take whatever the archiver defaults to (often the whole
// current directory), and a comment is read from exactly one text file.
enum class Needs { Nothing, Names, OneFile };

struct CommandRow {
  std::string_view messageKey;
  std::string_view ArchiverView::*commandTemplate;
  RunKind kind;
  Needs needs = Needs::Nothing;
};

// In the order in which an argument is compared with the command words; the
// first equal word decides when a language file gives two commands one word.
inline constexpr std::array<CommandRow, 8> commandTable = {{
    {"CMD_ADD", &ArchiverView::addCommand, RunKind::Plain, Needs::Names},
    {"CMD_VIEW", &ArchiverView::viewCommand, RunKind::Plain},
    {"CMD_DELETE", &ArchiverView::deleteCommand, RunKind::Plain},
    {"CMD_ADDCOMMENT", &ArchiverView::addCommentCommand, RunKind::Plain, Needs::OneFile},
    {"CMD_FRESHEN", &ArchiverView::freshenCommand, RunKind::Plain},
    {"CMD_UPDATE", &ArchiverView::updateCommand, RunKind::Plain},
    {"CMD_EXTRACT", &ArchiverView::extractCommand, RunKind::Extract},
    {"CMD_TEST", &ArchiverView::testCommand, RunKind::Test},
}};

} // namespace varnox
