/*
 * Builds the launcher window from a template in dialog units and keeps it current by polling. One
 * timer refreshes button states, the timeline and the two modeless dialogs; a faster one fetches
 * live video. Commands change the jobs or flip a flag that the next idle pass reads again, so
 * little state is pushed between the parts. Tiles, transport strip and dialogs come in through
 * IconicWindowServices, and an unset one is reported. The entry points share a single window
 * pointer, and closing may be put off until a command waiting on the title dialog has finished.
 */
#include "operator/tools/iconic/iconic_window.h"

#include <algorithm>
#include <new>

#include "common/log.h"
#include "common/seam.h"
#include "operator/link/run_state_vars.h"
#include "operator/runcontrol/run_job.h"
#include "operator/shell/status_texts.h"
#include "operator/tools/iconic/iconic_motion.h"
#include "operator/tools/iconic/iconic_tiles.h"
#include "operator/tools/iconic/iconic_title.h"
#include "operator/widgets/widget_links.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/image_bgr.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/menus.h"

namespace tavix::iconic {

namespace {

// The ids are told apart in on_timer. The video period of 40 ms gives at most 25 looks for a new
// frame per second, while the idle pass runs at most ten times.
constexpr int kIdleTimer = 1;
constexpr int kIdlePeriodMs = 100;
constexpr int kVideoTimer = 2;
constexpr int kVideoPeriodMs = 40;

IconicWindowServices& window_services_storage() {
  static IconicWindowServices s;
  return s;
}

// Returned by reference so that opening and closing can write the pointer. It owns the window:
// iconic_close_window either deletes it or leaves that to on_command.
CIconicDlg*& the_window() {
  static CIconicDlg* w = nullptr;
  return w;
}

// The job buttons: id, text, tool tip.
struct JobButton {
  int id;
  const char* text;
  // Template position in dialog units; w and h are extents, not the right and bottom edges.
  int x, y, w, h;
  const char* tip;
};
// A row's index here is also the index of its control in job_buttons_, which both Create and
// button() rely on.
constexpr JobButton kJobButtons[] = {
    {kIdLoad, "LOAD", 366, 263, 45, 29, "Read the currently selected Iconic Job in from disk"},
    {kIdSave, "SAVE", 422, 263, 45, 29, "Save the current job to the current Icon Position"},
    {kIdDelete, "DELETE", 478, 263, 45, 29, "Delete the Iconic Job from disk"},
    {kIdDeleteAll, "DELETE\nALL", 534, 263, 45, 29, "Delete all the Iconic Jobs from disk"},
    {kIdTitle, "TITLE", 365, 297, 65, 28, "Add or Edit the title of the current Icon Position"},
    {kIdCaptureIcon, "CAPTURE\nICON", 440, 297, 65, 28,
     "Capture an image for the current Icon Position from the Live Video Source"},
    {kIdClearIcon, "CLEAR\nICON", 515, 297, 65, 28, "Clear the image associated with the current Icon Position"},
    {kIdWayPoint, "WAY\nPOINT", 10, 380, 40, 35, "Move the axes and adjust theit position at this waypoint"},
    {kIdScale, "SCALE", 55, 380, 40, 35, "Scale the length of the current job"},
};

// A window can be shown itself and still be unseen inside a hidden parent, so the whole chain of
// parents has to be shown.
bool shown_on_screen(const ui::Window* w) {
  for (; w != nullptr; w = w->parent()) {
    if (!w->shown()) return false;
  }
  return true;
}

}  // namespace

IconicWindowServices& iconic_window_services() { return window_services_storage(); }
void reset_iconic_window_services() { window_services_storage() = IconicWindowServices{}; }

// ---- the move list ----

ui::Rect CIconicMoveListCtrl::cell_rect(int index) const {
  // Cells fill row by row with gaps of 5 and a margin of 8. With cells 75 wide the pitch is 80, so
  // a client width of 420 gives (420 - 10) / 80 = 5 columns, and index 7 lands in column 2 of row
  // 1 at x = 168.
  const IconicGeometry& g = owner_.jobs().geometry();
  const int pitch_x = g.cell_width + 5;
  const int pitch_y = g.cell_height + 5;
  // At least one column, or the remainder and division below would be by zero in a list narrower
  // than one cell.
  const int cols = std::max(1, (client_size().width - 10) / pitch_x);
  const int x = 8 + (index % cols) * pitch_x;
  const int y = 8 + (index / cols) * pitch_y;
  return {x, y, x + g.cell_width, y + g.cell_height};
}

// Uses the same rectangles as painting, so a point in a gap between tiles hits nothing and gives
// -1.
int CIconicMoveListCtrl::hit(ui::Point p) const {
  for (int i = 0; i < owner_.jobs().count(); ++i) {
    if (cell_rect(i).contains(p)) return i;
  }
  return -1;
}

void CIconicMoveListCtrl::select(int index) {
  // Anything out of range becomes -1, no selection. A cell without a job can still be selected, so
  // callers that need a job ask holds_job as well.
  selected_ = index >= 0 && index < owner_.jobs().count() ? index : -1;
  invalidate();
}

void CIconicMoveListCtrl::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect({0, 0, s.width, s.height}, ui::rgb(255, 255, 255));
  const IconicWindowServices& sv = iconic_window_services();
  for (int i = 0; i < owner_.jobs().count(); ++i) {
    const ui::Rect cell = cell_rect(i);
    // Tops never decrease with the index, so the first cell below the client area ends the loop.
    if (cell.top >= s.height) break;
    if (sv.draw_tile) {
      sv.draw_tile(p, cell, owner_.jobs().slot(i), i, i == selected_);
    } else if (i == selected_) {
      // The list's own mark of the selected cell; the tiles are drawn elsewhere.
      p.fill_rect(cell, ui::rgb(51, 153, 255));
    }
  }
  if (!sv.draw_tile) seam::not_built("IconicWindowServices::draw_tile");
}

void CIconicMoveListCtrl::on_mouse(const ui::MouseEvent& e) {
  if (e.button != ui::MouseButton::Left) return;
  // A press in a gap or past the last tile gives -1 and so clears the selection.
  if (e.action == ui::MouseAction::Press) select(hit(e.pos));
  if (e.action == ui::MouseAction::DoubleClick && hit(e.pos) >= 0) {
    select(hit(e.pos));
    (void)owner_.jobs().read_job(selected_);
  }
}

// ---- the live picture ----

bool GWdmStaticDragSource_c::refresh() {
  if (capture_ == nullptr) return false;
  // Polling can outrun the source; an unchanged count means the picture is already on show and
  // need not be converted again.
  const std::uint64_t n = capture_->frame_count();
  if (n == shown_count_) return false;
  video::Frame f;
  if (!capture_->latest_frame(f)) return false;
  // Keeps the count read before the frame was fetched. Should a frame arrive in between, the next
  // poll refreshes once more instead of missing it. A failed fetch leaves the old count, so it is
  // tried again.
  shown_count_ = n;
  image_ = ui::image_from_bgr24(f.width, f.height, f.stride, f.pixels.data());
  (void)capture_->InitVideoWindow();
  invalidate();
  return true;
}

// Scales the click from the control to the drag picture: (100, 50) in a control of 200 by 100
// becomes (40, 30) in a picture of 80 by 60. An empty control gives the corner, which avoids
// dividing by zero.
ui::Point drag_hotspot(ui::Point click, ui::Size control, ui::Size picture) {
  if (control.width <= 0 || control.height <= 0) return {0, 0};
  return {static_cast<int>(static_cast<double>(click.x) / control.width * picture.width),
          static_cast<int>(static_cast<double>(click.y) / control.height * picture.height)};
}

void GWdmStaticDragSource_c::on_mouse(const ui::MouseEvent& e) {
  if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Press) {
    // A press only arms the drag; the first move after it starts one, so a plain click drags
    // nothing.
    armed_ = true;
  } else if (e.button == ui::MouseButton::Left && e.action == ui::MouseAction::Release) {
    // A press that never moved must not start a later drag.
    armed_ = false;
  } else if (e.action == ui::MouseAction::Move && armed_) {
    // Disarmed before the drag starts, so that moves arriving during it cannot start a second one.
    armed_ = false;
    start_drag(e.pos);
  }
}

// Works with two pictures: data, the full grabbed frame that is handed over, and pixmap, the one
// shown under the pointer, which the callback may shrink.
void GWdmStaticDragSource_c::start_drag(ui::Point at) {
  if (capture_ == nullptr) return;
  int w = 0, h = 0, stride = 0;
  std::unique_ptr<std::uint8_t[]> pixels;
  // Without a frame there is nothing to drag, so the gesture ends here without a message.
  if (!capture_->GrabFrame(w, h, stride, pixels) || !pixels) return;
  const ui::Image data = ui::image_from_bgr24(w, h, stride, pixels.get());
  ui::Image pixmap = data;
  if (callback_) {
    // The callback may change the sizes and replace the buffer, so it gets copies of both. The
    // byte count is taken from the grabbed frame beforehand.
    int w2 = w, h2 = h, s2 = stride;
    const std::size_t bytes = static_cast<std::size_t>(h) * static_cast<std::size_t>(stride);
    // Running out of memory here costs only the small picture: pixmap stays the full frame and the
    // drag goes on.
    std::unique_ptr<std::uint8_t[]> copy(new (std::nothrow) std::uint8_t[bytes]);
    if (copy) {
      std::copy(pixels.get(), pixels.get() + bytes, copy.get());
      callback_(w2, h2, s2, copy);
      if (copy) pixmap = ui::image_from_bgr24(w2, h2, s2, copy.get());
    }
  }
  // A callback result that converts to an empty image falls back to the full frame, which also
  // gives the hotspot below a real size to scale to.
  if (pixmap.empty()) pixmap = data;
  const ui::Point hotspot = drag_hotspot(at, client_size(), {pixmap.width(), pixmap.height()});
  if (drag) {
    (void)drag(*this, data, pixmap, hotspot);
  } else {
    (void)ui::drag_image(*this, data, pixmap, hotspot);
  }
}

void GWdmStaticDragSource_c::on_paint(ui::Painter& p) {
  const ui::Size s = client_size();
  p.fill_rect({0, 0, s.width, s.height}, ui::rgb(0, 0, 0));
  // Without an attached source the control stays black, even if image_ still holds the last frame
  // of an earlier one.
  if (capture_ == nullptr || !capture_->attached() || image_.empty()) return;
  const ui::Rect r = video::fit_video(s, {image_.width(), image_.height()});
  p.draw_image(r, image_);
}

// ---- the window ----

CIconicDlg::CIconicDlg() = default;

CIconicDlg::~CIconicDlg() {
  // Destroyed here while the object is still a CIconicDlg; by the time the base destructor runs,
  // on_destroy could no longer reach this class's override.
  if (created()) destroy();
}

// Null for an id it does not know. OnIdleUpdate uses the result unchecked, which holds only while
// its ids stay in kJobButtons.
ui::Button* CIconicDlg::button(int id) {
  for (std::size_t i = 0; i < std::size(kJobButtons); ++i) {
    if (kJobButtons[i].id == id) return &job_buttons_[i];
  }
  if (id == kIdLiveSourceButton) return &live_source_button_;
  if (id == kIdLiveSourceSettings) return &live_source_settings_;
  if (id == kIdCameraButton) return &camera_button_;
  if (id >= kIdHeadMode1 && id < kIdHeadMode1 + 4) return &head_buttons_[static_cast<std::size_t>(id - kIdHeadMode1)];
  return nullptr;
}

// du carries x, y, width and height in its four fields. The anchors are factors of 0 or 1 that
// relayout multiplies by the window's growth, for the top-left and the bottom-right corner
// separately.
void CIconicDlg::place(ui::Window& control, int id, const ui::Rect& du, int tl_x, int tl_y, int br_x, int br_y,
                       const std::string& text) {
  const ui::Rect r = ui::dialog_units(font_, du.left, du.top, du.right, du.bottom);
  control.create(this, r, id, text);
  control.set_font(font_);
  // Keeps the pixel rectangle of the template, not the current one, and a bare pointer, so the
  // control must live as long as placed_ is used.
  placed_.push_back({&control, r, tl_x, tl_y, br_x, br_y});
}

bool CIconicDlg::Create(ui::Window* parent, const ui::Rect& rect) {
  // The font comes first because every conversion from dialog units below depends on it.
  font_ = ui::font_from_points("MS Sans Serif", 8, 400);
  jobs_.redraw = [this](int) { move_list_.invalidate(); };
  if (!create(parent, rect, 0, "Iconic Window")) return false;
  // The template's size in pixels is the zero point from which relayout measures growth.
  const ui::Rect whole = ui::dialog_units(font_, 0, 0, kTemplateWidth, kTemplateHeight);
  template_size_ = {whole.width(), whole.height()};

  // The template, with each control's anchors (top-left, bottom-right).
  place(frame_, kIdFrame, {3, 0, 584, 419}, 0, 0, 1, 1);
  place(move_list_, kIdMoveList, {13, 14, 345, 311}, 0, 0, 1, 1);
  place(captions_[0], kIdHeadModesCaption, {365, 5, 215, 8}, 1, 0, 1, 0, "Head Modes: Program, Play, Record, Live");
  place(camera_label_, kIdCameraLabel, {381, 136, 185, 8}, 1, 0, 1, 0, "[camera]");
  place(camera_button_, kIdCameraButton, {480, 195, 25, 9}, 1, 0, 1, 0);
  place(captions_[1], kIdMovesCaption, {10, 5, 345, 8}, 0, 0, 0, 0, "Moves:");
  place(separators_[1], kIdSeparator2, {365, 251, 215, 8}, 1, 0, 1, 0);
  for (std::size_t i = 0; i < std::size(kJobButtons); ++i) {
    const JobButton& b = kJobButtons[i];
    // WAY POINT and SCALE sit under the timeline and follow the bottom left; the other job buttons
    // follow the top right.
    const bool bottom = b.id == kIdWayPoint || b.id == kIdScale;
    place(job_buttons_[i], b.id, {b.x, b.y, b.w, b.h}, bottom ? 0 : 1, bottom ? 1 : 0, bottom ? 0 : 1,
          bottom ? 1 : 0, b.text);
    job_buttons_[i].set_tool_tip(b.tip);
  }
  place(separators_[2], kIdSeparator3, {10, 332, 570, 8}, 0, 1, 1, 1);
  place(timeline_, kIdTimeline, {10, 340, 570, 35}, 0, 1, 1, 1);
  place(status_, kIdStatus, {100, 380, 155, 35}, 0, 1, 1, 1, "[system status]");
  place(separators_[0], kIdSeparator1, {365, 65, 215, 8}, 1, 0, 1, 0);
  place(captions_[2], kIdLiveSourceCaption, {365, 73, 155, 8}, 1, 0, 1, 0, "Live Video Source:");
  place(live_source_label_, kIdLiveSourceLabel, {365, 81, 155, 21}, 1, 0, 1, 0, "[live source]");
  place(live_source_settings_, kIdLiveSourceSettings, {555, 81, 25, 21}, 1, 0, 1, 0, "Set");
  place(live_picture_, kIdLivePicture, {365, 104, 215, 149}, 1, 0, 1, 0);
  place(live_source_button_, kIdLiveSourceButton, {525, 81, 25, 21}, 1, 0, 1, 0, "...");
  for (int h = 0; h < 4; ++h) {
    const auto i = static_cast<std::size_t>(h);
    place(head_buttons_[i], kIdHeadMode1 + h, {365 + 57 * h, 35, 44, 21}, 1, 0, 1, 0, "PROGRAM");
    head_buttons_[i].set_tool_tip("Toggle the head axes into different control modes");
    place(head_captions_[i], kIdHead1Caption + h, {374 + 56 * h, 24, 24, 8}, 1, 0, 1, 0,
          "Head " + std::to_string(h + 1));
  }
  // The transport strip is the icon tiles' own control.
  const ui::Rect transport_du = ui::dialog_units(font_, 260, 380, 320, 35);
  // The strip bypasses place() because transport_du, despite its name, is already in pixels.
  // Without a maker an empty window takes its place, so the layout still has something to move.
  if (iconic_window_services().make_transport) {
    transport_ = iconic_window_services().make_transport(*this, transport_du, *this);
  } else {
    seam::not_built("IconicWindowServices::make_transport");
    transport_ = std::make_unique<ui::Window>();
    transport_->create(this, transport_du, kIdTransport);
  }
  // A maker may return null; such a strip is left out of the layout and of the showing below.
  if (transport_) placed_.push_back({transport_.get(), transport_du, 1, 1, 1, 1});

  live_source_button_.set_tool_tip("Select the current live source");
  live_source_settings_.set_tool_tip("Adjust the settings for the current live source");
  camera_label_.set_font(ui::font_from_points("Arial", 12, 400));
  camera_label_.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  live_source_label_.set_font(ui::font_from_points("Arial", 12, 400));
  live_source_label_.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  status_.set_font(ui::font_from_points("Arial", 20, 400));
  status_.set_alignment(ui::kAlignCentre | ui::kAlignVCentre);
  for (auto& h : head_captions_) h.set_alignment(ui::kAlignCentre | ui::kSingleLine);
  frame_.set_background(ui::rgb(212, 208, 200));
  for (auto& s : separators_) s.set_background(ui::rgb(128, 128, 160));

  // Cameras and live sources.
  camera_names_ = {"Camera #1", "Camera #2", "Camera #3", "Camera #4", "Camera #5"};
  OnSelectCamera(kFirstCameraItem);
  capture_.SetOwnerWindow(&live_picture_);
  const int sources = capture_.EnumerateSources();
  // A negative count is a failure and leaves the name list empty, so the label keeps its
  // placeholder text. Zero sources adds one line of explanation, which the selection below then
  // shows as the label.
  if (sources < 0) {
    ui::message_box(this, "Failed to discover video capture devices.", "Tavix", ui::BoxButtons::Ok,
                    ui::BoxIcon::None);
  } else if (sources == 0) {
    live_source_names_.push_back("(No video capture devices found)");
  } else {
    for (int i = 0; i < sources; ++i) live_source_names_.push_back(capture_.GetSource(i)->GetName());
  }
  OnSelectLiveSource(kFirstLiveSourceItem);
  live_picture_.SetCaptureSource(&capture_);
  live_picture_.track_mouse(true);
  // The still dragged out of the live picture shows at icon size.
  live_picture_.SetImageCallback([this](int& w, int& h, int& stride, std::unique_ptr<std::uint8_t[]>& pixels) {
    OnFrameForDrag(w, h, stride, pixels);
  });
  // Pictures dropped on a tile holding a job become its icon.
  drop_target_ = std::make_unique<ui::ImageDropTarget>(
      move_list_, [this](ui::Point p) { return jobs_.holds_job(move_list_.hit(p)); },
      [this](ui::Point p, const ui::Image& image) {
        // Looks up the tile again at the drop point, since the acceptance test was a separate call
        // and gives no slot to reuse.
        const int slot = move_list_.hit(p);
        if (jobs_.holds_job(slot)) (void)store_icon(jobs_, slot, image);
      });

  timeline_.SetKeyFrameFormat("WayPoint at %s");
  timeline_.SetTimecodeDisplay(true);

  // The camera label and button are created and laid out like the rest but stay hidden; the loop
  // below skips them.
  camera_label_.hide();
  camera_button_.hide();
  for (const Placed& p : placed_) {
    if (p.control != &camera_label_ && p.control != &camera_button_) p.control->show();
  }
  // Started last, so no idle or video pass meets a half-built window, not even while the failure
  // box above is open.
  set_timer(kIdleTimer, kIdlePeriodMs);
  set_timer(kVideoTimer, kVideoPeriodMs);
  return true;
}

void CIconicDlg::OnFrameForDrag(int& width, int& height, int& stride, std::unique_ptr<std::uint8_t[]>& pixels) {
  const IconicGeometry& g = jobs_.geometry();
  // Fits the frame to the icon size of the current geometry. The four arguments are both input and
  // output.
  const ui::Size t = thumbnail_size(width, height, g.icon_width, g.icon_height);
  const ui::Image frame = ui::image_from_bgr24(width, height, stride, pixels.get());
  const ui::Image thumb = ui::thumbnail_image(frame, t.width, t.height);
  // Each early return leaves all the arguments as they came, so the caller drags the full frame.
  if (thumb.empty()) return;
  // Rows are padded to a multiple of 4 bytes: a width of 50 needs 150 bytes, and (150 + 3) / 4 * 4
  // gives 152.
  const int s = (t.width * 3 + 3) / 4 * 4;
  std::unique_ptr<std::uint8_t[]> out(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(s) * static_cast<std::size_t>(t.height)]);
  if (!out) return;
  for (int y = 0; y < t.height; ++y) {
    std::uint8_t* row = out.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(s);
    for (int x = 0; x < t.width; ++x) {
      const ui::Colour c = thumb.pixel(x, y);
      // Stored as blue, green, red, the order image_from_bgr24 reads back in start_drag.
      row[3 * x] = static_cast<std::uint8_t>(ui::blue_of(c));
      row[3 * x + 1] = static_cast<std::uint8_t>(ui::green_of(c));
      row[3 * x + 2] = static_cast<std::uint8_t>(ui::red_of(c));
    }
  }
  // Sizes, stride and buffer change together and only after the copy has succeeded; a mix of old
  // and new would make the caller read past the buffer.
  width = t.width;
  height = t.height;
  stride = s;
  pixels = std::move(out);
}

// Starts from the template rectangles each time, so repeated resizing adds up no error. If the
// window is 100 wider than the template, anchors 0 and 1 stretch a control by 100, and 1 and 1
// shift it by 100.
void CIconicDlg::relayout() {
  const ui::Size s = client_size();
  const int dx = s.width - template_size_.width;
  const int dy = s.height - template_size_.height;
  for (const Placed& p : placed_) {
    ui::Rect r = p.rect;
    r.left += dx * p.tl_x;
    r.top += dy * p.tl_y;
    r.right += dx * p.br_x;
    r.bottom += dy * p.br_y;
    // In a window smaller than the template a stretched control may shrink past nothing; it then
    // gets zero size instead of crossed edges.
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    p.control->move(r);
  }
  (void)capture_.InitVideoWindow();
}

void CIconicDlg::on_size(int, int) {
  // Size events can come from create() itself, before template_size_ is set and any control is
  // placed.
  if (!placed_.empty()) relayout();
}

void CIconicDlg::UpdateMoveList() {
  // The selection is kept by index, not by job, and dropped if the rebuilt list is shorter. The
  // rebuild has to come first because select checks against the new count.
  const int keep = move_list_.GetSelectedIndex();
  const ui::Size s = move_list_.client_size();
  jobs_.rebuild(s.width, s.height);
  move_list_.select(keep < jobs_.count() ? keep : -1);
  move_list_.invalidate();
}

void CIconicDlg::UpdateTimeline() {
  const TimelineModel m = update_timeline();
  // The key frames are rebuilt from scratch at each call, so the old ones must go first or they
  // would pile up with every idle pass.
  timeline_.RemoveAllKeyFrames();
  for (int k : m.key_frames) timeline_.AddKeyFrame(k, false);
  timeline_.SetRange(m.range_low, m.range_high);
  timeline_.SetFramesPerSecond(m.frame_rate);
}

// Polls everything the window shows, so changes made elsewhere appear at the next pass without a
// notification. Jobs cannot be loaded or saved while the status is 1, but the other buttons depend
// on the selection only.
void CIconicDlg::OnIdleUpdate() {
  const int sel = selected();
  const bool holds = jobs_.holds_job(sel);
  const bool running = runcontrol::job_i(runcontrol::jobf::kStatus) == 1;
  button(kIdLoad)->enable(holds && !running);
  button(kIdSave)->enable(!running);
  button(kIdDelete)->enable(holds);
  button(kIdTitle)->enable(holds);
  button(kIdCaptureIcon)->enable(holds);
  // The slot is looked up only when it holds a job, since sel is -1 without a selection.
  button(kIdClearIcon)->enable(holds && jobs_.slot(sel)->has_picture());
  const char* name = shell::run_status_name(link::run_state_vars().last_run_state);
  const std::string text = name != nullptr ? name : "";
  // Set only on a change, to spare a repaint at each pass.
  if (status_.text() != text) status_.set_text(text);
  UpdateTimeline();
  // The cast drops the fraction: frame 10.9 puts the marker at 10.
  timeline_.SetPos(static_cast<int>(runcontrol::job_f(runcontrol::jobf::kCurrentFrame)));
  // The wanted state goes out at every pass, not just on a button press, so this call also serves
  // as the dialogs' own refresh.
  seam::run(iconic_window_services().waypoint_dialog, "IconicWindowServices::waypoint_dialog", waypoint_shown_);
  seam::run(iconic_window_services().scale_dialog, "IconicWindowServices::scale_dialog", scale_shown_,
            timeline_.maximum(), timeline_.GetFramesPerSecond());
}

// A dialog that closes itself has to report it here; otherwise its flag stays true, the next idle
// pass asks for it again and the next button press would only clear the flag.
void CIconicDlg::DialogClosed(int id) {
  if (id == kIdWayPoint) waypoint_shown_ = false;
  if (id == kIdScale) scale_shown_ = false;
}

void CIconicDlg::let_go_of_browse() {
  if (transport_held_ == 0) return;
  const int b = transport_held_;
  // Cleared before the release is sent, so a nested call finds nothing held and sends no second
  // one.
  transport_held_ = 0;
  log_info("Iconic Window: browse let go (window hidden or focus lost)\n");
  transport_release(b);
}

void CIconicDlg::check_stream() {
  const std::string why = capture_.stream_failure();
  if (why.empty() || stream_failure_shown_) return;
  // Set before the box opens: the video timer can fire while it is up and would otherwise stack
  // another box at each tick. Selecting a source clears it.
  stream_failure_shown_ = true;
  log_error("The live video stopped: %s\n", why.c_str());
  ui::message_box(this, "The live video stopped: " + why + ".", "Tavix", ui::BoxButtons::Ok, ui::BoxIcon::Warning);
}

void CIconicDlg::on_timer(int timer_id) {
  if (timer_id == kVideoTimer) {
    (void)live_picture_.refresh();
    check_stream();
    return;
  }
  if (timer_id != kIdleTimer) return;
  // Whatever holds a browse lets go when the window is no longer seen or the
  // program is no longer in front.
  if (transport_held_ != 0 && (!shown_on_screen(this) || ui::Window::active_window() == nullptr)) {
    let_go_of_browse();
  }
  OnIdleUpdate();
}

std::intptr_t CIconicDlg::on_message(int msg, std::intptr_t, std::intptr_t lparam) {
  const int b = static_cast<int>(lparam);
  if (msg == kMsgTransportPress) {
    // Only codes 2 and 7 are remembered as held, so only they are let go when the window is
    // hidden, loses focus or is destroyed.
    if (b == 2 || b == 7) transport_held_ = b;
    transport_press(b);
    return 0;
  }
  if (msg == kMsgTransportRelease) {
    if (b == transport_held_) transport_held_ = 0;
    transport_release(b);
    return 0;
  }
  return 0;
}

void CIconicDlg::on_command(int id) {
  handle_command(id);
  // handle_command can wait inside the title dialog while iconic_close_window runs. That call then
  // only hides the window and sets this flag, leaving the clean-up to this point.
  if (close_pending_) {
    // Closed while this command waited: the window goes now that it is done.
    close_pending_ = false;
    jobs_.clear();
    (void)ui::Window::adopt_self(std::unique_ptr<ui::Window>(this));
    // The shared pointer was given up at the close, so ownership has passed to ui::Window just
    // above instead of being deleted inside its own method. Touch no member after this.
    destroy();
  }
}

void CIconicDlg::handle_command(int id) {
  const int sel = selected();
  const IconicWindowServices& sv = iconic_window_services();
  // Cases that break may have changed a tile and reach the repaint at the end; those that return
  // do not touch the list.
  switch (id) {
    case kIdCameraButton: OnCameraMenu(); return;
    case kIdLiveSourceButton: OnLiveSourceMenu(); return;
    case kIdLiveSourceSettings:
      if (capture_.GetCurrentSource() != nullptr) (void)capture_.GetCurrentSource()->ShowPropertyPages(this);
      return;
    case kIdLoad: (void)jobs_.read_job(sel); break;
    case kIdSave: (void)jobs_.store_job(sel); break;
    case kIdDelete: (void)jobs_.delete_job(sel); break;
    case kIdDeleteAll: (void)jobs_.delete_all_jobs(); break;
    case kIdTitle: (void)jobs_.edit_title(sel); break;
    case kIdClearIcon: (void)jobs_.clear_icon(sel); break;
    case kIdCaptureIcon:
      // The seam is asked only for a slot with a job, and false stands in as the answer when none
      // is installed.
      if (jobs_.holds_job(sel)) (void)seam::ask(sv.capture_icon, "IconicWindowServices::capture_icon", false, sel);
      break;
    case kIdWayPoint:
      // The same button opens and closes the dialog: the flag flips and the seam is told the new
      // state at once, without waiting for the idle pass.
      waypoint_shown_ = !waypoint_shown_;
      seam::run(sv.waypoint_dialog, "IconicWindowServices::waypoint_dialog", waypoint_shown_);
      break;
    case kIdScale:
      scale_shown_ = !scale_shown_;
      seam::run(sv.scale_dialog, "IconicWindowServices::scale_dialog", scale_shown_, timeline_.maximum(),
                timeline_.GetFramesPerSecond());
      break;
    default:
      if (id >= kIdHeadMode1 && id < kIdHeadMode1 + 10) {
        // Passes the head as an index from 0, so kIdHeadMode1 + 2 arrives as 2.
        seam::run(sv.toggle_head_mode, "IconicWindowServices::toggle_head_mode", id - kIdHeadMode1);
      } else if (id >= kFirstCameraItem && id <= kFirstCameraItem + 50) {
        OnSelectCamera(id);
      } else if (id >= kFirstLiveSourceItem && id <= kFirstLiveSourceItem + 50) {
        OnSelectLiveSource(id);
      }
      return;
  }
  move_list_.invalidate();
}

void CIconicDlg::OnSelectCamera(int id) {
  const int i = id - kFirstCameraItem;
  // An id outside the list leaves the label unchanged.
  if (i >= 0 && i < static_cast<int>(camera_names_.size())) camera_label_.set_text(camera_names_[static_cast<size_t>(i)]);
}

void CIconicDlg::OnSelectLiveSource(int id) {
  const int i = id - kFirstLiveSourceItem;
  if (i >= 0 && i < static_cast<int>(live_source_names_.size())) {
    live_source_label_.set_text(live_source_names_[static_cast<size_t>(i)]);
  }
  // A new choice lets check_stream report a failure again.
  stream_failure_shown_ = false;
  (void)capture_.SelectSource(i);
  const video::GWdmVideoSource_c* s = capture_.GetCurrentSource();
  // There may be no current source, for instance when the list holds only the explanatory line, so
  // null is tested before the pages are counted.
  live_source_settings_.enable(s != nullptr && s->GetPropertyPageCount() > 0);
  live_picture_.invalidate();
}

namespace {

// Item i carries the command first + i, which the selecting methods turn back into an index. The
// callers take 0 as nothing chosen, so first must be above 0.
int popup_under(ui::Window& owner, const ui::Window& label, int first, const std::vector<std::string>& names) {
  std::vector<ui::MenuItem> items;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ui::MenuItem m;
    m.command = first + static_cast<int>(i);
    m.text = names[i];
    items.push_back(m);
  }
  const ui::Rect r = label.rect();
  // The label's rectangle is relative to its parent, so owner must be that parent for the menu to
  // open under it.
  const ui::Point at = owner.to_screen({r.left, r.bottom});
  return ui::track_popup_menu(&owner, at, "", items, widgets::menu_mouse_watch());
}

}  // namespace

void CIconicDlg::OnCameraMenu() {
  const int cmd = popup_under(*this, camera_label_, kFirstCameraItem, camera_names_);
  if (cmd != 0) OnSelectCamera(cmd);
}

void CIconicDlg::OnLiveSourceMenu() {
  const int cmd = popup_under(*this, live_source_label_, kFirstLiveSourceItem, live_source_names_);
  if (cmd != 0) OnSelectLiveSource(cmd);
}

void CIconicDlg::on_destroy() {
  // The timers stop first so that no pass runs on a window being taken down. A held browse is then
  // released, as no button will be left to do it, and the video source is detached last.
  kill_timer(kIdleTimer);
  kill_timer(kVideoTimer);
  let_go_of_browse();
  if (capture_.attached()) (void)capture_.SelectSource(-1);
}

// ---- entry points ----

CIconicDlg* iconic_window() { return the_window(); }

void iconic_open_window(ui::Window& parent, int width, int height, bool resize_only) {
  // With resize_only and no window nothing happens at all; with a window already open, a call only
  // resizes it.
  if (!resize_only && the_window() == nullptr) {
    auto* w = new CIconicDlg();
    // Set before Create so that iconic_window() already answers while the controls are being made;
    // a failure takes it back.
    the_window() = w;
    if (!w->Create(&parent, {0, 0, width, height})) {
      log_error("The Iconic Window could not be created\n");
      delete w;
      the_window() = nullptr;
      return;
    }
    w->show();
  }
  if (CIconicDlg* w = the_window()) {
    w->move({0, 0, width, height});
    // Laid out explicitly, so the controls are right even if the move keeps the size and brings no
    // size event.
    w->relayout();
    w->invalidate();
  }
}

void iconic_close_window() {
  CIconicDlg* w = the_window();
  if (w == nullptr) return;
  // The dialogs go first, while the window they belong to still exists and iconic_window() still
  // returns it.
  seam::run(iconic_window_services().waypoint_dialog, "IconicWindowServices::waypoint_dialog", false);
  seam::run(iconic_window_services().scale_dialog, "IconicWindowServices::scale_dialog", false, 0, 0);
  // Cleared before either way out: a second close does nothing, and a new window can be opened
  // while the old one waits hidden for its command.
  the_window() = nullptr;
  if (CIconicTitleDlg* t = iconic_title_dialog()) {
    // A command of the window waits for the title: it must not lose the
    // window under it. The dialog answers Cancel; the window goes when the
    // command is done.
    t->Cancel();
    // The waiting command resumes only after this function has returned, so on_command finds the
    // flag set.
    w->close_pending_ = true;
    w->hide();
    return;
  }
  w->jobs().clear();
  // The destructor destroys the window, and on_destroy then stops the timers and the video.
  delete w;
}

void iconic_refresh_for_move() {
  CIconicDlg* w = the_window();
  // Without a window the head modes are not refreshed either.
  if (w == nullptr) return;
  w->UpdateMoveList();
  w->UpdateTimeline();
  seam::run(iconic_services().refresh_head_modes, "IconicServices::refresh_head_modes");
}

void iconic_save_settings() {
  // Writes only while the window is open, so settings have to be saved before iconic_close_window.
  if (CIconicDlg* w = the_window()) w->SaveIconicSettings();
}

}  // namespace tavix::iconic
