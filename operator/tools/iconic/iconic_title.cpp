#include "operator/tools/iconic/iconic_title.h"

#include <climits>

#include "common/text_format.h"
#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/tools/iconic/iconic_label.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"

namespace tavix::iconic {

namespace {

CIconicTitleDlg*& shown_dialog() {
  static CIconicTitleDlg* d = nullptr;
  return d;
}

}  // namespace

bool CIconicTitleDlg::DoModal(ui::Window* owner) {
  constexpr int kW = 320, kH = 120;
  ui::Rect r{200, 200, 200 + kW, 200 + kH};
  if (owner != nullptr) {
    const ui::Size os = owner->client_size();
    const ui::Point c = owner->to_screen({os.width / 2, os.height / 2});
    r = {c.x - kW / 2, c.y - kH / 2, c.x - kW / 2 + kW, c.y - kH / 2 + kH};
  }
  if (!create(owner, r, 122, "Title", ui::WindowKind::TopLevel)) return false;
  label_.create(this, {10, 10, kW - 10, 28}, kIdTitleLabel, format_text("Job #%d", index_ + 1));
  edit_.create(this, {10, 32, kW - 10, 56}, kIdTitleEdit, title_);
  edit_.set_max_length(static_cast<int>(kLabelMaxText));
  ok_.create(this, {10, 72, 100, 104}, kIdTitleOk, "OK");
  clear_.create(this, {115, 72, 205, 104}, kIdTitleClear, "Clear");
  cancel_.create(this, {220, 72, 310, 104}, kIdTitleCancel, "Cancel");
  ok_.set_default(true);
  for (ui::Window* c : std::initializer_list<ui::Window*>{&label_, &edit_, &ok_, &clear_, &cancel_}) c->show();
  show();
  edit_.set_focus();
  edit_.select_all();

  // The caller waits for the answer; the dialog stays in front of its owner.
  answer_ = 0;
  CIconicTitleDlg* outer = shown_dialog();
  shown_dialog() = this;
  (void)ui::run_until([this] { return answer_ != 0 || !created(); }, INT_MAX);
  shown_dialog() = outer;
  if (answer_ == 1) title_ = edit_.text();
  if (created()) destroy();
  return answer_ == 1;
}

void CIconicTitleDlg::on_command(int id) {
  switch (id) {
    case kIdTitleOk: answer_ = 1; break;
    case kIdTitleCancel: answer_ = 2; break;
    case kIdTitleClear:
      title_.clear();
      edit_.set_text("");
      break;
    default: break;
  }
}

bool CIconicTitleDlg::on_close() {
  answer_ = 2;
  return false;
}

CIconicTitleDlg* iconic_title_dialog() { return shown_dialog(); }

void install_iconic_title() {
  iconic_services().title_dialog = [](int slot_number, const std::string& title) -> std::optional<std::string> {
    // One title dialog at a time: a second TITLE brings the open one forward.
    if (CIconicTitleDlg* open = iconic_title_dialog()) {
      open->raise();
      return std::nullopt;
    }
    CIconicTitleDlg d;
    d.SetJobIndex(slot_number - 1);
    d.SetTitle(title);
    if (!d.DoModal(iconic_window())) return std::nullopt;
    return d.GetTitle();
  };
}

}  // namespace tavix::iconic
