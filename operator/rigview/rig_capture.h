#pragma once
// The rig view's movie: "AVI Output Settings" (the panel's "AVI") sets the
// file, the picture size and the frame rate; "Capture" asks for the
// compression (uncompressed or Motion JPEG), then steps the model through
// the move, draws each frame at the movie's size into a framebuffer of the
// view's context (the window on the screen keeps its size), reads it back
// and writes it to the movie.
//
// Window thread; the drawing needs the view's context (or, in tests and
// the bench, one made current by the caller).

#include <array>
#include <functional>

#include "platform/devices/avi_writer.h"

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::rigview {

struct AviSettings {
  std::array<char, 260> avi_file_name{};
  int avi_width = 640;
  int avi_height = 480;
  float avi_fps = 30;
  AviSettings();
};
AviSettings& avi_settings();
void reset_avi_settings();

// Frames of a movie of a run range at the camera's rate: trunc(trunc(range)
// / frame_rate x avi_fps); 0 for a rate of 0 or an empty range.
int avi_frame_count(float run_start, float run_end, float frame_rate, float avi_fps);

// The compression chooser: false for Cancel. Tests put their own in.
using AviCodecChooser = std::function<bool(devices::AviCodec& codec)>;
AviCodecChooser& avi_codec_chooser();

// One capture into `writer` (started, and released here): frames steps
// of the move, each drawn at the writer's size and written; `step` is
// called after each frame and answers false to stop. The frames written,
// or -1 (said) when no framebuffer of that size can be made.
int capture_frames(devices::AviWriter& writer, int frames, float move_start, float move_frames,
                   const std::function<bool(int frame)>& step);

void show_avi_settings();
widgets::CDialogWindow* avi_settings_dialog();
// "Set Size": the movie's size from the view's.
void set_avi_size(widgets::CDialogWindow* dialog, int value);
// "Capture": the whole capture with its messages and progress window.
void capture_avi(widgets::CDialogWindow* dialog, int value);

}  // namespace tavix::rigview
