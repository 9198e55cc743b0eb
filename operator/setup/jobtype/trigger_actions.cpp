/*
 * Moves trigger settings between the setup pages, the stored configuration, the controller and the
 * current move record. Output pages edit one working record: loading or stepping fills it from the
 * configuration, and its number decides which slot a save or an apply writes back. Input settings
 * are read straight from the configuration, so edits must be there before a save or download.
 * Drawing goes through the hooks, and a periodic check redraws only what differs from the
 * remembered state.
 */
#include "operator/setup/jobtype/trigger_actions.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// The move record's trigger fields.
constexpr std::size_t kMoveTimecodeBase = 492;
// Offsets 492, 496 and 500 lie four apart, matching the 32-bit values written there.
constexpr std::size_t kMoveTimecodeSpeed = 496;
constexpr std::size_t kMoveTriggerPoint = 500;
constexpr std::size_t kMoveMinimumLength = 628;
// The controller's trigger settings: the three input bits, then their edges.
constexpr int kMoveInput = 0, kCameraInput = 1, kStepInput = 2;
constexpr int kMoveEdge = 15, kCameraEdge = 16, kStepEdge = 17;
// The main menu's first trigger item.
constexpr int kFirstTriggerCommand = 432;

TriggerPageHooks g_hooks;
TriggerActionState g_state;

bool run_state() { return widgets::widget_state().run_active != 0; }

void stop_input_timer() {
  if (ui::Window* main = widgets::dialog_services().main_window) main->kill_timer(shell::TIMER_INPUT_TRIGGERS);
}

// With CamExternal set, stepping and the fallback for a bad number start at trigger 1 and so pass
// over trigger 0.
int lowest_trigger() { return storage::main_settings().CamExternal ? 1 : 0; }

// Overwrites the working record, so edits not yet saved or applied are lost. `n` must already be
// in range, as it indexes the records unchecked.
void show_output_trigger(int n) {
  g_state.working = storage::settings_state().config.triggers.records[static_cast<std::size_t>(n)];
  // The slot number replaces whatever the stored record held, because save, apply and stepping
  // find their slot through it.
  g_state.working.number = n;
  char title[32];
  std::snprintf(title, sizeof title, "Trigger %d Setup", n);
  g_state.title = title;
  if (g_hooks.repaint_output_page) g_hooks.repaint_output_page();
}

// Falls back to 0 for a number out of range, which keeps the callers' array indexing in bounds.
int shown_trigger() {
  const int n = g_state.working.number;
  return n >= 0 && n < kOutputTriggers ? n : 0;
}

}  // namespace

TriggerPageHooks& trigger_page_hooks() { return g_hooks; }
TriggerActionState& trigger_action_state() { return g_state; }
// Clears the hooks as well as the state, so the pages must install theirs again afterwards.
void reset_trigger_actions() {
  g_hooks = TriggerPageHooks{};
  g_state = TriggerActionState{};
}

void save_input_triggers() {
  if (storage::config_dbf_io(storage::kSectionInputTriggers, storage::kConfigWrite) != 1) {
    shell::error_box("Writing out the Input data failed\n");
  }
}

// Refused during a run before anything is sent or changed. `page` may be null.
void download_input_triggers(widgets::CDialogWindow* page) {
  if (run_state()) {
    shell::error_box(" Illegal runstate for downloading\n         input triggers ");
    return;
  }
  const Inpdata& in = storage::settings_state().config.inputs;
  // The page counts the input bits from 1, the controller from 0.
  (void)link::ctl_set_trigger(kMoveInput, static_cast<std::int16_t>(in.move_input_bit - 1));
  (void)link::ctl_set_trigger(kCameraInput, static_cast<std::int16_t>(in.camera_input_bit - 1));
  (void)link::ctl_set_trigger(kStepInput, static_cast<std::int16_t>(in.step_input_bit - 1));
  (void)link::ctl_set_trigger(kMoveEdge, static_cast<std::int16_t>(in.move_edge));
  (void)link::ctl_set_trigger(kCameraEdge, static_cast<std::int16_t>(in.camera_edge));
  (void)link::ctl_set_trigger(kStepEdge, static_cast<std::int16_t>(in.step_edge));
  jobs::set_job_modified();
  // With Ombel set, the page stays open and its timer keeps running.
  if (!storage::main_settings().Ombel) {
    stop_input_timer();
    if (page != nullptr) page->destroy();
  }
  // The move record gets the same timecode values, so it agrees with the inputs just sent.
  Movedata& m = engine::job_state().record;
  m.set_i32(kMoveTriggerPoint, in.trigger_point);
  m.set_f32(kMoveTimecodeBase, in.timecode_base_fps);
  m.set_f32(kMoveTimecodeSpeed, in.timecode_speed_fps);
  m.set_f32(kMoveMinimumLength, in.minimum_length_frames);
  if (storage::main_settings().TCReader != 0 && g_hooks.repaint_timecode_display) g_hooks.repaint_timecode_display();
}

void close_input_triggers(widgets::CDialogWindow* page) {
  stop_input_timer();
  if (page != nullptr) page->destroy();
}

// A failed read of the bits leaves the shown inputs alone, but the preroll check below still runs.
void refresh_input_triggers() {
  log_level(5, "Input check %d\n", g_state.checks);
  ++g_state.checks;
  std::int16_t bits = 0;
  if (link::ctl_get_input_bits(&bits) == 0) {
    for (int i = 0; i < kTriggerInputs; ++i) {
      // Bits of 5 (binary 101) mean inputs 0 and 2 are closed and input 1 is open.
      const int closed = (bits & (1 << i)) != 0 ? 1 : 0;
      int& shown = g_state.shown[static_cast<std::size_t>(i)];
      if (closed == shown) continue;
      // Remembered only once drawn: a page that was not there is drawn at the next check.
      if (!g_hooks.show_input_state) continue;
      g_hooks.show_input_state(i, closed != 0);
      shown = closed;
    }
  }
  if (g_hooks.needmove) {
    const int needmove = g_hooks.needmove() ? 1 : 0;
    if (needmove != g_state.shown_needmove && g_hooks.show_preroll) {
      g_hooks.show_preroll(needmove != 0);
      g_state.shown_needmove = needmove;
    }
  }
}

void save_output_trigger() {
  // The configuration in memory changes before the write, so it keeps the new record even if
  // writing fails.
  storage::settings_state().config.triggers.records[static_cast<std::size_t>(shown_trigger())] = g_state.working;
  if (storage::config_dbf_io(storage::kSectionOutputTriggers, storage::kConfigWrite) != 1) {
    shell::error_box("Writing out the Outputs data failed %d\n", errno);
  }
}

// Puts the working record into the configuration and sends it to the controller, without writing
// it to disk.
void toggle_output_trigger() {
  jobs::set_job_modified();
  if (run_state()) {
    shell::error_box(" Trigger states cannot be \nchanged at runtime ");
    return;
  }
  const int n = shown_trigger();
  TrigRecord& entry = storage::settings_state().config.triggers.records[static_cast<std::size_t>(n)];
  entry = g_state.working;
  (void)link::tio_set_trigger_data(&entry, n);
  char text[48];
  // The precision limits the read to the name's size, so no terminator is needed; overlong text is
  // cut to fit the buffer.
  std::snprintf(text, sizeof text, "#%d -%.*s ", n, static_cast<int>(entry.name.size()), entry.name.data());
  // Menu items follow the trigger numbers: trigger 3 is item 432 + 3 = 435.
  seam::run(g_hooks.rename_trigger_item, "TriggerPageHooks::rename_trigger_item", kFirstTriggerCommand + n,
            std::string(text));
}

void next_output_trigger() {
  int n = shown_trigger() + 1;
  // Past the last trigger it wraps to the lowest one, 1 with CamExternal set and otherwise 0.
  if (n > kOutputTriggers - 1) n = lowest_trigger();
  show_output_trigger(n);
}

void previous_output_trigger() {
  const int shown = shown_trigger();
  show_output_trigger(shown > lowest_trigger() ? shown - 1 : kOutputTriggers - 1);
}

void load_output_trigger(int n) { show_output_trigger(n >= 0 && n < kOutputTriggers ? n : lowest_trigger()); }

// Works on the controller's own records and leaves the configuration as it was, so repeated calls
// add up: 10 and then -4 shift by 6. Triggers that are disabled or can't be read are skipped.
void shift_trigger_frames(float offset) {
  for (int n = 0; n < kOutputTriggers; ++n) {
    TrigRecord t{};
    if (link::tio_get_trigger_data(&t, n) != 1) continue;
    if (t.enabled == 0) continue;
    for (int k = 0; k < kTriggerFrames; ++k) {
      float& on = t.on_times[static_cast<std::size_t>(k)];
      float& off = t.off_times[static_cast<std::size_t>(k)];
      // Blank marks an unused cell; adding the offset would turn it into a real frame.
      if (!is_blank_value(on)) on += offset;
      if (!is_blank_value(off)) off += offset;
    }
    (void)link::tio_set_trigger_data(&t, n);
  }
}

}  // namespace tavix::setup
