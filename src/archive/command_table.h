// SPDX-License-Identifier: MIT
// The eight commands: the message whose text is the command word, the
// archiver template that builds the command, and how it is run.
#pragma once

#include <array>
#include <string_view>

#include "config/archiver_definition.h"

namespace varnox {

// How a command is run, and where its archiver may write when confined: a
// listing nowhere, a change to the archive beside the archive, an extraction
// in its staging directory; a test nowhere, its alternate tester in its own
// directory.
enum class RunKind { Show, Change, Extract, Test };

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
    {"CMD_ADD", &ArchiverView::addCommand, RunKind::Change, Needs::Names},
    {"CMD_VIEW", &ArchiverView::viewCommand, RunKind::Show},
    {"CMD_DELETE", &ArchiverView::deleteCommand, RunKind::Change},
    {"CMD_ADDCOMMENT", &ArchiverView::addCommentCommand, RunKind::Change, Needs::OneFile},
    {"CMD_FRESHEN", &ArchiverView::freshenCommand, RunKind::Change},
    {"CMD_UPDATE", &ArchiverView::updateCommand, RunKind::Change},
    {"CMD_EXTRACT", &ArchiverView::extractCommand, RunKind::Extract},
    {"CMD_TEST", &ArchiverView::testCommand, RunKind::Test},
}};

} // namespace varnox
