/*
 * Builds and runs the window in which an operator writes a report and sends, stores or saves it.
 * The constructor lays out the controls and fills them from `fields`; the buttons arrive through
 * on_command, and the send, store and save actions first copy the controls back with ReadControls.
 * The window owns itself, so after destroy() those actions use only local copies. A shared count
 * of open windows answers report_dialog_open.
 */
#include "operator/shell/report_dialog.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "common/log.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/storage/paths.h"
#include "operator/widgets/file_ex_dialog.h"
#include "platform/ui/app.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/painter.h"

namespace tavix::shell {

namespace {

constexpr const char* kCaption = "Tavix";
constexpr const char* kTypes[] = {"Configuration", "Problem", "Feature"};
constexpr const char* kConfigurationPrompt =
    "Thank you for reporting your current configurations to Vostellander Motion Control";
constexpr const char* kProblemPrompt =
    "Please provide details of the exact sequence of actions you took to observe the problem so that our engineers "
    "can quickly trace and solve it:";
constexpr const char* kFeaturePrompt =
    "Please provide details of any additional features that would be useful.Explain what application the features "
    "would be useful for and if they are for a particular job:";

// Turns dialog units into pixels with the control font, so the whole layout grows and shrinks with
// that font.
ui::Rect du(int x, int y, int w, int h) { return ui::dialog_units(ui::control_font(), x, y, w, h); }

// A count and not a flag, because each command makes a new window and several can be open
// together. The constructor raises it once the window exists and on_destroy lowers it.
int open_count = 0;

// The C library counts months from 0 and years from 1900, so March of the year 2000 goes in as 2
// and 100. Noon keeps the moment well away from midnight, where a clock change could move it to
// the neighbouring day, and -1 lets mktime work out daylight saving itself.
std::time_t to_time(const ui::CalendarDate& d) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = 12;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The reverse of to_time, also in local time, so that a date keeps its day when it passes through
// both.
ui::CalendarDate to_date(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return ui::CalendarDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

}  // namespace

bool report_dialog_open() { return open_count > 0; }

// The unique_ptr owns the dialog until creation is known to have worked, so a refused window is
// deleted on the way out. After adopt_self the window owns itself, and the returned pointer is
// good only until the window closes.
CReportProblemDlg* CReportProblemDlg::open() {
  auto dlg = std::make_unique<CReportProblemDlg>();
  if (!dlg->created()) return nullptr;
  dlg->show();
  dlg->raise();
  return static_cast<CReportProblemDlg*>(ui::Window::adopt_self(std::move(dlg)));
}

void open_report_dialog() {
  if (CReportProblemDlg::open() == nullptr) log_error("The report window could not be made\n");
}

CReportProblemDlg::CReportProblemDlg() {
  const ui::Rect size = du(0, 0, 352, 410);
  const ui::Size screen = ui::screen_size();
  const int w = size.width(), h = size.height();
  // Centred on the screen, but never left of or above its origin: a window 1000 high on a screen
  // 800 high would start at -100 and is put at 0, which keeps its top edge visible.
  const int x = std::max((screen.width - w) / 2, 0), y = std::max((screen.height - h) / 2, 0);
  // When creation fails, the constructor stops before the count is raised and before any child is
  // made. open() then sees created() false and drops the object.
  if (!create(main_window(), ui::Rect{x, y, x + w, y + h}, 128, "Send report", ui::WindowKind::TopLevel)) return;
  ++open_count;

  contact_group_ = du(14, 10, 323, 81);
  details_group_ = du(14, 98, 324, 288);
  int next_label = 0;
  const auto label = [&](const ui::Rect& r, const char* text) {
    // Each call takes the next element of labels_. The array has nine elements and the constructor
    // makes nine labels, so one more label needs a larger array.
    ui::Label& l = labels_[static_cast<std::size_t>(next_label++)];
    l.create(this, r, 0xFFFF, text);
    l.set_alignment(ui::kAlignVCentre | ui::kSingleLine);
    l.show();
  };
  const auto edit = [&](ui::Edit& e, int id, const ui::Rect& r) {
    e.create(this, r, id);
    e.show();
  };
  label(du(21, 24, 58, 12), "Company name:");
  edit(company_, kRepCompany, du(81, 24, 246, 12));
  label(du(21, 40, 58, 12), "User name:");
  edit(user_, kRepUser, du(81, 40, 246, 12));
  label(du(21, 56, 58, 12), "Phone number:");
  edit(phone_, kRepPhone, du(81, 56, 246, 12));
  label(du(21, 72, 58, 12), "Email address:");
  edit(email_, kRepEmail, du(81, 72, 246, 12));

  label(du(21, 110, 58, 12), "Report type:");
  // The owner must be set before the box can report a choice, since on_choice calls through it
  // without a null check.
  type_.owner = this;
  type_.create(this, du(81, 110, 73, 12), kRepType);
  for (const char* t : kTypes) type_.add_item(t);
  type_.set_current(0);
  type_.show();
  label(du(21, 126, 120, 10), "Brief description:");
  edit(brief_, kRepBrief, du(21, 138, 309, 12));
  prompt_.create(this, du(23, 156, 301, 16), kRepPrompt, "Please select the type of report you wish to send");
  prompt_.show();
  description_.create(this, du(21, 176, 309, 109), kRepDescription);
  description_.show();

  const auto check = [&](widgets::CCheckBox& b, const char* text, int* value, int id, int y_du) {
    // Wider and taller than the template (84 x 10 units): the labels must fit in
    // whatever font the desktop gives.
    b.Create(text, du(22, y_du - 1, 120, 12), this, value, id, false);
    b.show();
  };
  check(repeatable_, "Is it repeatable?", &repeatable_value_, kRepRepeatable, 289);
  check(urgent_, "Is it urgent?", &urgent_value_, kRepUrgent, 303);
  // A required date matters only for an urgent report, so the picker follows this box. The
  // callback may hold `this` because the box is a member of the dialog.
  urgent_.SetOnToggle([this](int on) { date_.enable(on != 0); });
  label(du(22, 317, 74, 12), "Date required by:");
  date_.create(this, du(97, 317, 62, 12), kRepDate);
  date_.show();
  check(current_job_, "Send current job file?", &current_job_value_, kRepCurrentJob, 333);

  label(du(22, 347, 74, 12), "Send other job file:");
  edit(other_job_, kRepOtherJob, du(97, 347, 190, 12));
  // Read-only, so that a path can be picked with Browse but not typed; the screenshot path below
  // works the same way.
  other_job_.set_read_only(true);
  browse_job_.create(this, du(289, 347, 41, 12), kRepOtherJobBrowse, "Browse...");
  browse_job_.show();
  label(du(22, 363, 74, 12), "Send screenshot:");
  edit(screenshot_, kRepScreenshot, du(97, 363, 190, 12));
  screenshot_.set_read_only(true);
  browse_shot_.create(this, du(289, 363, 41, 12), kRepScreenshotBrowse, "Browse...");
  browse_shot_.show();

  save_as_.create(this, du(51, 390, 50, 14), kRepSaveAs, "Save As");
  send_now_.create(this, du(117, 390, 50, 14), kRepSendNow, "Send now");
  send_now_.set_default(true);
  send_later_.create(this, du(183, 390, 50, 14), kRepSendLater, "Send later");
  cancel_.create(this, du(249, 390, 50, 14), kRepCancel, "Cancel");
  for (ui::Button* b : {&save_as_, &send_now_, &send_later_, &cancel_}) b->show();

  // As the window opens: "Configuration", no date yet, the operator's
  // contact details from the last report, today as the date required.
  ChooseType(0);
  date_.enable(false);
  read_user_contacts(fields, storage::home_folder());
  // A clock set in the report state takes precedence over the system time. This has to come before
  // WriteControls, which copies `fields` into the controls.
  fields.required_date = report_state().now ? report_state().now() : std::time(nullptr);
  WriteControls();
}

// Destroys the window here because, once the base destructor runs, a virtual call no longer
// reaches this class' on_destroy. A window that was never created is left alone.
CReportProblemDlg::~CReportProblemDlg() {
  if (created()) destroy();
}

void CReportProblemDlg::on_destroy() {
  if (open_count > 0) --open_count;
}

// An id that is not listed gives the screenshot field, so callers should pass only the ids of edit
// fields.
ui::Edit& CReportProblemDlg::field(int id) {
  switch (id) {
    case kRepCompany: return company_;
    case kRepUser: return user_;
    case kRepPhone: return phone_;
    case kRepEmail: return email_;
    case kRepBrief: return brief_;
    case kRepOtherJob: return other_job_;
    default: return screenshot_;
  }
}

// Copies `fields` into the controls, apart from the report type and whether the date is enabled;
// the constructor sets those two separately.
void CReportProblemDlg::WriteControls() {
  company_.set_text(fields.company_name);
  user_.set_text(fields.user_name);
  phone_.set_text(fields.phone);
  email_.set_text(fields.email);
  brief_.set_text(fields.brief_description);
  description_.set_text(fields.detailed_description);
  other_job_.set_text(fields.other_job_path);
  screenshot_.set_text(fields.screenshot_path);
  repeatable_value_ = fields.repeatable ? 1 : 0;
  urgent_value_ = fields.urgent ? 1 : 0;
  current_job_value_ = fields.send_current_job ? 1 : 0;
  date_.set_date(to_date(fields.required_date));
  // The ticks were changed through their ints and not through the boxes, so the boxes have to be
  // told to redraw.
  for (widgets::CCheckBox* b : {&repeatable_, &urgent_, &current_job_}) b->invalidate();
}

// The report type is not read here because ChooseType keeps its flags current on every choice. The
// date is read even when its picker is disabled, and comes back as noon of that day.
void CReportProblemDlg::ReadControls() {
  fields.company_name = company_.text();
  fields.user_name = user_.text();
  fields.phone = phone_.text();
  fields.email = email_.text();
  fields.brief_description = brief_.text();
  fields.detailed_description = description_.text();
  fields.other_job_path = other_job_.text();
  fields.screenshot_path = screenshot_.text();
  fields.repeatable = repeatable_value_ != 0;
  fields.urgent = urgent_value_ != 0;
  fields.send_current_job = current_job_value_ != 0;
  fields.required_date = to_time(date_.date());
}

// Both flags are cleared first, so at most one is set afterwards. A configuration report is the
// case with neither, and an index other than 1 or 2 counts as one. Only a problem can be
// repeatable, so the box is enabled for that type alone.
void CReportProblemDlg::ChooseType(int index) {
  fields.is_feature = false;
  fields.is_problem = false;
  if (index == 2) {
    fields.is_feature = true;
    prompt_.set_text(kFeaturePrompt);
    repeatable_.enable(false);
  } else if (index == 1) {
    fields.is_problem = true;
    prompt_.set_text(kProblemPrompt);
    repeatable_.enable(true);
  } else {
    prompt_.set_text(kConfigurationPrompt);
    repeatable_.enable(false);
  }
  repeatable_.invalidate();
}

void CReportProblemDlg::on_paint(ui::Painter& p) {
  p.fill_rect(ui::Rect{0, 0, client_size().width, client_size().height}, ui::button_face_colour());
  p.set_font(ui::control_font());
  p.set_pen(ui::Pen{ui::rgb(160, 160, 160)});
  p.set_brush(ui::Brush{ui::rgb(0, 0, 0), true});
  // Half a text line: the frame starts this far below the group's top, so that its upper edge runs
  // through the middle of the title.
  const int half = ui::dialog_base_units(ui::control_font()).height / 2;
  for (const auto& [r, title] : {std::pair{contact_group_, "Contact details:"}, std::pair{details_group_, "Details:"}}) {
    p.rectangle(ui::Rect{r.left, r.top + half, r.right, r.bottom});
    const ui::Size t = p.text_extent(title);
    // Blanks the frame line behind the title with two pixels to spare on each side. With left at
    // 20 and a title 90 wide, the patch runs from 26 to 120 and the text from 28 to 118.
    p.fill_rect(ui::Rect{r.left + 6, r.top, r.left + 10 + t.width, r.top + t.height}, ui::button_face_colour());
    p.text_at(ui::Point{r.left + 8, r.top}, title);
  }
}

void CReportProblemDlg::on_command(int id) {
  switch (id) {
    case kRepSendNow: SendNow(); break;
    case kRepSendLater: SendLater(); break;
    case kRepSaveAs: SaveAs(); break;
    // Goes through close(), so the button asks the same question as closing the window does.
    case kRepCancel: close(); break;
    case kRepOtherJobBrowse: Browse(true); break;
    case kRepScreenshotBrowse: Browse(false); break;
    default: break;
  }
}

// Returns false for both answers: on OK the window has already been destroyed here, and on Cancel
// it must stay.
bool CReportProblemDlg::on_close() {
  if (ask_ok_cancel(kCaption, "Are you sure you want to cancel this report?")) destroy();
  return false;
}

// The report is stored before the question is asked, so answering Cancel still closes the window
// and leaves the stored report for a later start.
void CReportProblemDlg::SendNow() {
  ReadControls();
  std::string subject, body;
  std::filesystem::path archive;
  // A report that could not be stored is not lost: the window stays open.
  if (!store_report(fields, setup_folders(), subject, body, archive)) return;
  const bool now = ask_ok_cancel(kCaption,
                                 "Are you sure you want to send this report now?\nPoor internet connections may "
                                 "cause Tavix to freeze or crash.\nOtherwise it will attempt to send next time "
                                 "Tavix is loaded.");
  // Copied out because destroy() can delete this object and `fields` with it; the subject, body
  // and archive are already locals.
  const std::string cc = fields.email;
  destroy();
  if (now) (void)send_report(subject, body, archive, cc);
}

// Unlike SendNow, this asks before it stores anything, so Cancel leaves the window open and no
// report behind.
void CReportProblemDlg::SendLater() {
  ReadControls();
  if (!ask_ok_cancel(kCaption, "Are you sure you want to store this report to be sent later?")) return;
  std::string subject, body;
  std::filesystem::path archive;
  if (!store_report(fields, setup_folders(), subject, body, archive)) return;
  destroy();
  inform_box("Report has been saved as \n%s\n and will attempt to be sent next time program is started",
             archive.c_str());
}

// Writes the report to a file the operator picks instead of storing it with store_report. Leaving
// the file dialog without a choice returns to the open window, whose text is untouched.
void CReportProblemDlg::SaveAs() {
  ReadControls();
  widgets::CFileExDialog d(false, "zip", "*.zip", widgets::kFileExplorer, "Zip Files (*.zip)|*.zip", this);
  if (!d.DoModal()) return;
  const std::string path = d.GetPathName();
  std::string subject, body;
  compose_report(fields, storage::home_folder(), subject, body);
  (void)write_message_file(path, subject, body);
  const std::string failure =
      build_report_archive(path, setup_folders(), fields.send_current_job, fields.other_job_path,
                           fields.screenshot_path);
  // An empty string means the archive was built. Otherwise the string is the message to show,
  // passed through "%s" so that a percent sign in it is not read as a format, and the window stays
  // open for another try.
  if (!failure.empty()) {
    inform_box("%s", failure.c_str());
    return;
  }
  destroy();
  inform_box("Report Data saved as\n %s", path.c_str());
  log_info("Report Data saved as %s\n", path.c_str());
}

// Serves both Browse buttons: `job` selects the file filter, the starting folder and the field
// that receives the path. Cancelling the file dialog keeps the path chosen earlier.
void CReportProblemDlg::Browse(bool job) {
  const unsigned flags = widgets::kFileMustExist | widgets::kFileHideReadOnly | widgets::kFileResizable;
  widgets::CFileExDialog d = job ? widgets::CFileExDialog(true, "Job", "*.job", flags,
                                                          "Job Files (*.job)|*.job|All Files (*.*)|*.*||", this)
                                 : widgets::CFileExDialog(true, "JPEG", "*.jpg", flags,
                                                          "JPEG (*.jpg)|*.jpg|All Files (*.*)|*.*||", this);
  d.folder = job ? setup_folders().jobs.string() : storage::home_folder();
  if (!d.DoModal()) return;
  (job ? other_job_ : screenshot_).set_text(d.GetPathName());
}

}  // namespace tavix::shell
