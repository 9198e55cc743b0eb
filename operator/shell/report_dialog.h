#pragma once
// The "Send report" window: the reporter's contact details, the kind of
// report and its description, what goes with it (the current job, another
// job, a screenshot), and the choice of sending it now, keeping it to send
// at the next start, or saving it as a ZIP archive elsewhere. Modeless; it
// deletes itself when it closes. Window thread.

#include <array>
#include <memory>

#include "operator/shell/problem_reports.h"
#include "operator/widgets/bound_controls.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::shell {

enum ReportDialogId : int {
  kRepSendNow = 1,
  kRepCancel = 2,
  kRepDescription = 7184,
  kRepCompany = 7185,
  kRepUser = 7186,
  kRepPhone = 7187,
  kRepEmail = 7188,
  kRepRepeatable = 7189,
  kRepUrgent = 7190,
  kRepDate = 7191,
  kRepScreenshot = 7192,
  kRepScreenshotBrowse = 7193,
  kRepCurrentJob = 7194,
  kRepOtherJob = 7195,
  kRepBrief = 7196,
  kRepOtherJobBrowse = 7197,
  kRepPrompt = 7198,
  kRepType = 7199,
  kRepSendLater = 7302,
  kRepSaveAs = 7303,
};

class CReportProblemDlg : public ui::Window {
 public:
  // Creates and shows a new report window that owns itself; null when the
  // window system refuses.
  static CReportProblemDlg* open();

  CReportProblemDlg();
  ~CReportProblemDlg() override;

  ReportFields fields;

  // The controls into the fields (what "Send now", "Send later" and "Save
  // As" do first).
  void ReadControls();
  // The report type chosen (0 "Configuration", 1 "Problem", 2 "Feature").
  void ChooseType(int index);

  ui::ComboBox& type_box() { return type_; }
  ui::Label& prompt() { return prompt_; }
  ui::DatePicker& date_picker() { return date_; }
  widgets::CCheckBox& repeatable_box() { return repeatable_; }
  widgets::CCheckBox& urgent_box() { return urgent_; }
  ui::Edit& field(int id);
  ui::TextArea& description() { return description_; }

 protected:
  void on_command(int id) override;
  void on_paint(ui::Painter& p) override;
  bool on_close() override;
  void on_destroy() override;

 private:
  class TypeBox : public ui::ComboBox {
   public:
    CReportProblemDlg* owner = nullptr;

   protected:
    void on_choice(int index) override { owner->ChooseType(index); }
  };

  void WriteControls();
  void SendNow();
  void SendLater();
  void SaveAs();
  void Browse(bool job);

  ui::Edit company_, user_, phone_, email_, brief_, other_job_, screenshot_;
  ui::TextArea description_;
  TypeBox type_;
  ui::Label prompt_;
  std::array<ui::Label, 9> labels_;
  widgets::CCheckBox repeatable_, urgent_, current_job_;
  int repeatable_value_ = 0, urgent_value_ = 0, current_job_value_ = 0;
  ui::DatePicker date_;
  ui::Button browse_job_, browse_shot_, save_as_, send_now_, send_later_, cancel_;
  ui::Rect contact_group_{}, details_group_{};
};

// Set while a report window is open: the space bar then belongs to it.
bool report_dialog_open();
// Command 6019: a new report window.
void open_report_dialog();

}  // namespace tavix::shell
