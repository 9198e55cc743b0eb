/*
 * Answers message boxes from a prepared list when there is no screen. parse_box_answers turns the
 * text into answers, and install_scripted_box_answers hands them to a hook that uses them up in
 * order. Where the list has run out or its answer does not fit the buttons, the hook falls back on
 * safe_answer.
 */
#include "operator/shell/scripted_answers.h"

#include <cctype>
#include <cstddef>
#include <memory>
#include <string>

#include "common/log.h"

namespace tavix::shell {
namespace {

std::string upper_trimmed(std::string_view word) {
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
  while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
  std::string out(word);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

const char* answer_name(ui::BoxAnswer a) {
  switch (a) {
    case ui::BoxAnswer::Ok: return "OK";
    case ui::BoxAnswer::Cancel: return "Cancel";
    case ui::BoxAnswer::Yes: return "Yes";
    case ui::BoxAnswer::No: return "No";
  }
  return "?";
}

bool offered(ui::BoxButtons buttons, ui::BoxAnswer a) {
  switch (buttons) {
    case ui::BoxButtons::Ok: return a == ui::BoxAnswer::Ok;
    case ui::BoxButtons::OkCancel: return a == ui::BoxAnswer::Ok || a == ui::BoxAnswer::Cancel;
    case ui::BoxButtons::YesNo: return a == ui::BoxAnswer::Yes || a == ui::BoxAnswer::No;
    case ui::BoxButtons::YesNoCancel: return a != ui::BoxAnswer::Ok;
  }
  return false;
}

// The answer nobody can regret: OK where it is the only button, else the
// refusal.
ui::BoxAnswer safe_answer(ui::BoxButtons buttons) {
  switch (buttons) {
    case ui::BoxButtons::Ok: return ui::BoxAnswer::Ok;
    case ui::BoxButtons::OkCancel:
    case ui::BoxButtons::YesNoCancel: return ui::BoxAnswer::Cancel;
    case ui::BoxButtons::YesNo: return ui::BoxAnswer::No;
  }
  return ui::BoxAnswer::Cancel;
}

// Without a line break, find gives npos and substr returns the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Case and surrounding spaces do not matter: " yes , NO" gives Yes and No. One unknown word
// rejects the whole list, and so does an empty one, as in "Yes,,No". A single comma at the end is
// accepted because nothing is left to read after it, and empty text gives an empty list.
std::optional<std::vector<ui::BoxAnswer>> parse_box_answers(std::string_view text) {
  std::vector<ui::BoxAnswer> out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string word = upper_trimmed(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    if (word == "YES") {
      out.push_back(ui::BoxAnswer::Yes);
    } else if (word == "NO") {
      out.push_back(ui::BoxAnswer::No);
    } else if (word == "OK") {
      out.push_back(ui::BoxAnswer::Ok);
    } else if (word == "CANCEL") {
      out.push_back(ui::BoxAnswer::Cancel);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

bool install_scripted_box_answers(const char* text) {
  // With a screen present the boxes are left to the operator, whatever the text says.
  if (text == nullptr || !ui::no_screen()) return false;
  auto answers = parse_box_answers(text);
  if (!answers) {
    log_error("%s is not a list of Yes, No, OK and Cancel: %s\n", kBoxAnswersVariable, text);
    return false;
  }
  // The hook outlives this call, so the list and the position are shared pointers; copies of the
  // hook then advance the same position.
  auto queue = std::make_shared<std::vector<ui::BoxAnswer>>(std::move(*answers));
  auto next = std::make_shared<std::size_t>(0);
  ui::set_message_box_hook([queue, next](const ui::BoxRequest& r) {
    ui::BoxAnswer a = safe_answer(r.buttons);
    // A box with only OK takes nothing from the list, while an answer that does not fit is still
    // used up. With "Yes,OK", an OK box gets OK, a first Yes/No box gets Yes, and a second gets No
    // because OK is not among its buttons.
    if (r.buttons != ui::BoxButtons::Ok && *next < queue->size()) {
      ui::BoxAnswer want = (*queue)[(*next)++];
      if (offered(r.buttons, want)) a = want;
    }
    log_info("%s: %s - no screen, answered %s\n", r.caption.c_str(), first_line(r.text).c_str(), answer_name(a));
    return a;
  });
  return true;
}

}  // namespace tavix::shell
