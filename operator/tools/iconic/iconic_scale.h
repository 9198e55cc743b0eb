#pragma once
// The launcher's "Scale" dialog: the current move's length as hours,
// minutes, seconds and frames, changed by typing or with up and down
// buttons that repeat while held; SCALE stretches or shrinks the move to it.
// And the press-and-hold button those up and down buttons are.
//
// Window thread only.

#include <array>
#include <memory>
#include <string>

#include "operator/tools/iconic/iconic_label.h"
#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::iconic {

// Messages of a control button to its target (second parameter its value).
inline constexpr int kMsgControlPress = 10500;
inline constexpr int kMsgControlRelease = 10501;
inline constexpr int kMsgControlClick = 10502;

// A button that tells its target when it is pressed and released with the
// mouse (the release also when it loses the keyboard focus while held), and
// when it is clicked from the keyboard.
class CIconicControlButton : public ui::Button {
 public:
  explicit CIconicControlButton(ui::Window* target = nullptr) : target_(target) {}
  void SetTarget(ui::Window* target) { target_ = target; }
  void SetValue(int value) { value_ = value; }
  int value() const { return value_; }
  // The button's click reached its parent (as the parent's command).
  void OnClicked();

 protected:
  void on_mouse(const ui::MouseEvent& e) override;
  void on_focus(bool gained) override;
  void on_destroy() override;

 private:
  void send(int msg);
  void release();
  ui::Window* target_ = nullptr;
  int value_ = 0;
  bool pressed_ = false;  // a mouse press, until the click that follows it
  bool holding_ = false;  // down now
};

// The four time fields and the move length they stand for.
struct ScaleFields {
  int rate = 1;
  int hours = 0, minutes = 0, seconds = 0, frames = 0;
  // Fields 0 hours, 1 minutes, 2 seconds, 3 frames.
  enum Field { kHours, kMinutes, kSeconds, kFrames };

  // A frame rate below 1 counts as 1.
  void SetLength(int length, int frames_per_second);
  int TotalFrames() const { return (hours * 3600 + minutes * 60 + seconds) * rate + frames; }
  // Step codes: 0 hours up, 1 down, 2 minutes up, 3 down, 4 seconds up, 5
  // down, 6 frames up, 7 down; carries into the field above.
  void Step(int code);
  std::string Text(int field) const;
  int Limit(int field) const;
  int& Value(int field);
  // The typing check of a field: true with the candidate rewritten.
  bool Validate(int field, std::string& candidate);
};

// Control ids of the dialog.
enum ScaleControl : int {
  kIdScaleClose = 7158,
  kIdScaleDo = 7167,
  kIdHoursUp = 7168,
  kIdHoursValue = 7169,
  kIdHoursDown = 7170,
};

class CIconicScaleDlg : public ui::Window {
 public:
  // Made and shown in the middle of `owner` (top-level).
  bool Open(ui::Window* owner);
  void SetLength(int length, int frames_per_second);
  void ShowLength();
  // The SCALE button follows the run.
  void RefreshButtons();
  const ScaleFields& fields() const { return fields_; }
  CIconicGdiLabel& value_label(int field) { return values_[static_cast<std::size_t>(field)]; }
  CIconicControlButton& step_button(int code) { return steps_[static_cast<std::size_t>(code)]; }
  ui::Button& scale_button() { return scale_; }
  ui::Button& close_button() { return close_; }

 protected:
  void on_command(int id) override;
  void on_timer(int timer_id) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  bool on_close() override;
  void on_destroy() override;

 private:
  void step(int code);
  ScaleFields fields_;
  std::array<CIconicGdiLabel, 4> values_;
  std::array<CIconicGdiLabel, 3> separators_;
  std::array<ui::Label, 4> captions_;
  std::array<CIconicControlButton, 8> steps_;
  ui::Button scale_, close_;
  ui::Window line_;
  int held_code_ = -1;
};

// The launcher's scale: the move prepared, scaled to `frames`, the timeline
// rebuilt.
void ScaleJob(int frames);
// The one scale dialog while it is open.
CIconicScaleDlg* iconic_scale_dialog();
// Fills the launcher's seam for its scale dialog.
void install_iconic_scale();

}  // namespace tavix::iconic
