#include "operator/tools/timelapse_window/tlapse_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>

#include "common/log.h"
#include "operator/link/run_job.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/wizard_sheet.h"

namespace tavix::tools {

namespace {

std::unique_ptr<CTLapseDlg> g_dialog;

constexpr int kRows = 6;

struct LabelSpec {
  int id;
  const char* text;
};
// The labels, and the fields that take no part in Apply.
constexpr std::array<LabelSpec, 10> kLabels = {{{7420, "Time Lapse (secs)"},
                                                {7421, "Settle time (secs)"},
                                                {7422, "Move Frames"},
                                                {7423, "Duration"},
                                                {7424, "Start time"},
                                                {7425, "Start date"},
                                                {7426, "End time"},
                                                {7428, "Exposure"},
                                                {7429, "Camera Pulse Length"},
                                                {7430, "Run from"}}};
constexpr std::array<int, 5> kInertFields = {7442, 7443, 7444, 7446, 7359};

struct ButtonSpec {
  int id;
  const char* text;
};
constexpr std::array<ButtonSpec, 5> kButtons = {{{kTlapseDefaultCamera, "Default camera setup"},
                                                 {kTlapseCustomCamera, "Custom camera setup"},
                                                 {kTlapseInterleave, "Interleave setup"},
                                                 {kTlapseTestMove, "Test Move"},
                                                 {kTlapseApply, "Apply"}}};


TlapseDateTime now_value() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  TlapseDateTime v;
  v.date = ui::CalendarDate{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  v.hour = tm.tm_hour;
  v.minute = tm.tm_min;
  v.second = tm.tm_sec;
  return v;
}

std::string time_text(const TlapseDateTime& v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", v.hour, v.minute, v.second);
  return buf;
}

bool parse_time(const std::string& s, TlapseDateTime& v) {
  int h = 0, m = 0, sec = 0;
  char extra = 0;
  const int n = std::sscanf(s.c_str(), "%d:%d:%d%c", &h, &m, &sec, &extra);
  if (n < 2 || n > 3 || h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) return false;
  v.hour = h;
  v.minute = m;
  v.second = n == 3 ? sec : 0;
  return true;
}

bool parse_float(const std::string& s, float& out) {
  char* end = nullptr;
  const float v = std::strtof(s.c_str(), &end);
  if (end == s.c_str() || !std::isfinite(v)) return false;
  while (*end == ' ') ++end;
  if (*end != '\0') return false;
  out = v;
  return true;
}

std::string float_text(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
  return buf;
}

}  // namespace

CTLapseDlg::CTLapseDlg() {
  const TlapseDateTime now = now_value();
  values.duration = values.start_time = values.start_date = now;
}

int CTLapseDlg::DialogHeight() const {
  const int R = widgets::window_metrics().row_height;
  return (kRows + 2) * (R + 4);
}

ui::Window* CTLapseDlg::Control(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second.get();
}

bool CTLapseDlg::Create(ui::Window* parent, const ui::Rect& rect) {
  if (created()) {
    move(rect);
    return true;
  }
  if (!create(parent, rect, 195, "TIME LAPSE SETTINGS")) return false;
  auto& c = controls_;
  const int R = widgets::window_metrics().row_height;
  const int step = R + 4;
  const ui::Font& font = widgets::window_metrics().dialog_font;
  const int w = std::max(rect.width(), 40 * R);
  const int col = w / 4;
  auto make = [&](int id, std::unique_ptr<ui::Window> win, const ui::Rect& r, const std::string& text) {
    win->create(this, r, id);
    if (!font.face.empty()) win->set_font(font);
    if (!text.empty()) win->set_text(text);
    win->show();
    c[id] = std::move(win);
  };
  auto title = std::make_unique<ui::Label>();
  make(7431, std::move(title), ui::Rect{4, 2, w - 4, 2 + R}, "TIME LAPSE SETTINGS");
  // Two columns of label and field.
  const std::array<int, 10> fields = {kTlapseSecs, kTlapseSettle, 7442, kTlapseDuration, kTlapseStartTime,
                                      kTlapseStartDate, 7443, 7444, 7446, 7359};
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    const int x = i < 5 ? 4 : 2 * col;
    const int y = 2 + step * (1 + static_cast<int>(i % 5));
    auto l = std::make_unique<ui::Label>();
    make(kLabels[i].id, std::move(l), ui::Rect{x, y, x + col - 4, y + R}, kLabels[i].text);
    const int id = fields[i];
    const ui::Rect fr{x + col, y, x + 2 * col - 8, y + R};
    if (id == kTlapseStartDate) {
      make(id, std::make_unique<ui::DatePicker>(), fr, {});
    } else {
      make(id, std::make_unique<ui::Edit>(), fr, {});
    }
  }
  const int y6 = 2 + step * 6;
  auto box = [&](int id, const char* text, int x) {
    auto b = std::make_unique<ui::CheckBox>();
    make(id, std::move(b), ui::Rect{x, y6, x + col - 4, y6 + R}, text);
  };
  box(kTlapseAutoStart, "Auto start:", 4);
  box(kTlapseBeep, "Beep on step", 4 + col);
  const int y7 = y6 + step;
  const int bw = (w - 8) / static_cast<int>(kButtons.size());
  for (std::size_t i = 0; i < kButtons.size(); ++i) {
    const int x = 4 + bw * static_cast<int>(i);
    make(kButtons[i].id, std::make_unique<ui::Button>(), ui::Rect{x, y7, x + bw - 4, y7 + R}, kButtons[i].text);
  }
  for (int id : kInertFields) {
    if (ui::Window* f = Control(id)) f->enable(false);
  }
  PutValues();
  return true;
}

void CTLapseDlg::PutValues() {
  auto set = [&](int id, const std::string& t) {
    if (ui::Window* w = Control(id)) w->set_text(t);
  };
  set(kTlapseSecs, float_text(values.time_lapse_secs));
  set(kTlapseSettle, float_text(values.settle_secs));
  set(kTlapseDuration, time_text(values.duration));
  set(kTlapseStartTime, time_text(values.start_time));
  if (auto* d = dynamic_cast<ui::DatePicker*>(Control(kTlapseStartDate))) d->set_date(values.start_date.date);
  if (auto* b = dynamic_cast<ui::CheckBox*>(Control(kTlapseAutoStart))) b->set_checked(values.auto_start != 0);
  if (auto* b = dynamic_cast<ui::CheckBox*>(Control(kTlapseBeep))) b->set_checked(values.beep_on_step != 0);
}

bool CTLapseDlg::TakeValues() {
  CTLapseDlgValues v = values;
  auto text_of = [&](int id) {
    ui::Window* w = Control(id);
    return w ? w->text() : std::string();
  };
  if (!parse_float(text_of(kTlapseSecs), v.time_lapse_secs) || !parse_float(text_of(kTlapseSettle), v.settle_secs) ||
      !parse_time(text_of(kTlapseDuration), v.duration) || !parse_time(text_of(kTlapseStartTime), v.start_time)) {
    log_error("Time lapse settings not applied: a value cannot be read\n");
    return false;
  }
  if (auto* d = dynamic_cast<ui::DatePicker*>(Control(kTlapseStartDate))) v.start_date.date = d->date();
  if (auto* b = dynamic_cast<ui::CheckBox*>(Control(kTlapseAutoStart))) v.auto_start = b->checked() ? 1 : 0;
  if (auto* b = dynamic_cast<ui::CheckBox*>(Control(kTlapseBeep))) v.beep_on_step = b->checked() ? 1 : 0;
  values = v;
  return true;
}

void CTLapseDlg::on_command(int id) {
  // The camera, interleave and test buttons have no action here.
  if (id == kTlapseApply) tlapse_dialog_apply();
}

void CTLapseDlg::on_key(const ui::KeyEvent&) {
  // Enter and Escape do not close a docked dialog.
}

void tlapse_dialog_apply() {
  if (!g_dialog || !g_dialog->TakeValues()) return;
  link::set_job_timelapse_secs(g_dialog->values.time_lapse_secs);
}

void tlapse_place_dialog(ui::Window& lower) {
  const ui::Size s = lower.client_size();
  const int h = g_dialog ? g_dialog->DialogHeight() : 0;
  auto dock = [&](int height) { return ui::Rect{0, std::max(0, s.height - height), s.width, s.height}; };
  if (!g_dialog) {
    g_dialog = std::make_unique<CTLapseDlg>();
    if (!g_dialog->Create(&lower, dock(g_dialog->DialogHeight()))) {
      g_dialog.reset();
      return;
    }
  } else if (g_dialog->parent() != &lower) {
    g_dialog->reparent(&lower, dock(h));
  } else {
    g_dialog->move(dock(h));
  }
  g_dialog->invalidate();
}

void laconic_show_tlapse_dialog(ui::Window& lower) {
  tlapse_place_dialog(lower);
  if (g_dialog) {
    g_dialog->show();
    g_dialog->raise();
  }
}

void tlapse_hide_dialog() {
  if (g_dialog) g_dialog->hide();
}

CTLapseDlg* tlapse_dialog() { return g_dialog.get(); }

void destroy_tlapse_dialog() {
  if (!g_dialog) return;
  g_dialog->destroy();
  g_dialog.reset();
}

}  // namespace tavix::tools
