/*
 * Turns a base exposure and up to five stops under and five over into a shutter angle and camera
 * speed for each bracket frame, and runs the bracket and frame increment pages. Stop values and
 * base settings are edited directly in the stored settings, while the Yes/No shutter choices live
 * in the bracket state and are copied to and from the settings. compute_bracket fills the result
 * arrays, and both Apply and bracket_frame run it before using them. The increments page works on
 * integer copies of two job words and writes them back on Use.
 */
#include "operator/setup/jobtype/jobtype_bracket.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <memory>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/setup/jobtype/jobtype_pages.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

BracketState g_bracket;
BracketEnv g_env;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Longer text is cut to 255 characters. The bracket warning is built from separately formatted
  // lines, so the limit applies to each line and not to the whole.
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

storage::BracketingSettings& settings() { return storage::settings_state().bracketing; }

// The page's Yes/No choices and the settings' flags are one set of values.
void choices_from_settings() {
  // The settings hold flags while the page's choice controls bind to integers, hence the
  // conversion to 0 or 1.
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    g_bracket.use_shutter_under[k] = settings().use_shutter_under[k] ? 1 : 0;
    g_bracket.use_shutter_over[k] = settings().use_shutter_over[k] ? 1 : 0;
  }
}
void choices_to_settings() {
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    settings().use_shutter_under[k] = g_bracket.use_shutter_under[k] != 0;
    settings().use_shutter_over[k] = g_bracket.use_shutter_over[k] != 0;
  }
}

}  // namespace

BracketState& bracket_state() { return g_bracket; }
BracketEnv& bracket_env() { return g_env; }

// Clears choices, units and results, but leaves the environment hooks and the stored settings
// alone.
void reset_bracket_state() { g_bracket = BracketState{}; }

// Needs x above zero; compute_bracket checks the limits and base angle first. A ratio of 0.5 gives
// -1, one stop less light.
float log2_of(float x) { return std::log(x) / std::log(2.0f); }

// Works in three passes: count the stops and settle the flags, then solve the under stops, then
// the over stops. It also changes the settings, storing the flags and replacing a base angle or
// rate that is not positive. On a refusal the speed and angle arrays keep their earlier contents.
BracketResult compute_bracket() {
  storage::BracketingSettings& s = settings();
  BracketResult out;
  // The heading is filled in even when no stop is a problem, so callers must look at the problem
  // count before showing it.
  out.warning =
      " This Bracket contains camera speeds that will require the \n exposure of multiple frames,  Camera speeds in "
      "excess of \n 4fps require additional frames to ramp up. Problems with:\n";
  int n = 0;
  bool shutter = false;
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // Pairs each stop with a pointer to its flag so that the loop body can clear the flag in
    // place.
    for (auto [stop, use] : {std::pair{s.stops_under[k], &g_bracket.use_shutter_under[k]},
                             std::pair{s.stops_over[k], &g_bracket.use_shutter_over[k]}}) {
      // A blank stop is disabled. Clearing its flag keeps a leftover Yes from demanding a shutter
      // axis that no stop needs.
      if (is_blank_value(stop)) {
        *use = 0;
      } else {
        ++n;
        shutter = shutter || *use != 0;
      }
    }
  }
  // Comes after the clearing above and before the refusals, so the settings hold the cleaned flags
  // even when the bracket is refused.
  choices_to_settings();
  // The extra frame is the base exposure: two stops under and two over make five frames.
  g_bracket.frames = n + 1;
  // The limits are asked for only when an enabled stop uses the shutter, so a bracket by speed
  // alone works without a shutter axis.
  const std::optional<ShutterLimits> limits =
      shutter ? seam::ask(g_env.shutter_limits, "BracketEnv::shutter_limits", std::optional<ShutterLimits>{})
              : std::optional<ShutterLimits>{};
  if (shutter && !limits) {
    out.refused = true;
    out.refusal = "Cannot use the shutter as no shutter axis is set up \n";
    return out;
  }
  // A shutter limit of 0 or below (or blank) has no stop value: the shutter
  // cannot reach any stop, and log2 of it would poison every speed.
  if (limits && !(limits->minimum > 0.0f && limits->maximum > 0.0f && !is_blank_value(limits->minimum) &&
                  !is_blank_value(limits->maximum))) {
    out.refused = true;
    out.refusal = "Cannot use the shutter as the shutter axis has no usable limits \n";
    return out;
  }
  // Zero limits are never used in the arithmetic below: a stop with its flag set has made the
  // limits mandatory above.
  const ShutterLimits lim = limits.value_or(ShutterLimits{});
  // Both values are divisors below, and the angle also goes into the logarithm, so they must be
  // positive from here on. The replacements are stored in the settings.
  if (s.base_shutter_deg <= 0.0f) s.base_shutter_deg = 180.0f;
  if (s.base_rate <= 0.0f) s.base_rate = 1.0f;
  const float base_shutter = s.base_shutter_deg;
  // The solving is done in frames per second. In exposure units the base rate is in seconds, so
  // 180 degrees and 0.5 s give 180 / 360 / 0.5 = 1 fps.
  const float b = g_bracket.units == 1 ? base_shutter / 360.0f / s.base_rate : s.base_rate;
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    float angle = base_shutter, speed = b;
    const float stop = s.stops_under[k];
    if (!is_blank_value(stop)) {
      float shift = 0;
      if (g_bracket.use_shutter_under[k] != 0) {
        // The furthest the shutter can close, in stops, as a negative number. With a base of 180
        // and a minimum of 45 it is -2.
        shift = log2_of(lim.minimum / base_shutter);
        // The shutter can do the whole stop, so the speed stays at the base. One stop under from
        // 180 gives 90 degrees.
        if (shift <= -stop) {
          angle = base_shutter * std::pow(2.0f, -stop);
        } else {
          angle = lim.minimum;
          // The shutter goes to its limit and the speed makes up the rest. Three stops under with
          // a shift of -2 leaves one stop, so the camera runs at twice the base speed.
          speed = b / std::pow(2.0f, -stop - shift);
        }
      } else {
        // Without the shutter, less exposure means a faster camera: two stops under is four times
        // the base speed.
        speed = b / std::pow(2.0f, -stop);
      }
      log_level(3, "Stop under %4.3f needs shutter %4.3f speed %4.3f SS %4.3f \n", static_cast<double>(stop),
                static_cast<double>(angle), static_cast<double>(speed), static_cast<double>(shift));
      // A speed exactly at the limit passes. Problem stops are only counted and named; they do not
      // refuse the bracket.
      if (speed > kBracketRampFps) {
        ++out.problems;
        out.warning += format("   Under stop %4.3f requires speed %4.3f fps\n", static_cast<double>(stop),
                              static_cast<double>(speed));
      }
    }
    // Written for blank stops too, with the base angle and speed, so no result of an earlier
    // bracket is left behind.
    g_bracket.shutter_under[k] = angle;
    g_bracket.speed_under[k] = speed;
  }
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    float angle = base_shutter, speed = b;
    const float stop = s.stops_over[k];
    if (!is_blank_value(stop)) {
      if (g_bracket.use_shutter_over[k] != 0) {
        // The furthest the shutter can open, in stops. With a base of 90 and a maximum of 180 it
        // is 1, so three stops over uses 180 degrees and a quarter of the base speed.
        const float shift = log2_of(lim.maximum / base_shutter);
        if (stop <= shift) {
          angle = std::pow(2.0f, stop) * base_shutter;
        } else {
          angle = lim.maximum;
          speed = b / std::pow(2.0f, stop - shift);
        }
      } else {
        speed = b / std::pow(2.0f, stop);
      }
      if (storage::main_settings().Debug != 0) {
        std::printf("Stop over %4.3f needs shuttter %4.3f speed %4.3f \n", static_cast<double>(stop),
                    static_cast<double>(angle), static_cast<double>(speed));
      }
      // A positive over stop never runs faster than the base, so this is reached only when the
      // base speed itself is above the limit.
      if (speed > kBracketRampFps) {
        ++out.problems;
        out.warning += format("   Over stop %4.3f requires speed %4.3f fps\n", static_cast<double>(stop),
                              static_cast<double>(speed));
      }
    }
    g_bracket.shutter_over[k] = angle;
    g_bracket.speed_over[k] = speed;
  }
  return out;
}

std::optional<link::BracketFrame> bracket_frame(int index) {
  // An open page's choices are its own until Apply; otherwise the settings'.
  if (bracket_setup_window() == nullptr) choices_from_settings();
  // Solved again on each call, so the frame follows the current settings and not the last Apply.
  const BracketResult r = compute_bracket();
  if (r.refused || index < 0) return std::nullopt;
  const storage::BracketingSettings& s = settings();
  bool shutter_used = false;
  int n = 0;
  // Frame order is the under list, then the over list, then the base. With under 1, under 3 and
  // over 1 filled in, indices 0 to 2 are those stops, 3 is the base, and 4 or more gives nothing.
  for (int list = 0; list < 2; ++list) {
    for (int i = 0; i < kBracketStops; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const float stop = list == 0 ? s.stops_under[k] : s.stops_over[k];
      if (is_blank_value(stop)) continue;
      const bool use = (list == 0 ? g_bracket.use_shutter_under[k] : g_bracket.use_shutter_over[k]) != 0;
      // Gathers over all the stops, since the base frame at the end needs to know whether any of
      // them moved the shutter.
      shutter_used = shutter_used || use;
      // Compares the count before raising it, so n is the position among the enabled stops and
      // ends as their number.
      if (n++ != index) continue;
      // The stop is signed in the frame: an under stop goes out negative.
      return link::BracketFrame{list == 0 ? -stop : stop, list == 0 ? g_bracket.shutter_under[k] : g_bracket.shutter_over[k],
                                list == 0 ? g_bracket.speed_under[k] : g_bracket.speed_over[k], use};
    }
  }
  if (index != n) return std::nullopt;
  // The base frame, with the shutter back at its base angle after stops that moved it.
  const float b = g_bracket.units == 1 ? s.base_shutter_deg / 360.0f / s.base_rate : s.base_rate;
  return link::BracketFrame{0.0f, s.base_shutter_deg, b, shutter_used};
}

// Converts the base rate only when the units differ from the last ones seen, so choosing the same
// units twice does not invert it again. At 180 degrees, 2 fps becomes 0.25 s, and 0.25 s becomes 2
// fps.
int on_bracket_units_changed(int units) {
  storage::BracketingSettings& s = settings();
  log_info("Num is %d Bracket base is %4.3f\n", units, static_cast<double>(s.base_rate));
  // A zero angle would turn the converted rate into zero.
  if (s.base_shutter_deg == 0.0f) s.base_shutter_deg = 180.0f;
  if (s.base_rate != 0.0f && !is_blank_value(s.base_rate) && units != g_bracket.previous_units) {
    // The same formula turns a speed into an exposure and back.
    s.base_rate = s.base_shutter_deg / 360.0f / s.base_rate;
  }
  g_bracket.previous_units = units;
  return units;
}

// ---- Pages ----

namespace {

struct BracketWindow : widgets::CDialogWindow {
  ui::Label title;
  std::array<ui::Button, 2> buttons;
  SetupForm form;
};

widgets::CDialogWindow* g_page = nullptr;
// The units control binds to this copy, and on_units then carries the choice into the bracket
// state together with the conversion.
int g_units_choice = 0;

std::int16_t on_units(int index, int) {
  g_units_choice = index;
  g_bracket.units = on_bracket_units_changed(index);
  if (auto* d = static_cast<BracketWindow*>(g_page); d != nullptr) {
    // The conversion changed the base rate in the settings, so the fields must be read again.
    d->form.refresh();
    // The lookup text must match the label used in build_bracket, including its leading and
    // trailing blanks. The cast relies on that control being made with number().
    if (auto* base = static_cast<widgets::CNumericEdit*>(d->form.control(" Base FPS "))) {
      base->label().set_text(index == 1 ? "Base Exposure" : "Base FPS");
    }
  }
  return 0;
}

void on_bracket_apply(widgets::CDialogWindow*, int) { apply_bracket(); }
// Once the page is gone bracket_frame takes the choices from the settings again, so they are
// stored here first.
void on_bracket_destroyed(int) { choices_to_settings(); }

constexpr std::array<const char*, 5> kUnderLabels{"Stops under 1", "Stops under 2", "Stops under 3", "Stops under 4",
                                                  "Stops under 5"};
constexpr std::array<const char*, 5> kOverLabels{"Stops over 1", "Stops over 2", "Stops over 3", "Stops over 4",
                                                 "Stops over 5"};
constexpr std::array<const char*, 5> kUnderUse{"Use Shutter under 1", "Use Shutter under 2", "Use Shutter under 3",
                                               "Use Shutter under 4", "Use Shutter under 5"};
constexpr std::array<const char*, 5> kOverUse{"Use Shutter over 1", "Use Shutter over 2", "Use Shutter over 3",
                                              "Use Shutter over 4", "Use Shutter over 5"};

void build_bracket() {
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int width = std::max(m.screen_width / 3, 420);
  const int height = 16 * (row + 6) + 4 * row;
  auto made = std::make_unique<BracketWindow>();
  // Kept because ownership moves into OpenCentered on the next call.
  BracketWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Bracket Setup", width, height, &g_page, 0, nullptr) ==
      nullptr) {
    return;
  }
  d->SetApplyCallback(on_bracket_apply, 0);
  d->SetDestroyCallback(on_bracket_destroyed, 0);
  widgets::create_label(d->title, *d, ui::Rect{10, 6, width - 10, 6 + row}, "Bracket Setup", ui::kAlignCentre);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Apply", widgets::kCmdApply, "Accept Bracket Settings"},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 12 + row);
  storage::BracketingSettings& s = settings();
  SetupForm& f = d->form;
  f.begin(*d, 24 + 3 * row, width, row + 2);
  // Set before the control is made, so that the page opens on the units in use.
  g_units_choice = g_bracket.units;
  f.choice("FPS/Exp", &g_units_choice, {"FPS", "Exp."}, "Display Data in FPS or Exposure seconds").SetOnSelect(on_units);
  f.new_row();
  f.number({"Base Shutter < ", &s.base_shutter_deg, false, 1, 180, 2, "Base Shutter setting for Bracket", true, true});
  (void)f.heading("Use Shutter");
  // Adds one stop's pair of controls. The value is bound straight to the settings, the Yes/No
  // choice to the bracket state.
  auto stop_row = [&](const char* label, float* value, int* use, const char* use_label, const char* tip) {
    widgets::CNumericEdit& e = f.number({label, value, false, 0.1f, 20, 2, tip, true, true});
    (void)e;
    f.choice(use_label, use, {"No", "Yes"}, "Use Shutter to change exposure first then speed");
  };
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    stop_row(kUnderLabels[k], &s.stops_under[k], &g_bracket.use_shutter_under[k], kUnderUse[k],
             "Stops under to expose, blank is disabled");
  }
  f.number({" Base FPS ", &s.base_rate, false, 0.001f, 120, 4, "Base Exposure/FPS setting for Bracket", true, true});
  f.new_row();
  for (int i = 0; i < kBracketStops; ++i) {
    const auto k = static_cast<std::size_t>(i);
    stop_row(kOverLabels[k], &s.stops_over[k], &g_bracket.use_shutter_over[k], kOverUse[k],
             "Stops over to expose, blank is disabled");
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

struct IncrementsWindow : widgets::CDialogWindow {
  std::array<ui::Button, 2> buttons;
  SetupForm form;
};
widgets::CDialogWindow* g_increments = nullptr;
int g_add_frames = 0, g_hold_frames = 0;

void on_increments_use(widgets::CDialogWindow*, int) { apply_frame_increments(); }

// A 0 word is one second of frames at the job's camera speed.
int frames_or_second(std::int16_t word) {
  if (word != 0) return word;
  // The fraction is dropped: a speed of 23.976 gives 23 frames.
  return static_cast<int>(jobs::job_state().job.f32(jobs::jobf::kMoveSpeed));
}

}  // namespace

widgets::CDialogWindow* bracket_setup_window() { return g_page; }
ui::Window* bracket_control(std::string_view label) {
  auto* d = static_cast<BracketWindow*>(g_page);
  return d != nullptr ? d->form.control(label) : nullptr;
}

void show_bracket_setup() {
  // An open page is only brought forward; reloading the choices here would discard those not yet
  // applied.
  if (g_page != nullptr) {
    g_page->raise();
    g_page->set_focus();
    return;
  }
  // Must come before the build, as the form's choices are bound to these values.
  choices_from_settings();
  build_bracket();
}

// A refusal leaves the page open for correction and the job untouched. Otherwise the job is marked
// modified, the take length is set and the page closes, and only then are problem stops reported,
// so the warning does not hold back the settings.
void apply_bracket() {
  const BracketResult r = compute_bracket();
  refresh_sfx_setup();
  if (r.refused) {
    shell::error_box("%s", r.refusal.c_str());
    // The computation may have cleared the flags of blank stops, so the choices are shown again.
    if (auto* d = static_cast<BracketWindow*>(g_page); d != nullptr) d->form.refresh();
    return;
  }
  jobs::set_job_modified();
  // The frame count is passed negated: four stops and the base frame give -5.
  if (g_bracket.frames != 0) set_sfx_frames_per_take(-g_bracket.frames);
  // Runs the destroy callback, which stores the choices, before the pointer is cleared.
  if (g_page != nullptr) g_page->destroy();
  g_page = nullptr;
  // The whole list, however long: every problem stop is named.
  if (r.problems > 0) shell::warning_box("%s", r.warning.c_str());
}

widgets::CDialogWindow* frame_increments_window() { return g_increments; }
ui::Window* frame_increments_control(std::string_view label) {
  auto* d = static_cast<IncrementsWindow*>(g_increments);
  return d != nullptr ? d->form.control(label) : nullptr;
}

int add_line_frames() { return frames_or_second(jobs::job_state().job.i16(jobs::jobf::kFrameInc)); }
int add_hold_frames() { return frames_or_second(jobs::job_state().job.i16(jobs::jobf::kHoldIncrement)); }

void show_frame_increments() {
  // Read from the job even when the page is already open, so entries not yet applied are replaced
  // by the job's values. A 0 word appears as the frames it stands for, and pressing Use then
  // stores that number, which no longer follows the camera speed.
  g_add_frames = add_line_frames();
  g_hold_frames = add_hold_frames();
  if (g_increments != nullptr) {
    static_cast<IncrementsWindow*>(g_increments)->form.refresh();
    g_increments->raise();
    g_increments->set_focus();
    return;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  const int row = m.row_height > 0 ? m.row_height : 14;
  const int width = std::max(m.screen_width / 3, 360);
  auto made = std::make_unique<IncrementsWindow>();
  IncrementsWindow* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "Set Frame Increments", width, 6 * (row + 6), &g_increments,
                                           0, nullptr) == nullptr) {
    return;
  }
  d->SetApplyCallback(on_increments_use, 0);
  static constexpr std::array<widgets::ButtonSpec, 2> kButtons{{
      {"Use", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, (width - 40) / 3, 8);
  SetupForm& f = d->form;
  f.begin(*d, 16 + 2 * row, width, row + 2);
  f.number({"Add Frames", &g_add_frames, false, 0, 99999, 0, "Frame increment when adding a new line", true, false});
  f.number({"Hold Frames", &g_hold_frames, false, 0, 99999, 0, "When adding a hold, how many frames to hold for", true,
            false});
  d->show();
  d->raise();
  d->FinishBuild();
}

void apply_frame_increments() {
  jobs::JobRecord& job = jobs::job_state().job;
  // The job word has 16 bits while the entry is an int; clamping turns 40000 into 32767 instead of
  // letting it wrap negative. A stored 0 is read back as one second of frames.
  job.set_i16(jobs::jobf::kFrameInc, static_cast<std::int16_t>(std::clamp(g_add_frames, 0, 32767)));
  job.set_i16(jobs::jobf::kHoldIncrement, static_cast<std::int16_t>(std::clamp(g_hold_frames, 0, 32767)));
  if (g_increments != nullptr) g_increments->destroy();
  g_increments = nullptr;
}

void close_bracket_pages() {
  // Goes through the addresses so that the module's own pointers are cleared, which is how the
  // rest of the code sees that a page is closed. Calling it with no page open does nothing.
  for (widgets::CDialogWindow** w : {&g_page, &g_increments}) {
    if (*w != nullptr) (*w)->destroy();
    *w = nullptr;
  }
}

}  // namespace tavix::setup
