#pragma once
// The frame/scale slider: a slider bound to a float or an int, a value
// readout, a label, and (layout 0) a strip above the track that carries the
// readout and the move's key-frame marks.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

class CScaleSlider;
// Code 0: a finished move (a click, a key, a released drag); 5: the thumb is still being dragged.
using SliderMoved = void (*)(CScaleSlider* slider, float position, int code);
inline constexpr int kSliderCodeDragging = 5;

inline constexpr int kMaxKeyFrames = 500;
inline constexpr int kSliderTrackMargin = 13;  // pixels from the strip's edge to the track's ends

// One waypoint as the slider marks it.
struct SliderKeyFrame {
  float time = 0;
  float hold = 0;
  bool disabled = false;  // skipped by the marks
};
// Reads the move's waypoints in order; installed with the move engine.
// Default: no move, no marks.
std::function<std::vector<SliderKeyFrame>()>& slider_key_frame_source();

// Where the slider's key-frame menu reaches the move and the main window:
// make the waypoint at `frame` current (answering whether it is disabled),
// and run a chosen command (10050 "Disable Key", 10051 "Store Key", 10052
// "Insert Key at", 10053 "Goto frame", 10055 "Enable Key") at the frame.
struct SliderKeyMenu {
  std::function<bool(int frame)> select_waypoint_at;
  std::function<void(int command, int frame)> command;
};
SliderKeyMenu& slider_key_menu();
// The frame the key-frame menu acts on.
int& key_menu_frame();

// The key frame a right click at frame `t` snaps to: the first at or after
// t within a hundredth of the range, else the one before within it; -1
// when none.
int snap_key_frame(const std::vector<SliderKeyFrame>& keys, float t, int minimum, int maximum);

// The x of key frame `time` on a strip `width` wide over the range.
int key_frame_x(float time, int minimum, int maximum, int width);
// The frame under strip x (the inverse, not rounded).
float frame_at_x(int x, int minimum, int maximum, int width);

class CScaleSlider : public ui::Slider {
 public:
  CScaleSlider();
  ~CScaleSlider() override;
  // Layout kinds: 0 readout strip above the slider, 1 readout at the left,
  // 2 readout, slider and label stacked, 3 no readout.
  void Create(const char* label, int kind, float* value, const ui::Rect& rect, ui::Window* page, int id, int minimum,
              int maximum);
  void CreateInt(const char* label, int kind, int* value, const ui::Rect& rect, ui::Window* page, int id,
                 int minimum, int maximum);
  void SetRange(int minimum, int maximum, int page, float scale);
  void SetOnMove(SliderMoved cb) { moved_ = cb; }
  void ShowKeyFrames(bool on) { show_keys_ = on; }
  void ReadKeyFrames();
  void UpdateReadout(bool move_thumb);

  std::string readout_text() const;
  // Opens the key-frame menu for strip x (the right click's place).
  void KeyFrameMenu(int x);
  float scale() const { return scale_; }
  int key_frame_count() const { return static_cast<int>(keys_.size()); }
  ui::Window* strip();

 protected:
  void on_slide(int position) override;
  void on_mouse(const ui::MouseEvent& e) override;
  std::intptr_t on_message(int msg, std::intptr_t, std::intptr_t) override;
  void on_destroy() override { created_ = false; }

 private:
  void make(const char* label, int kind, const ui::Rect& rect, ui::Window* page, int id, int minimum, int maximum);
  class Strip;

  ui::Colour back_;
  ui::Label label_;
  ui::Label readout_;
  std::unique_ptr<Strip> strip_;
  float* real_ = nullptr;
  int* integer_ = nullptr;
  int kind_ = 0;
  int minimum_ = 0;
  int maximum_ = 0;
  bool show_keys_ = false;
  std::vector<SliderKeyFrame> keys_;
  float scale_ = 1.0f;
  bool created_ = false;
  SliderMoved moved_ = nullptr;
  bool plain_ = false;
  float label_fraction_ = 0;
};

}  // namespace tavix::widgets
