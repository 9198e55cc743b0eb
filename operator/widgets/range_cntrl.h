#pragma once
// The timeline range control: a gradient track between the range's end
// labels, a ruler at 1-2-5 spacings, the play position, key-frame markers
// that name themselves under the pointer, and a selection with two drag
// handles. Values are frames, shown as frame numbers or as timecode. A
// vertical control draws the horizontal one turned by -90 degrees. Whenever
// the operator changes the selection the parent gets kMsgRangeChanged with
// the control's id. Window thread.

#include <string>
#include <vector>

#include "operator/widgets/range_geometry.h"
#include "platform/ui/geometry.h"
#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

inline constexpr int kMsgRangeChanged = 0x7EB;
inline constexpr int kCmdRangeTimecode = 1001;
inline constexpr int kCmdRangeExtraInfo = 1002;

// The control's colours from its light, dark and accent colours.
struct RangeColours {
  ui::Argb light = 0, dark = 0, accent = 0;
  ui::Argb selection_top = 0, selection_bottom = 0;
  ui::Argb drag_top = 0, drag_bottom = 0;
  ui::Argb handle_top = 0, handle_bottom = 0;
  ui::Argb tick = 0, tick_label = 0;
  ui::Argb key_frame = ui::argb(255, 255, 255, 0);
};
RangeColours range_colours(ui::Argb light, ui::Argb dark, ui::Argb accent, int alpha, int tick_alpha);

// The hit areas of the layout (x, y, width, height as rectangles).
struct RangeLayout {
  int start_x = 0, end_x = 0;
  ui::Rect selection{}, left_handle{}, right_handle{}, left_end{}, right_end{};
};
RangeLayout range_layout(const RangeTrack& t, const RangeSelection& s, int thickness, int handle_width);
// Left and top edges inside, right and bottom outside.
bool range_hit(const ui::Rect& r, ui::Point p);

class CRangeCntrl : public ui::Window {
 public:
  CRangeCntrl(bool horizontal, int minimum, int maximum, int start, int end);

  bool Create(ui::Window* parent, const ui::Rect& rect, int id);

  void SetRange(int minimum, int maximum);
  void SetSelection(int start, int end);
  void SetPos(int frame);
  int GetPos() const { return position_; }
  void AddKeyFrame(int frame, bool inside_range_only);
  void RemoveAllKeyFrames();
  int GetKeyFrameCount() const { return static_cast<int>(key_frames_.size()); }
  int FindKeyFrame(int frame) const;
  // A label format with one "%s": the key frame's value text.
  void SetKeyFrameFormat(const std::string& format) { key_format_ = format; }
  void SetFramesPerSecond(int fps) { fps_ = fps; }
  int GetFramesPerSecond() const { return fps_; }
  void SetTimecodeDisplay(bool timecode);
  void ShowSelection(bool on) { show_selection_ = on; }
  void SetColours(ui::Argb light, ui::Argb dark, ui::Argb accent, int alpha);
  void SetFont(const ui::Font& font) { font_ = font; }

  int selection_start() const { return selection_.start; }
  int selection_end() const { return selection_.end; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  int hot() const { return hot_; }
  bool show_frames() const { return show_frames_; }
  bool extra_info() const { return extra_info_; }
  // The track as the last paint laid it out.
  const RangeTrack& track() const { return track_; }
  const RangeLayout& layout() const { return layout_; }
  // A window point in the track's own (horizontal) coordinates.
  ui::Point to_track(ui::Point window_point) const;
  // The key-frame label under the hover point, or empty.
  std::string hover_label() const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  void on_command(int id) override;

 private:
  void clamp_all();
  void relayout();
  // The track's margins and length for the window's size and the end
  // labels' texts; the track's full length in pixels.
  int measure();
  void move_selection(RangePart part, int d);
  int part_at(ui::Point p) const;  // -1, 0 body, 1 left handle, 2 right handle
  void context_menu(ui::Point window_point);
  std::string value_text(int v) const { return range_value_text(v, show_frames_, fps_); }

  RangeSelection selection_;
  int position_ = 0;
  int maximum_ = 0, minimum_ = 0;
  int thickness_ = 0;
  int handle_width_ = 8;
  int hot_ = -1;
  int tick_alpha_ = 90;
  bool dragging_ = false;
  bool show_selection_ = true;
  RangeColours colours_;
  ui::Point last_{}, hover_{-1000, -1000}, press_{};
  double drag_fraction_ = 0.0;
  ui::Font font_;
  bool show_frames_ = true;
  int fps_ = 25;
  bool extra_info_ = true;
  std::vector<int> key_frames_;
  std::string key_format_ = "%s";
  bool horizontal_ = true;
  bool negative_start_allowed_ = false;
  bool switchable_ = true;
  RangeTrack track_;
  RangeLayout layout_;
  int label_width_ = 0;  // the wider end label, as last painted
};

}  // namespace tavix::widgets
