#pragma once
// The small "TIME LAPSE SETTINGS" dialog docked at the bottom of the
// numeric move editor and shown or hidden with the editor's time-lapse
// toggle. Apply takes its values; its Time Lapse value becomes the job's
// delay between frames. Enter and Escape do not close it.
//
// Window thread only.

#include <map>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::tools {

// Control ids of the dialog's values.
enum TlapseDialogId : int {
  kTlapseAutoStart = 7,
  kTlapseApply = 7147,
  kTlapseBeep = 7307,
  kTlapseDefaultCamera = 7313,
  kTlapseCustomCamera = 7314,
  kTlapseTestMove = 7327,
  kTlapseInterleave = 7328,
  kTlapseDuration = 7356,
  kTlapseStartTime = 7357,
  kTlapseStartDate = 7358,
  kTlapseSecs = 7441,
  kTlapseSettle = 7445,
};

// A date and a time of day, as the pickers hold them.
struct TlapseDateTime {
  ui::CalendarDate date;
  int hour = 0, minute = 0, second = 0;
  bool operator==(const TlapseDateTime&) const = default;
};

// The dialog's values (bound to its controls by Apply and at set-up).
struct CTLapseDlgValues {
  int auto_start = 0;
  int beep_on_step = 0;
  TlapseDateTime duration, start_time, start_date;
  float time_lapse_secs = 0.0f;
  float settle_secs = 0.0f;
};

class CTLapseDlg : public ui::Window {
 public:
  CTLapseDlg();
  CTLapseDlgValues values;
  // Makes the controls (once) and puts the values into them.
  bool Create(ui::Window* parent, const ui::Rect& rect);
  // The controls' values into `values`; false (nothing taken) when a number
  // cannot be read.
  bool TakeValues();
  void PutValues();
  // The dialog's own height.
  int DialogHeight() const;
  ui::Window* Control(int id);

 protected:
  void on_command(int id) override;
  void on_key(const ui::KeyEvent& e) override;

 private:
  std::map<int, std::unique_ptr<ui::Window>> controls_;
};

// Apply: the values taken, the job's delay set from Time Lapse.
void tlapse_dialog_apply();
// Makes the dialog once in `lower` (the editor's lower window) and docks it
// along that window's bottom edge, full width.
void tlapse_place_dialog(ui::Window& lower);
void laconic_show_tlapse_dialog(ui::Window& lower);
void tlapse_hide_dialog();
CTLapseDlg* tlapse_dialog();
void destroy_tlapse_dialog();

}  // namespace tavix::tools
