/*
 * Builds the window of jog, position and run controls and turns button presses into board
 * commands, whose failures go to the log. One heap object owns the panel and its controls, while
 * the services and values are static and outlast it. The first build creates everything; later
 * ones reuse the same objects and may only move them. A held arrow raises a flag for its axis and
 * the release, or the panel's timer once the window is hidden, lowers it and sends the stop.
 */
#include "operator/tools/timelapse_window/laconic_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>

#include "common/log.h"
#include "common/seam.h"
#include "operator/widgets/hold_button.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/push_button.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/controls.h"

namespace tavix::tools {

namespace {

LaconicServices g_services;
// The speed choice and the number fields are given pointers into this object, so it has to outlive
// the window; a rebuilt window finds the last values again.
LaconicValues g_values;

// A jog that lost its window stops: the panel looks every 100 ms whether
// its area is still shown.
constexpr int kWatchTimer = 1;
constexpr int kWatchMs = 100;

// Parent of all the controls. Its timer keeps calling laconic_stop_jogs while the area or the
// panel is hidden, but after the first call the jog flags are clear and no further packets go out.
class LaconicPanel : public ui::Window {
 public:
  ui::Window* area = nullptr;

 protected:
  void on_timer(int id) override {
    if (id == kWatchTimer && (area == nullptr || !area->shown() || !shown())) laconic_stop_jogs();
  }
};

// The panel is declared first and so destroyed last, after the controls that have it as their
// parent. The number descriptions live here because the fields are given their addresses.
struct Laconic {
  LaconicPanel panel;
  std::map<std::string, std::unique_ptr<ui::Window>> controls;
  std::array<widgets::HoldButton, kLaconicAxes> back, forward;
  std::array<bool, kLaconicAxes> jogging{};
  widgets::CRadioBox speed;
  widgets::NumericDesc total_desc, lapse_desc;
};
std::unique_ptr<Laconic> g_window;

// Finds a control by key or makes it on first use. The cast is unchecked, so a key must be asked
// for with one type only, and g_window must exist.
template <class T>
T& control(const std::string& name) {
  auto& slot = g_window->controls[name];
  if (!slot) slot = std::make_unique<T>();
  return static_cast<T&>(*slot);
}

// Converting a float outside the integer's range is undefined in C++, so NaN and infinity become 0
// and large values stop at the limits; 12.9 gives 12 and -12.9 gives -12.
std::int32_t truncated(float v) {
  if (!std::isfinite(v)) return 0;
  const double t = std::trunc(static_cast<double>(v));
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(t);
}

void send(const BoardPacket& p) {
  const int st = seam::ask(g_services.send, "LaconicServices::send", -1, p);
  if (st != 0) log_error("Laconic command %d not sent to board %d, status %d\n", p.code(), kLaconicBoard, st);
}

// Press and release of an arrow both come here. The axis is 1-based and its flag 0-based. Both
// arrows of an axis share that flag, and a release that finds it clear sends nothing, so letting
// go after laconic_stop_jogs does not send a second stop.
void jog(int axis, bool forward, bool held) {
  const std::size_t i = static_cast<std::size_t>(axis - 1);
  if (held) {
    g_window->jogging[i] = true;
    send(laconic_packet(kLaconicJog, laconic_jog_argument(axis, forward)));
  } else if (g_window && g_window->jogging[i]) {
    g_window->jogging[i] = false;
    send(laconic_packet(kLaconicStopAxis, axis));
  }
}

widgets::CPushButton& button(const std::string& key, const std::string& caption, const ui::Rect& r,
                             widgets::ButtonCallback cb, int value, bool mv) {
  auto& b = control<widgets::CPushButton>(key);
  b.Create(caption, r, &g_window->panel, 0, mv);
  // The callback and its value are set on a full build only; a move-only pass leaves them as they
  // were.
  if (!mv) {
    b.SetOnClickWithArg(cb, value);
    b.show();
  }
  return b;
}

ui::Label& label(const std::string& key, const char* text, const ui::Rect& r, bool mv) {
  auto& l = control<ui::Label>(key);
  if (mv && l.created()) {
    l.move(r);
    return l;
  }
  l.create(&g_window->panel, r, 0);
  l.set_text(text);
  l.set_alignment(ui::kAlignCentre | ui::kSingleLine);
  l.show();
  return l;
}

}  // namespace

BoardPacket laconic_packet(LaconicCommand code, int argument) {
  BoardPacket p;
  // The argument is narrowed to 16 bits, which is ample for this window's range of 0 to 14.
  p.set_header(code, kLaconicBoard, 0, static_cast<std::uint16_t>(argument));
  return p;
}

BoardPacket laconic_run_packet(float total_frames, float time_lapse_secs) {
  BoardPacket p = laconic_packet(kLaconicLoad, 0);
  p.set_data(1, truncated(total_frames));
  p.set_data(2, truncated(time_lapse_secs));
  return p;
}

int laconic_jog_argument(int axis, bool forward) { return forward ? axis + 10 : axis; }

LaconicServices& laconic_services() { return g_services; }
void reset_laconic_services() { g_services = LaconicServices{}; }
LaconicValues& laconic_values() { return g_values; }

// Works in tenths of the width and whole rows. With a width of 800, u is 80: the speed choice runs
// from 80 to 316, four pixels short of the Total Frames field at 320.
LaconicLayout laconic_layout(int width, int R) {
  LaconicLayout l;
  const int u = std::max(0, width) / 10;
  l.u = u;
  l.row = R;
  auto at = [&](int x, int y, int w) { return ui::Rect{x, y, x + w, y + R}; };
  // Three captions do not fit two columns: the choice takes the room up to
  // the Total Frames field.
  l.speed = at(u, 2 * R, std::max(0, 3 * u - 4));
  // Each axis takes four rows, the last one empty: axis 2 has its label at row 8, the arrows at 9
  // and Stop at 10.
  for (int n = 1; n <= kLaconicAxes; ++n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    l.axis_label[i] = at(u, 4 * n * R, 2 * u);
    l.back[i] = at(u, (4 * n + 1) * R, u);
    l.forward[i] = at(2 * u, (4 * n + 1) * R, u);
    l.axis_stop[i] = at(u, (4 * n + 2) * R, 2 * u);
  }
  l.total_label = at(4 * u, R, 2 * u);
  l.lapse_label = at(7 * u, R, 2 * u);
  l.total = at(4 * u, 2 * R, 2 * u);
  l.lapse = at(7 * u, 2 * R, 2 * u);
  l.start_label = at(5 * u, 5 * R, 3 * u);
  l.store_start = at(4 * u, 6 * R, 2 * u);
  l.goto_start = at(7 * u, 6 * R, 2 * u);
  l.end_label = at(5 * u, 9 * R, 3 * u);
  l.store_end = at(4 * u, 10 * R, 2 * u);
  l.goto_end = at(7 * u, 10 * R, 2 * u);
  l.run = at(5 * u, 14 * R, 3 * u);
  l.shoot = at(4 * u, 18 * R, 2 * u);
  l.stop = at(7 * u, 18 * R, 2 * u);
  return l;
}

void laconic_build_window(ui::Window& area, int width, int height, bool move_only) {
  const bool first = !g_window;
  if (first) g_window = std::make_unique<Laconic>();
  // The first build has nothing to move, so it ignores move_only and creates everything.
  const bool mv = !first && move_only;
  Laconic& w = *g_window;
  const int R = widgets::window_metrics().row_height;
  const LaconicLayout l = laconic_layout(width, R);
  const ui::Rect whole{0, 0, std::max(0, width), std::max(0, height)};
  if (w.panel.created()) {
    w.panel.move(whole);
  } else {
    // The area is remembered only when the panel is created, so showing the window in another area
    // needs destroy_laconic_window first.
    w.panel.area = &area;
    w.panel.create(&area, whole, 0);
    w.panel.show();
    w.panel.set_timer(kWatchTimer, kWatchMs);
  }
  static const char* const kSpeeds[] = {"Fast", "Slow", "Creep"};
  static const int kSpeedValues[] = {0, 2, 4};
  w.speed.Create("", 3, kSpeeds, kSpeedValues, &g_values.speed, l.speed, &w.panel, 3, mv);
  if (!mv) w.speed.Show(true);
  for (int n = 1; n <= kLaconicAxes; ++n) {
    const std::size_t i = static_cast<std::size_t>(n - 1);
    const std::string k = std::to_string(n);
    label("Axis " + k, ("Axis " + k).c_str(), l.axis_label[i], mv);
    w.back[i].Create("<", l.back[i], &w.panel, 0, mv);
    w.forward[i].Create(">", l.forward[i], &w.panel, 0, mv);
    if (!mv) {
      // n is captured by value because the loop variable is gone by the time an arrow is pressed.
      w.back[i].SetHold(ui::MouseButton::Left, [n](bool held) { jog(n, false, held); });
      w.forward[i].SetHold(ui::MouseButton::Left, [n](bool held) { jog(n, true, held); });
      w.back[i].show();
      w.forward[i].show();
    }
    button("Stop" + k, "Stop", l.axis_stop[i],
           [](ui::Window*, int axis) { send(laconic_packet(kLaconicStopAxis, axis)); }, n, mv);
  }
  label("Total Frames", "Total Frames", l.total_label, mv);
  label("Time Lapse", "Time Lapse", l.lapse_label, mv);
  // Both fields share one format: whole numbers of up to six digits, hence the range 0 to 999999.
  for (auto [desc, value] : {std::pair{&w.total_desc, &g_values.total_frames}, std::pair{&w.lapse_desc, &g_values.time_lapse_secs}}) {
    desc->number_type = widgets::kNumReal;
    desc->digits = 6;
    desc->decimals = 0;
    desc->has_minimum = 1;
    desc->minimum = 0.0f;
    desc->has_maximum = 1;
    desc->maximum = 999999.0f;
    desc->value = value;
    widgets::number_format(*desc);
  }
  // These lower-case keys must stay different from "Total Frames" and "Time Lapse", which hold the
  // labels; one shared key would make control() cast a label to a number field.
  auto& total = control<widgets::CNumericEdit>("total frames");
  total.Create(l.total, &w.panel, 0, &w.total_desc, mv);
  auto& lapse = control<widgets::CNumericEdit>("time lapse");
  lapse.Create(l.lapse, &w.panel, 0, &w.lapse_desc, mv);
  if (!mv) {
    total.show();
    lapse.show();
  }
  label("Start Position", "Start Position", l.start_label, mv);
  label("End Position", "End Position", l.end_label, mv);
  // Store goes through its own service rather than as a packet built here; only a nonzero status
  // leaves a trace, in the log.
  auto store = [](ui::Window*, int which) {
    const int st = seam::ask(g_services.store_position, "LaconicServices::store_position", -1, which);
    if (st != 0) log_error("Laconic store of position %d on board %d: status %d\n", which, kLaconicBoard, st);
  };
  // Two buttons read "Store" and two "Goto", so their keys carry the end they serve; laconic_find
  // takes these keys.
  button("Store start", "Store", l.store_start, store, 1, mv);
  button("Store end", "Store", l.store_end, store, 2, mv);
  button("Goto start", "Goto", l.goto_start, [](ui::Window*, int v) { send(laconic_packet(kLaconicGoto, v)); }, 1, mv);
  button("Goto end", "Goto", l.goto_end, [](ui::Window*, int v) { send(laconic_packet(kLaconicGoto, v)); }, 2, mv);
  button("RUN", "RUN", l.run,
         [](ui::Window*, int) { send(laconic_run_packet(g_values.total_frames, g_values.time_lapse_secs)); }, 0, mv);
  button("SHOOT", "SHOOT", l.shoot, [](ui::Window*, int) { send(laconic_packet(kLaconicShoot, 0)); }, 0, mv);
  button("STOP", "STOP", l.stop, [](ui::Window*, int) { send(laconic_packet(kLaconicStop, 0)); }, 0, mv);
  // Without a channel to the boards nothing would be sent: the buttons say so.
  const bool open = seam::ask(g_services.channel_open, "LaconicServices::channel_open", false);
  // Asked on every call, move-only ones too, so a change of the channel shows at the next layout.
  for (auto& b : w.back) b.enable(open);
  for (auto& b : w.forward) b.enable(open);
  for (auto& [name, c] : w.controls) {
    // The type test picks the push buttons out of the map; labels and number fields stay as they
    // are, so values can be entered without a channel.
    if (dynamic_cast<widgets::CPushButton*>(c.get()) != nullptr) c->enable(open);
  }
}

ui::Window* laconic_find(const std::string& name) {
  if (!g_window) return nullptr;
  // The arrows live in arrays, not in the map, so their names are decoded here: ">3" is
  // forward[2]. The digit range has to match kLaconicAxes.
  if (name.size() == 2 && (name[0] == '<' || name[0] == '>') && name[1] >= '1' && name[1] <= '4') {
    const std::size_t i = static_cast<std::size_t>(name[1] - '1');
    return name[0] == '<' ? &g_window->back[i] : &g_window->forward[i];
  }
  if (name == "speed") return &g_window->speed;
  // Looks up with find rather than control(), which would add an empty control for an unknown
  // name.
  auto it = g_window->controls.find(name);
  return it == g_window->controls.end() ? nullptr : it->second.get();
}

void laconic_stop_jogs() {
  if (!g_window) return;
  // The direction does not matter on a release; axes that are not jogging send nothing.
  for (int n = 1; n <= kLaconicAxes; ++n) jog(n, false, false);
}

void destroy_laconic_window() {
  if (!g_window) return;
  // Must come before the reset: the flags that tell which axes still move are lost with the
  // window.
  laconic_stop_jogs();
  g_window.reset();
}

}  // namespace tavix::tools
