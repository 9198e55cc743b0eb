// Renders the rig's move frame by frame into an off-screen buffer and writes the pictures to an
// AVI movie. The settings dialog edits one shared settings object; its Capture button works out
// the frame count, closes the dialog, asks for the codec and hands the frames to the writer. For
// each picture the capture sets the view's frame and the editor's current frame, draws through the
// view's scene hook and reads the pixels back. A GL context must be current while frames are
// captured. The define stands before the GL headers so that they declare the framebuffer
// functions.
#define GL_GLEXT_PROTOTYPES 1
#include "operator/rigview/rig_capture.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/log.h"
#include "operator/editing/editor_state.h"
#include "operator/link/run_state_vars.h"
#include "operator/rigview/draw_rig_window.h"
#include "operator/rigview/rig_playback.h"
#include "operator/rigview/rig_scene.h"
#include "operator/rigview/rig_view_services.h"
#include "operator/shell/messages.h"
#include "operator/shell/progress_windows.h"
#include "operator/shell/startup.h"
#include "operator/storage/paths.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/dialog_window.h"
#include "operator/widgets/numeric_edit.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"

namespace tavix::rigview {

namespace {

// The dialog's fields are bound to addresses inside this object, so it has to stay in place while
// the dialog is open.
AviSettings g_avi;
widgets::CDialogWindow* g_dialog = nullptr;
// A row is 24 high and the next starts 26 further down, which leaves 2 pixels between them.
constexpr int kRow = 24, kPitch = 26, kGap = 6;
constexpr int kBrowse = 11200;

// Cancel, or closing the box, returns false and leaves codec untouched.
bool ask_codec(devices::AviCodec& codec) {
  switch (ui::message_box(nullptr,
                          "Compress the movie as Motion JPEG?\n\nYes: Motion JPEG (smaller)\nNo: uncompressed",
                          "AVI Compression", ui::BoxButtons::YesNoCancel, ui::BoxIcon::Question)) {
    case ui::BoxAnswer::Yes: codec = devices::AviCodec::MotionJpeg; return true;
    case ui::BoxAnswer::No: codec = devices::AviCodec::Uncompressed; return true;
    default: return false;
  }
}

// A framebuffer of the movie's size with depth, bound for its life; the
// viewport, aspect and drawing state put back after.
class CaptureTarget {
 public:
  CaptureTarget(int width, int height) {
    // The viewport, packing and aspect are saved before anything is changed, so the destructor can
    // put them back even when the buffer turns out incomplete.
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack_);
    aspect_ = view_aspect();
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(2, rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    // Binding to GL_FRAMEBUFFER sets both the draw and the read target, so glReadPixels later
    // reads what was drawn here.
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
    ok_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  ~CaptureTarget() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(2, rb_);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glPixelStorei(GL_PACK_ALIGNMENT, pack_);
    view_aspect() = aspect_;
  }
  // A copy would delete the same GL objects a second time.
  CaptureTarget(const CaptureTarget&) = delete;
  CaptureTarget& operator=(const CaptureTarget&) = delete;
  bool ok() const { return ok_; }

 private:
  GLuint fbo_ = 0;
  GLuint rb_[2] = {0, 0};
  GLint viewport_[4] = {0, 0, 0, 0};
  GLint pack_ = 4;
  float aspect_ = 1;
  bool ok_ = false;
};

// The paint's state for one frame at the movie's size.
void frame_state(int width, int height) {
  // Set again for each picture, so that nothing the scene drawing leaves behind carries over into
  // the next one.
  glClearColor(1, 1, 1, 0);
  glClearDepth(1);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  // Equal depth passes, so a later surface at the same depth draws over an earlier one.
  glDepthFunc(GL_LEQUAL);
  glViewport(0, 0, width, height);
  // The aspect is shared with the view on screen, which is why CaptureTarget saves and restores
  // it. The height must not be 0.
  view_aspect() = static_cast<float>(width) / static_cast<float>(height);
}

// Holds the controls and the descriptors of the number fields together. The fields are given
// pointers to the descriptors, so both live as long as the dialog.
struct AviDialog : widgets::CDialogWindow {
  std::array<ui::Button, 4> buttons;
  std::array<ui::Label, 5> lines;
  ui::Button browse;
  widgets::CTextEdit file;
  widgets::NumericDesc width_desc, height_desc, fps_desc;
  widgets::CNumericEdit width, height, fps;

 protected:
  void on_command(int id) override {
    if (id == kBrowse) {
      // From the CGI folder, which then follows the movie's folder.
      std::string& folder = shell::startup_state().folders.data;
      const std::string from = (std::filesystem::path(folder.empty() ? storage::home_folder() : folder) / "*.avi").string();
      const std::optional<std::string> path =
          ui::save_file_dialog(this, "AVI File", from, "AVI Files (*.avi);;All Files (*)");
      if (!path || path->empty()) return;
      std::snprintf(g_avi.avi_file_name.data(), g_avi.avi_file_name.size(), "%s", path->c_str());
      // The text is read back from the settings, so the box shows the name as stored, cut if it
      // was too long for the array.
      file.set_text(g_avi.avi_file_name.data());
      const std::string dir = std::filesystem::path(*path).parent_path().string();
      // A bare file name has no parent folder, and the shared folder is then kept.
      if (!dir.empty()) folder = dir;
      return;
    }
    widgets::CDialogWindow::on_command(id);
  }
};

}  // namespace

AviSettings::AviSettings() { std::snprintf(avi_file_name.data(), avi_file_name.size(), "%s", "TavixRig.avi"); }
AviSettings& avi_settings() { return g_avi; }
// Assigns into the same object, so addresses bound to its fields stay valid.
void reset_avi_settings() { g_avi = AviSettings{}; }
widgets::CDialogWindow* avi_settings_dialog() { return g_dialog; }

AviCodecChooser& avi_codec_chooser() {
  // Returned by reference, so a caller can put another chooser in place of the message box.
  static AviCodecChooser chooser = ask_codec;
  return chooser;
}

int avi_frame_count(float run_start, float run_end, float frame_rate, float avi_fps) {
  // Written as a negated test so that NaN is turned away along with zero and negative rates.
  if (!(frame_rate > 0) || !(avi_fps > 0)) return 0;
  // The range is cut to whole frames first. A move from 0 to 100.9 at 25 frames a second and a 30
  // fps movie gives 100 / 25 * 30 = 120 pictures.
  const double range = std::trunc(static_cast<double>(run_end) - static_cast<double>(run_start));
  const double frames = std::trunc(range / static_cast<double>(frame_rate) * static_cast<double>(avi_fps));
  // A backward or empty move gives 0. So does a count of ten million or more, which keeps the
  // conversion to int in range.
  return frames > 0 && frames < 1e7 ? static_cast<int>(frames) : 0;
}

// Returns the number of pictures added, or -1 when no buffer could be made, which the caller must
// tell apart from 0. The picture size comes from the writer's header, so that has to be set
// beforehand.
int capture_frames(devices::AviWriter& writer, int frames, float move_start, float move_frames,
                   const std::function<bool(int frame)>& step) {
  const int w = writer.GetBitmapHeader().width, h = writer.GetBitmapHeader().height;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * 3 * static_cast<std::size_t>(h));
  int written = 0;
  {
    // Lives only in this block, so the view's framebuffer, viewport and aspect are back before the
    // function returns.
    CaptureTarget target(w, h);
    if (!target.ok()) {
      shell::error_box("AVI Generation failed %s \n, try another codec", "the movie's frame buffer could not be made");
      return -1;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int i = 0; i < frames; ++i) {
      // A fraction of the run that never reaches 1: four pictures give 0, 0.25, 0.5 and 0.75.
      rig_view_set_frame(static_cast<float>(i) / static_cast<float>(frames));
      // Rounds to the nearest film frame with halves going down, for frames from 0 up. With 120
      // pictures over 100 frames from frame 1, picture 3 is 2.5 + 1 + 0.49 = 3.99, so frame 3.
      const float frame = std::trunc(static_cast<float>(i) * move_frames / static_cast<float>(frames) + move_start + 0.49f);
      editing::editor_state().job.current_frame = frame;
      frame_state(w, h);
      if (rig_view_seams().draw_rig_scene) rig_view_seams().draw_rig_scene(w, h);
      // The rows arrive bottom first with blue leading, the order of an uncompressed bottom-up
      // bitmap.
      glReadPixels(0, 0, w, h, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
      if (writer.AddFrame(pixels.data()) < 0) {
        shell::error_box("AVI AddFrame failed %s \n, try a different codec", writer.GetLastError().c_str());
        log_error("AviGenAddFrame failed\n");
        // Only the loop ends. The pictures added so far still count, so the caller closes the
        // movie normally.
        break;
      }
      // Counted before the step is asked, so the picture on which the operator stops is included.
      ++written;
      if (!step(i)) break;
    }
  }
  return written;
}

void set_avi_size(widgets::CDialogWindow* dialog, int) {
  CDrawRig& v = rig_view_window();
  // A view not yet created has no device size, so the client size kept in the window object is
  // used.
  const ui::Size s = v.created() ? v.device_size() : ui::Size{v.client_width, v.client_height};
  g_avi.avi_width = s.width;
  g_avi.avi_height = s.height;
  // The settings are written first, so the refreshed fields pick up the new numbers.
  if (dialog != nullptr) (void)widgets::refresh_children(*dialog);
}

void capture_avi(widgets::CDialogWindow* dialog, int) {
  const editing::EditorJob& job = editing::editor_state().job;
  const int frames = avi_frame_count(job.move_start, job.move_end, job.camera_speed, g_avi.avi_fps);
  // The dialog is not touched after this. Its values live on in the shared settings, which the
  // rest reads.
  if (dialog != nullptr) dialog->destroy();
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  const std::string name(g_avi.avi_file_name.data(), strnlen(g_avi.avi_file_name.data(), g_avi.avi_file_name.size()));
  if (name.empty()) {
    shell::error_box("Bad or no name for AVI file %s\n", name.c_str());
    return;
  }
  devices::AviWriter writer;
  writer.SetRate(static_cast<int>(g_avi.avi_fps));
  writer.SetBitmapHeaderFromSize(g_avi.avi_width, g_avi.avi_height);
  writer.SetFileName(name);
  // The codec first: Cancel leaves everything as it was.
  devices::AviCodec codec = devices::AviCodec::Uncompressed;
  if (!avi_codec_chooser()(codec)) return;
  log_info("Avi file is %s\n", writer.GetFileName().c_str());
  CDrawRig& view = rig_view_window();
  // Held until the function returns, so the context stays current through the whole capture. It
  // stays empty when the view does not exist, and then no context is made current here.
  std::unique_ptr<ui::GlView::Current> current;
  if (view.created()) {
    current = std::make_unique<ui::GlView::Current>(view.make_current());
    if (!*current) {
      shell::error_box("AVI Generation failed %s \n, try another codec", "the view has no drawing context");
      return;
    }
  }
  // Started only once the name, the codec and the context are settled, so the earlier returns
  // leave no engine running.
  if (writer.InitEngine(codec) < 0) {
    shell::error_box("AVI Generation failed %s \n, try another codec", writer.GetLastError().c_str());
    return;
  }
  // Cleared here, or a stop left from an earlier run would end the movie after its first picture.
  link::run_state_vars().global_stop = false;
  // With no frames there is no progress window to open, and the matching end below is skipped on
  // the same test.
  if (frames > 0) shell::progress_start("Writing Avi file", frames);
  const int written = capture_frames(writer, frames, job.move_start, job.move_end - job.move_start, [](int i) {
    // Stop (the operator's stop, or the progress window gone) ends it.
    return shell::progress_step(i) == 1 && !link::run_state_vars().global_stop;
  });
  if (frames > 0) (void)shell::progress_end();
  if (written < 0) {
    // Nothing could be drawn: an earlier movie of that name stays as it was.
    writer.Abandon();
    rig_view_redraw();
    return;
  }
  // Reached after a stop or a failed picture too, so the movie is closed with the pictures it has.
  if (writer.ReleaseEngine() < 0) shell::error_box("AVI Generation failed %s \n, try another codec", writer.GetLastError().c_str());
  else log_info("Avi file %s written: %d frames\n", writer.GetFileName().c_str(), written);
  rig_view_redraw();
}

void show_avi_settings() {
  // One dialog at a time: a second request brings the open one to the front.
  if (g_dialog != nullptr) {
    g_dialog->show();
    g_dialog->raise();
    g_dialog->set_focus();
    return;
  }
  // A third of the screen but at least 420: a 1920 screen gives 640. The twelve pitches of height
  // make 312, and the last warning line ends at 273.
  const int w = std::max(420, ui::screen_size().width / 3);
  auto made = std::make_unique<AviDialog>();
  // The plain pointer is taken before ownership moves into OpenCentered. It is used only after
  // that call has succeeded.
  AviDialog* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "AVI Output Settings", w, 12 * kPitch, &g_dialog, 0,
                                           nullptr) == nullptr) {
    return;
  }
  rig_view_set_frame(0);
  rig_view_redraw();
  d->help_topic = "AVI";
  int top = kGap;
  widgets::create_label(d->lines[0], *d, ui::Rect{kGap, top, w - kGap, top + kRow}, "Set Up AVI output",
                        ui::kAlignCentre);
  top += kPitch;
  static constexpr std::array<widgets::ButtonSpec, 3> kButtons{{
      {"Capture", widgets::kCmdApply, "Set off the AVI generation dialog"},
      {"Help", widgets::kCmdManual, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
  }};
  // Only the first three buttons go in the row; the fourth is Set Size, placed beside the width
  // field.
  widgets::create_button_row(std::span<ui::Button>(d->buttons.data(), 3), kButtons, *d, w, 90, top);
  d->SetApplyCallback(capture_avi, 0);
  top += kPitch;
  widgets::create_label(d->lines[1], *d, ui::Rect{kGap, top, w - kGap, top + kRow}, "Avi File", ui::kAlignCentre);
  top += kPitch;
  widgets::create_button(d->browse, *d, ui::Rect{kGap, top, w / 4, top + kRow}, "Browse", kBrowse,
                         "Set the file name to be saved (.avi)");
  d->file.CreateInDialog(nullptr, ui::Rect{w / 4 + kGap, top, w - kGap, top + kRow}, *d, g_avi.avi_file_name.data(), 0,
                         static_cast<int>(g_avi.avi_file_name.size()));
  d->tool_tip().AddControlTip(d->file, "Set the file name to be saved (.avi)");
  top += kPitch;
  CDrawRig& v = rig_view_window();
  // The size limits are taken once, when the dialog opens, with 1280 by 1024 standing in when
  // there is no view.
  const ui::Size view = v.created() ? v.device_size() : ui::Size{1280, 1024};
  // Fills a descriptor for a whole number of at least 120, bound to the given setting. The pointer
  // is kept, so it must outlast the field.
  const auto whole = [](widgets::NumericDesc& desc, const char* label, int* value, float hi) {
    desc = widgets::NumericDesc{};
    std::snprintf(desc.label, sizeof desc.label, "%s", label);
    desc.number_type = widgets::kNumInteger;
    desc.digits = 4;
    desc.decimals = 0;
    desc.has_minimum = desc.has_maximum = 1;
    desc.minimum = 120;
    desc.maximum = hi;
    desc.label_alignment = 1;
    desc.value = widgets::BoundNumber(value);
  };
  // Keeps the maximum from falling below the minimum: a view 100 wide still allows 120.
  whole(d->width_desc, "AVI Width", &g_avi.avi_width, static_cast<float>(std::max(120, view.width)));
  d->width.CreateInDialog(ui::Rect{kGap, top, w * 2 / 3, top + kRow}, *d, &d->width_desc, false);
  d->tool_tip().AddControlTip(d->width, "Width of the AVI file in pixels");
  widgets::create_button(d->buttons[3], *d, ui::Rect{w * 2 / 3 + kGap, top, w - kGap, top + kRow}, "Set Size",
                         widgets::kCmdExtra1, "Set the AVI size to the current screen");
  d->SetExtra1Callback(set_avi_size, 0);
  top += kPitch;
  whole(d->height_desc, "AVI Height", &g_avi.avi_height, static_cast<float>(std::max(120, view.height)));
  d->height.CreateInDialog(ui::Rect{kGap, top, w * 2 / 3, top + kRow}, *d, &d->height_desc, false);
  d->tool_tip().AddControlTip(d->height, "Height of the AVI file in pixels");
  top += kPitch;
  d->fps_desc = widgets::NumericDesc{};
  std::snprintf(d->fps_desc.label, sizeof d->fps_desc.label, "%s", "AVI fps");
  d->fps_desc.number_type = widgets::kNumReal;
  d->fps_desc.digits = 2;
  // Three decimals let rates such as 29.970 be entered between the limits of 24 and 30.
  d->fps_desc.decimals = 3;
  d->fps_desc.has_minimum = d->fps_desc.has_maximum = 1;
  d->fps_desc.minimum = 24;
  d->fps_desc.maximum = 30;
  d->fps_desc.label_alignment = 1;
  d->fps_desc.value = widgets::BoundNumber(&g_avi.avi_fps);
  d->fps.CreateInDialog(ui::Rect{kGap, top, w * 2 / 3, top + kRow}, *d, &d->fps_desc, false);
  d->tool_tip().AddControlTip(d->fps, "Speed of the AVI file");
  top += kPitch + kPitch / 2;
  static constexpr std::array<const char*, 3> kWarning{"Failures in creating AVI files may cause application",
                                                       "to Close. Please only use this feature at a non-",
                                                       "Critical time."};
  for (std::size_t i = 0; i < 3; ++i) {
    // The first two labels are the title and the Avi File heading, so the warning takes 2 to 4.
    widgets::create_label(d->lines[2 + i], *d, ui::Rect{kGap, top, w - kGap, top + kRow}, kWarning[i],
                          ui::kAlignCentre);
    top += kRow;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

}  // namespace tavix::rigview
