#pragma once
// Answers for modal questions when the program runs without a screen (the
// offscreen platform, as in automated runs), where nobody can press a
// button. The environment variable TAVIX_BOX_ANSWERS lists the answers in
// order, separated by commas: "Yes", "No", "OK" or "Cancel" (any case).
// Each question with a choice takes the next answer; a box with only an OK
// button takes none. An answer the box does not offer, and every question
// after the list is used up, gets the safe answer (as if cancelled). Each
// answer is logged. With a screen the variable is ignored.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/ui/dialogs.h"

namespace tavix::shell {

inline constexpr const char* kBoxAnswersVariable = "TAVIX_BOX_ANSWERS";

// The answers of a list; nothing when a word is not an answer.
std::optional<std::vector<ui::BoxAnswer>> parse_box_answers(std::string_view text);

// Installs the answers as the message-box hook when there is no screen and
// `text` (the variable's value, may be null) is a valid list. False when
// nothing was installed; a list that does not parse is reported.
bool install_scripted_box_answers(const char* text);

}  // namespace tavix::shell
