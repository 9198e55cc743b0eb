#pragma once
// A wizard sheet: a top-level window that shows one page at a time with a
// Back, Next, Finish and Cancel row under it. Pages are added and removed
// while the sheet is up; each page is made the first time it is shown, is
// told when it becomes and stops being the active page, and may refuse Next,
// Back and Finish (the sheet then stays on it). Enter in any field of the
// sheet moves the focus to the next field instead of pressing a button.
//
// Window thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::ui {

class WizardSheet;

// A check box with its text at the right of the box; a click (or Space)
// toggles it and sends its id as a command to its parent, as a button does.
class CheckBox : public Window {
 public:
  void set_checked(bool on);
  bool checked() const;

 protected:
  bool make_widget(Window* parent, WindowKind kind) override;
};

class WizardPage : public Window {
 public:
  // The sheet's caption while this page is active.
  void set_caption(std::string_view caption) { caption_ = caption; }
  const std::string& caption() const { return caption_; }
  WizardSheet* sheet() const { return sheet_; }
  // True once the page has been made and initialised.
  bool initialised() const { return initialised_; }

 protected:
  friend class WizardSheet;
  // The page's window has just been made: build its controls.
  virtual void on_init_page() {}
  virtual void on_set_active() {}
  virtual void on_kill_active() {}
  // False keeps the sheet on the page.
  virtual bool on_wizard_next() { return true; }
  virtual bool on_wizard_back() { return true; }
  virtual bool on_wizard_finish() { return true; }

 private:
  WizardSheet* sheet_ = nullptr;
  bool initialised_ = false;
  std::string caption_;
};

// The wizard buttons a page shows (set_wizard_buttons).
enum WizardButtonFlags : unsigned { kWizardBack = 1, kWizardNext = 2, kWizardFinish = 4 };
// The ids of the sheet's buttons.
inline constexpr int kWizardBackId = 0x3023;
inline constexpr int kWizardNextId = 0x3024;
inline constexpr int kWizardFinishId = 0x3025;
inline constexpr int kWizardCancelId = 2;

class WizardSheet : public Window {
 public:
  WizardSheet();
  ~WizardSheet() override;
  // Makes the sheet, hidden, centred on the screen with a page area of
  // `page_size` pixels; `modal` keeps input from every other window of the
  // program while the sheet is up.
  bool create_sheet(std::string_view title, Size page_size, bool modal);

  // Pages are not owned; a page keeps its window when removed.
  void add_page(WizardPage& page);
  void remove_page(WizardPage& page);
  int page_count() const { return static_cast<int>(pages_.size()); }
  int page_index(const WizardPage& page) const;
  WizardPage* page(int index) const;
  WizardPage* active_page() const { return page(active_); }
  int active_index() const { return active_; }
  // Makes page `index` active (made first if new); false when out of range.
  bool set_active_page(int index);
  // Which of Back, Next and Finish are offered (Finish replaces Next).
  void set_wizard_buttons(unsigned flags);
  unsigned wizard_buttons() const { return buttons_; }
  // The sheet's buttons by id.
  Button* button(int id);
  // The rectangle pages take in the sheet.
  Rect page_rect() const { return page_rect_; }

 protected:
  // Cancel or the close box: the sheet closes afterwards.
  virtual void on_cancelled() {}
  // Finish was accepted: the sheet closes afterwards.
  virtual void on_finished() {}
  void on_command(int id) override;
  bool on_close() override;
  void on_destroy() override;

 private:
  void next();
  void back();
  void finish();
  void cancel();
  void show_caption();

  std::vector<WizardPage*> pages_;
  int active_ = -1;
  unsigned buttons_ = 0;
  Rect page_rect_;
  Button back_, next_, finish_, cancel_;
  struct EnterAsTab;
  std::unique_ptr<EnterAsTab> enter_as_tab_;
};

}  // namespace tavix::ui
