/*
 * Lets a move length be edited as hours, minutes, seconds and frames, then scales the move to it.
 * A step button sends its press, release or click, with a step code, to the dialog, which changes
 * ScaleFields and rewrites the labels from it; typed text reaches the same fields through the
 * labels' edit callbacks. While a button is held, a delay timer hands over to a repeat timer, so
 * the end of a hold has to stop both. A static pointer owns the dialog, which is hidden on closing
 * and used again.
 */
#include "operator/tools/iconic/iconic_scale.h"

#include <cstdio>
#include <cstdlib>

#include "common/text_format.h"
#include "operator/runcontrol/move_transforms.h"
#include "operator/runcontrol/run_calls.h"
#include "operator/runcontrol/run_job.h"
#include "operator/tools/iconic/iconic_window.h"
#include "platform/ui/app.h"

namespace tavix::iconic {

namespace {

constexpr int kDelayTimer = 100;
constexpr int kDelayMs = 1000;
constexpr int kRepeatTimer = 101;
constexpr int kRepeatMs = 200;

std::unique_ptr<CIconicScaleDlg>& the_dialog() {
  static std::unique_ptr<CIconicScaleDlg> d;
  return d;
}

// What "%d" reads from the start of `s`, if anything.
bool read_int(const std::string& s, int& value) {
  return std::sscanf(s.c_str(), "%d", &value) == 1;
}

}  // namespace

// ---- the control button ----

void CIconicControlButton::send(int msg) {
  // The button's own destruction also ends a hold, and the target may have no window by then,
  // hence the created() test.
  if (target_ != nullptr && target_->created()) target_->send_message(msg, 0, value_);
}

// Mouse release, lost focus and destruction all end here. The flag drops before the message goes
// out, so a hold reports one release even if sending it leads back here.
void CIconicControlButton::release() {
  if (!holding_) return;
  holding_ = false;
  send(kMsgControlRelease);
}

void CIconicControlButton::on_mouse(const ui::MouseEvent& e) {
  if (e.button != ui::MouseButton::Left) return;
  if (e.action == ui::MouseAction::Press || e.action == ui::MouseAction::DoubleClick) {
    if (!enabled()) return;
    pressed_ = true;
    holding_ = true;
    send(kMsgControlPress);
  } else if (e.action == ui::MouseAction::Release) {
    // The button keeps the pointer while down: this comes wherever it is let go.
    release();
  }
}

void CIconicControlButton::on_focus(bool gained) {
  // The press that held the repeat is lost with the focus.
  if (!gained) release();
}

void CIconicControlButton::on_destroy() { release(); }

void CIconicControlButton::OnClicked() {
  // A mouse click was already counted at its press; a click with no press before it, as from the
  // keyboard, is sent on.
  if (!pressed_) send(kMsgControlClick);
  pressed_ = false;
}

// ---- the fields ----

void ScaleFields::SetLength(int length, int frames_per_second) {
  // The rate is a divisor below, so it is held to at least 1. At 24 frames a second, 2000 frames
  // leave 8 over and 83 seconds, shown as 0:01:23.08; TotalFrames gives 83 * 24 + 8 = 2000 again.
  rate = frames_per_second < 1 ? 1 : frames_per_second;
  if (length < 0) length = 0;
  frames = length % rate;
  const int total = length / rate;
  seconds = total % 60;
  minutes = (total / 60) % 60;
  hours = total / 3600;
}

int ScaleFields::Limit(int field) const {
  switch (field) {
    case kHours: return 10;
    case kFrames: return rate - 1;
    default: return 59;
  }
}

int& ScaleFields::Value(int field) {
  switch (field) {
    case kHours: return hours;
    case kMinutes: return minutes;
    case kSeconds: return seconds;
    default: return frames;
  }
}

std::string ScaleFields::Text(int field) const {
  const int v = const_cast<ScaleFields*>(this)->Value(field);
  return format_text(field == kHours ? "%d" : "%02d", v);
}

// Each code enters at its own field and falls through to the next larger one when that field
// wraps, so the order of the cases matters. At 25 frames a second, code 6 turns 0:03:59.24 into
// 0:04:00.00, and code 7 borrows its way back.
void ScaleFields::Step(int code) {
  switch (code) {
    case 6:
      if (frames < rate - 1) {
        ++frames;
        break;
      }
      frames = 0;
      [[fallthrough]];
    case 4:
      if (seconds < 59) {
        ++seconds;
        break;
      }
      seconds = 0;
      [[fallthrough]];
    case 2:
      if (minutes < 59) {
        ++minutes;
        break;
      }
      minutes = 0;
      [[fallthrough]];
    case 0:
      if (hours < 10) ++hours;
      break;
    case 7:
      if (frames > 0) {
        --frames;
        break;
      }
      frames = rate - 1;
      [[fallthrough]];
    case 5:
      if (seconds > 0) {
        --seconds;
        break;
      }
      seconds = 59;
      [[fallthrough]];
    case 3:
      if (minutes > 0) {
        --minutes;
        break;
      }
      minutes = 59;
      [[fallthrough]];
    case 1:
      if (hours > 0) --hours;
      break;
    default:
      break;
  }
}

bool ScaleFields::Validate(int field, std::string& candidate) {
  if (candidate.empty()) {
    Value(field) = 0;
    candidate = field == kHours ? "0" : "00";
    return true;
  }
  // Tries the whole text, then ever shorter beginnings, until one fits the field. Typing 75 into
  // seconds exceeds the limit of 59, so 7 is kept and shown as 07. With no fit, the field and the
  // text stay as they were.
  for (std::size_t n = candidate.size(); n >= 1; --n) {
    int v = 0;
    // Text that is no number gets a value above the field's limit, so it fails the test below;
    // frames need rate + 100 because their limit grows with the rate.
    if (!read_int(candidate.substr(0, n), v)) v = field == kFrames ? rate + 100 : 100;
    if (v >= 0 && v <= Limit(field)) {
      Value(field) = v;
      candidate = format_text(field == kHours ? "%d" : "%02d", v);
      return true;
    }
  }
  return false;
}

// ---- the dialog ----

bool CIconicScaleDlg::Open(ui::Window* owner) {
  constexpr int kW = 300, kH = 185;
  ui::Rect r{100, 100, 100 + kW, 100 + kH};
  if (owner != nullptr) {
    const ui::Size os = owner->client_size();
    const ui::Point c = owner->to_screen({os.width / 2, os.height / 2});
    r = {c.x - kW / 2, c.y - kH / 2, c.x - kW / 2 + kW, c.y - kH / 2 + kH};
  }
  if (!create(owner, r, 125, "Scale", ui::WindowKind::TopLevel)) return false;
  static const char* const kCaptions[4] = {"hours", "minutes", "seconds", "frames"};
  static const char* const kSeparators[3] = {":", ":", "."};
  // One column for each field, 70 apart. Ids run in threes (up, value, down), so seconds, field 2,
  // get 7174, 7175 and 7176; their step codes are 4 and 5, the cases Step expects.
  for (int f = 0; f < 4; ++f) {
    const auto k = static_cast<std::size_t>(f);
    const int x = 15 + f * 70;
    CIconicGdiLabel& v = values_[k];
    v.Create(this, {x, 36, x + 50, 72}, kIdHoursValue + 3 * f);
    v.SetFont("Arial", 20, 0);
    v.SetText("00");
    v.SetEditCallback([this, f](std::string& c) {
      const bool ok = fields_.Validate(f, c);
      return ok;
    });
    CIconicControlButton& up = steps_[static_cast<std::size_t>(2 * f)];
    CIconicControlButton& down = steps_[static_cast<std::size_t>(2 * f + 1)];
    up.SetTarget(this);
    up.SetValue(2 * f);
    up.create(this, {x, 10, x + 50, 32}, kIdHoursUp + 3 * f, "\xE2\x96\xB2");
    down.SetTarget(this);
    down.SetValue(2 * f + 1);
    down.create(this, {x, 76, x + 50, 98}, kIdHoursDown + 3 * f, "\xE2\x96\xBC");
    up.show();
    down.show();
    captions_[k].create(this, {x, 102, x + 50, 118}, 0, kCaptions[f]);
    captions_[k].set_alignment(ui::kAlignCentre | ui::kSingleLine);
    captions_[k].show();
    if (f < 3) {
      CIconicGdiLabel& s = separators_[k];
      s.Create(this, {x + 50, 36, x + 70, 72}, f == 2 ? 7183 : 7181 + f);
      s.SetFont("Arial", 20, 0);
      s.SetBackColour(ui::button_face_colour());
      s.SetText(kSeparators[f]);
    }
  }
  line_.create(this, {10, 126, kW - 10, 128}, 7137);
  line_.set_background(ui::rgb(128, 128, 160));
  line_.show();
  scale_.create(this, {50, 140, 140, 172}, kIdScaleDo, "SCALE");
  close_.create(this, {160, 140, 250, 172}, kIdScaleClose, "CLOSE");
  scale_.show();
  close_.show();
  RefreshButtons();
  show();
  return true;
}

void CIconicScaleDlg::SetLength(int length, int frames_per_second) {
  fields_.SetLength(length, frames_per_second);
  ShowLength();
}

void CIconicScaleDlg::ShowLength() {
  for (int f = 0; f < 4; ++f) values_[static_cast<std::size_t>(f)].SetText(fields_.Text(f));
}

void CIconicScaleDlg::RefreshButtons() {
  if (scale_.created()) scale_.enable(runcontrol::job_i(runcontrol::jobf::kStatus) != 1);
}

void CIconicScaleDlg::step(int code) {
  fields_.Step(code);
  ShowLength();
}

std::intptr_t CIconicScaleDlg::on_message(int msg, std::intptr_t, std::intptr_t lparam) {
  const int code = static_cast<int>(lparam);
  if (msg == kMsgControlPress) {
    held_code_ = code;
    // The first step comes at once; the delay then keeps a short press from becoming a repeat.
    step(code);
    set_timer(kDelayTimer, kDelayMs);
  } else if (msg == kMsgControlRelease) {
    kill_timer(kDelayTimer);
    kill_timer(kRepeatTimer);
    held_code_ = -1;
  } else if (msg == kMsgControlClick) {
    held_code_ = code;
    step(code);
  }
  return 0;
}

void CIconicScaleDlg::on_timer(int timer_id) {
  if (timer_id == kDelayTimer) {
    // The delay runs once and gives way to the faster timer, so a held button steps at the press
    // and again from about 1.2 seconds on, five times a second.
    kill_timer(kDelayTimer);
    set_timer(kRepeatTimer, kRepeatMs);
  } else if (timer_id == kRepeatTimer) {
    if (held_code_ >= 0) step(held_code_);
  }
}

void CIconicScaleDlg::on_command(int id) {
  if (id == kIdScaleDo) {
    // Checked again here, as the button shows only the status at the last RefreshButtons.
    if (runcontrol::job_i(runcontrol::jobf::kStatus) != 1) ScaleJob(fields_.TotalFrames());
    return;
  }
  if (id == kIdScaleClose) {
    (void)on_close();
    return;
  }
  for (CIconicControlButton& b : steps_) {
    if (b.created() && b.id() == id) b.OnClicked();
  }
}

bool CIconicScaleDlg::on_close() {
  // The launcher keeps whether the dialog is open.
  kill_timer(kDelayTimer);
  kill_timer(kRepeatTimer);
  held_code_ = -1;
  // Hidden, not destroyed here: the launcher's next request can show the same window with a new
  // length.
  hide();
  if (CIconicDlg* w = iconic_window()) w->DialogClosed(kIdScale);
  return false;
}

void CIconicScaleDlg::on_destroy() {
  kill_timer(kDelayTimer);
  kill_timer(kRepeatTimer);
  held_code_ = -1;
}

void ScaleJob(int frames) {
  (void)runcontrol::call_prepjob(-1);
  (void)runcontrol::scale_move(static_cast<float>(frames));
  if (CIconicDlg* w = iconic_window()) w->UpdateTimeline();
}

CIconicScaleDlg* iconic_scale_dialog() {
  CIconicScaleDlg* d = the_dialog().get();
  return d != nullptr && d->created() ? d : nullptr;
}

void install_iconic_scale() {
  iconic_window_services().scale_dialog = [](bool show, int range_end, int frame_rate) {
    std::unique_ptr<CIconicScaleDlg>& d = the_dialog();
    if (!show) {
      if (d && d->created()) d->hide();
      return;
    }
    // A dialog already on screen keeps the length being edited; only its SCALE button is brought
    // up to date.
    if (d && d->created() && d->shown()) {
      d->RefreshButtons();
      return;
    }
    if (!d || !d->created()) {
      // This also replaces an object whose window has been destroyed. If opening fails the pointer
      // is cleared, so the next request starts afresh.
      d = std::make_unique<CIconicScaleDlg>();
      if (!d->Open(iconic_window())) {
        d.reset();
        return;
      }
    }
    d->show();
    d->SetLength(range_end, frame_rate);
  };
}

}  // namespace tavix::iconic
