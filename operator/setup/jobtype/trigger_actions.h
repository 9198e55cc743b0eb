#pragma once
// What the trigger pages' buttons and timer do: store the input and output
// trigger settings in config.dbf, send them to the controller, step through
// the eleven output triggers, show the live state of the three trigger
// inputs, and move the trigger frames on after a mimic insert.
//
// The pages themselves build their controls and fill TriggerPageHooks with
// what the actions change on them; without a page the hooks stay empty and
// the actions do their storing and sending alone.
//
// Window thread only.

#include <array>
#include <functional>
#include <string>

#include "common/config_records.h"
#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kOutputTriggers = 11;
inline constexpr int kTriggerInputs = 3;
inline constexpr int kTriggerFrames = 15;

// The open trigger pages, as the actions reach them.
struct TriggerPageHooks {
  // Input i's state label: "Closed" (red, white text) or "Open" (grey).
  std::function<void(int input, bool closed)> show_input_state;
  // The move must be recomputed: the preroll-length field shows empty;
  // otherwise its timing is worked out again and shown.
  std::function<void(bool needmove)> show_preroll;
  // The output page shows the working record again (title included).
  std::function<void()> repaint_output_page;
  // The main window's timecode display, when there is one.
  std::function<void()> repaint_timecode_display;
  // The main menu's item of trigger n gets `text`.
  std::function<void(int n, const std::string& text)> rename_trigger_item;
  // Whether the move's curves must be recomputed (needmove).
  std::function<bool()> needmove;
};
TriggerPageHooks& trigger_page_hooks();

// The three inputs' last shown states (-1 neither, 0 open, 1 closed), the
// last shown needmove, the check counter, the working output trigger and
// the output page's title.
struct TriggerActionState {
  std::array<int, kTriggerInputs> shown{-1, -1, -1};
  int shown_needmove = -1;
  int checks = 0;
  TrigRecord working{};
  std::string title = "Trigger 0 Setup";
};
TriggerActionState& trigger_action_state();
void reset_trigger_actions();

void save_input_triggers();
// Apply of the input page; also start-up, job read, undo and reload (no page).
void download_input_triggers(widgets::CDialogWindow* page);
void close_input_triggers(widgets::CDialogWindow* page);
// Main-window timer 9 while the input page is open.
void refresh_input_triggers();

void save_output_trigger();
void toggle_output_trigger();
void next_output_trigger();
void previous_output_trigger();
// Loads trigger n into the working record (the output page's first show).
void load_output_trigger(int n);

// Every active trigger's on and off frames (blanks kept) move by `offset`.
void shift_trigger_frames(float offset);

}  // namespace tavix::setup
