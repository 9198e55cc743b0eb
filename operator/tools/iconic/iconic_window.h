#pragma once
// The "Iconic Window": the jobs of the icon-job folder as a grid of slots
// beside the live video, the job buttons (load, save, delete, title, clear
// the picture), the head-mode buttons, the timeline of the current move's
// waypoints and the run status. It fills the main window's "Iconic Window"
// area and keeps its controls anchored as that area is resized.
//
// Window thread only.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "operator/tools/iconic/iconic_jobs.h"
#include "operator/widgets/range_cntrl.h"
#include "platform/devices/video/video_capture.h"
#include "platform/ui/controls.h"
#include "platform/ui/drag_drop.h"
#include "platform/ui/window.h"

namespace tavix::iconic {

// Control ids of the window's template.
enum IconicControl : int {
  kIdMoveList = 7132,
  kIdFrame = 7133,
  kIdLivePicture = 7134,
  kIdTimeline = 7135,
  kIdLiveSourceCaption = 7136,
  kIdSeparator1 = 7137,
  kIdHeadModesCaption = 7138,
  kIdSeparator2 = 7139,
  kIdTransport = 7140,
  kIdSeparator3 = 7141,
  kIdLoad = 7142,
  kIdClearIcon = 7143,
  kIdDelete = 7144,
  kIdCaptureIcon = 7145,
  kIdSave = 7146,
  kIdWayPoint = 7147,
  kIdStatus = 7148,
  kIdTitle = 7149,
  kIdDeleteAll = 7150,
  kIdCameraLabel = 7161,
  kIdCameraButton = 7162,
  kIdLiveSourceLabel = 7163,
  kIdLiveSourceSettings = 7164,
  kIdLiveSourceButton = 7165,
  kIdScale = 7167,
  kIdMovesCaption = 7170,
  kIdHead1Caption = 7345,
  kIdHeadMode1 = 7354,
  kFirstCameraItem = 10000,
  kFirstLiveSourceItem = 10100,
};
// Messages of the transport strip: a button (1..8, the second parameter)
// pressed, released.
inline constexpr int kMsgTransportPress = 10100;
inline constexpr int kMsgTransportRelease = 10101;

// The template's size in dialog units.
inline constexpr int kTemplateWidth = 590;
inline constexpr int kTemplateHeight = 425;

// What the window reaches of the icon tiles and dialogs built elsewhere
// (each a seam: an empty one is reported and its default applies).
struct IconicWindowServices {
  // Draws slot `index` into its cell; default: the list's empty cell.
  std::function<void(ui::Painter& p, const ui::Rect& cell, const CMoveData* slot, int index, bool selected)>
      draw_tile;
  // Makes the transport strip in `parent` at `rect` (it posts the press and
  // release messages to `target`); default: an empty strip.
  std::function<std::unique_ptr<ui::Window>(ui::Window& parent, const ui::Rect& rect, ui::Window& target)>
      make_transport;
  // A head-mode button (head 0..9) was pressed; the update of its button.
  std::function<void(int head)> toggle_head_mode;
  // The picture of a slot from the live video (CAPTURE ICON).
  std::function<bool(int slot)> capture_icon;
  // The waypoint and scale dialogs shown (true) or hidden.
  std::function<void(bool show)> waypoint_dialog;
  std::function<void(bool show, int range_end, int frame_rate)> scale_dialog;
};
IconicWindowServices& iconic_window_services();
void reset_iconic_window_services();

class CIconicDlg;

// The grid of job slots: one cell per slot, left to right and down; a click
// selects a cell.
class CIconicMoveListCtrl : public ui::Window {
 public:
  explicit CIconicMoveListCtrl(CIconicDlg& owner) : owner_(owner) {}
  int GetSelectedIndex() const { return selected_; }
  void select(int index);
  // The cell of slot `index` in client coordinates.
  ui::Rect cell_rect(int index) const;
  int hit(ui::Point p) const;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  CIconicDlg& owner_;
  int selected_ = -1;
};

// The live picture: the latest frame of the capture, fitted in the control.
// Pressing the left button on it and moving drags a still of the current
// frame (the whole frame is what a drop receives); the image callback may
// make the picture shown while dragging.
class GWdmStaticDragSource_c : public ui::Window {
 public:
  // Gets a copy of the frame (24-bit, B, G, R, top row first, `stride`
  // bytes a row) and may replace all four with the picture to show.
  using ImageCallback =
      std::function<void(int& width, int& height, int& stride, std::unique_ptr<std::uint8_t[]>& pixels)>;

  void SetCaptureSource(video::GWdmCapture_c* capture) { capture_ = capture; }
  void SetImageCallback(ImageCallback callback) { callback_ = std::move(callback); }
  // Takes the latest frame when a new one came; true when it did.
  bool refresh();
  const ui::Image& shown() const { return image_; }
  bool armed() const { return armed_; }
  // Drags run through this (tests watch them); default: the window layer's drag.
  std::function<bool(ui::Window& source, const ui::Image& data, const ui::Image& pixmap, ui::Point hotspot)> drag;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  void start_drag(ui::Point at);
  video::GWdmCapture_c* capture_ = nullptr;
  ImageCallback callback_;
  std::uint64_t shown_count_ = 0;
  ui::Image image_;
  bool armed_ = false;
};

// Where the pointer holds the drag picture: the click's place in the control
// scaled to the picture, truncated.
ui::Point drag_hotspot(ui::Point click, ui::Size control, ui::Size picture);

class CIconicDlg : public ui::Window {
 public:
  CIconicDlg();
  ~CIconicDlg() override;

  // Creates the window and its controls in `parent` (hidden).
  bool Create(ui::Window* parent, const ui::Rect& rect);
  // The controls re-anchored to the window's size.
  void relayout();

  IconicJobs& jobs() { return jobs_; }
  video::GWdmCapture_c& capture() { return capture_; }
  CIconicMoveListCtrl& move_list() { return move_list_; }
  GWdmStaticDragSource_c& live_picture() { return live_picture_; }
  widgets::CRangeCntrl& timeline() { return timeline_; }
  ui::Label& status_label() { return status_; }
  ui::Label& live_source_label() { return live_source_label_; }
  ui::Label& camera_label() { return camera_label_; }
  const std::vector<std::string>& live_source_names() const { return live_source_names_; }
  ui::Button* button(int id);

  // The list rebuilt from the folder and the settings file.
  void UpdateMoveList();
  void UpdateTimeline();
  // The idle-time update of the controls (enabled states, status, timeline).
  void OnIdleUpdate();
  void OnSelectCamera(int id);
  void OnSelectLiveSource(int id);
  void OnLiveSourceMenu();
  void OnCameraMenu();
  void SaveIconicSettings() { jobs_.save_settings(); }
  // The live picture's image callback: the frame becomes its icon-size thumbnail.
  void OnFrameForDrag(int& width, int& height, int& stride, std::unique_ptr<std::uint8_t[]>& pixels);
  // The selected slot, -1 when none.
  int selected() const { return move_list_.GetSelectedIndex(); }
  // The waypoint (kIdWayPoint) or scale (kIdScale) dialog closed itself.
  void DialogClosed(int id);
  // A held browse of the transport strip (0 none: else its button).
  int transport_held() const { return transport_held_; }

 protected:
  void on_size(int width, int height) override;
  void on_command(int id) override;
  void on_timer(int timer_id) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  void on_destroy() override;

 private:
  struct Placed {
    ui::Window* control;
    ui::Rect rect;  // at the template's size
    int tl_x, tl_y, br_x, br_y;  // anchors: 0 left/top, 1 right/bottom
  };
  void place(ui::Window& control, int id, const ui::Rect& du, int tl_x, int tl_y, int br_x, int br_y,
             const std::string& text = {});
  void check_stream();
  void let_go_of_browse();
  void handle_command(int id);

  IconicJobs jobs_;
  video::GWdmCapture_c capture_;
  ui::Font font_;
  ui::Size template_size_;
  std::vector<Placed> placed_;
  ui::Window frame_;
  std::array<ui::Label, 6> captions_;
  ui::Label camera_label_, live_source_label_, status_;
  ui::Button camera_button_, live_source_button_, live_source_settings_;
  std::array<ui::Button, 9> job_buttons_;
  std::array<ui::Button, 4> head_buttons_;
  std::array<ui::Label, 4> head_captions_;
  std::array<ui::Window, 3> separators_;
  CIconicMoveListCtrl move_list_{*this};
  std::unique_ptr<ui::ImageDropTarget> drop_target_;
  GWdmStaticDragSource_c live_picture_;
  widgets::CRangeCntrl timeline_{true, 0, 100, 0, 100};
  std::unique_ptr<ui::Window> transport_;
  std::vector<std::string> camera_names_;
  std::vector<std::string> live_source_names_;
  bool waypoint_shown_ = false;
  bool scale_shown_ = false;
  int transport_held_ = 0;
  bool stream_failure_shown_ = false;
  // Closed while one of its commands waited for the title dialog: the window
  // goes once that command is done.
  bool close_pending_ = false;
  friend void iconic_close_window();
};

// The one window while it exists, else null.
CIconicDlg* iconic_window();
// Creates the window in `parent` (unless resize_only) and, when it exists,
// places it at (0, 0) with the given size.
void iconic_open_window(ui::Window& parent, int width, int height, bool resize_only);
void iconic_close_window();
void iconic_refresh_for_move();
void iconic_save_settings();
// Kept for the status updater; the window shows no separate position strip.
inline void iconic_set_timeline_position(int /*position*/) {}

}  // namespace tavix::iconic
