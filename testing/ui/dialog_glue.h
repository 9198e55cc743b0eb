#pragma once
// Real key answers to the program's modal file dialog in window tests: once
// the dialog shows, keys are typed into its file name box and Return (or
// Escape) pressed, as the operator would. What the dialog showed first is
// kept for the test to read.

#include <memory>
#include <string>
#include <vector>

namespace tavix::testing {

struct SeenFileDialog {
  bool shown = false;
  std::string title;
  std::string folder;
  std::string file_name;               // the name box as it opened
  std::vector<std::string> filters;    // the filter list as shown
  std::string current_filter;          // as shown
  bool details_view = false;
  bool save = false;
  std::string question;                // a question asked after Return
};

// Arms the answer for the next file dialog: `typed` replaces its name box,
// then Return (accept) or Escape (cancel). A question the dialog then asks
// (replace a file that exists?) is answered by clicking the button with the
// text `question_button` (its text is kept in `question`). Lets file dialogs
// show without a screen.
std::shared_ptr<SeenFileDialog> answer_file_dialog(std::string typed, bool accept = true,
                                                   std::string question_button = {});

}  // namespace tavix::testing
