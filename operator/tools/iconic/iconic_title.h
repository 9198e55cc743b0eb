#pragma once
// The launcher's modal "Title" dialog: edits the title of one icon job.
//
// Window thread only.

#include <optional>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::iconic {

enum TitleControl : int {
  kIdTitleEdit = 7150,
  kIdTitleLabel = 7151,
  kIdTitleClear = 7152,
  kIdTitleOk = 1,
  kIdTitleCancel = 2,
};

class CIconicTitleDlg : public ui::Window {
 public:
  void SetJobIndex(int index) { index_ = index; }
  void SetTitle(const std::string& title) { title_ = title; }
  // The edited title (after OK).
  const std::string& GetTitle() const { return title_; }
  // Shows the dialog over `owner` and waits for OK (true) or Cancel.
  bool DoModal(ui::Window* owner);
  // Answers Cancel (the window that asked is going away).
  void Cancel() { answer_ = 2; }
  ui::Edit& edit() { return edit_; }
  ui::Label& label() { return label_; }

 protected:
  void on_command(int id) override;
  bool on_close() override;

 private:
  int index_ = 0;
  std::string title_;
  ui::Label label_;
  ui::Edit edit_;
  ui::Button ok_, clear_, cancel_;
  int answer_ = 0;  // 0 open, 1 OK, 2 Cancel
};

// The title dialog while it is shown, else null.
CIconicTitleDlg* iconic_title_dialog();
// Fills the launcher's seam for its title dialog.
void install_iconic_title();

}  // namespace tavix::iconic
