/*
 * Copies a caller's overlay values into the shared overlay settings and writes them out, and
 * writes the timecode settings as they stand. Both saves pass the writer's result through one
 * helper, which shows an error window on failure and hands the result back.
 */
#include "operator/setup/misc/miscset_saves.h"

#include "operator/shell/messages.h"
#include "operator/storage/text_config.h"

namespace tavix::setup {

namespace {

bool report(bool written, const char* file) {
  if (!written) shell::error_box("Could not write %s in the configuration folder\n", file);
  return written;
}
}  // namespace

bool save_frame_overlay_settings(const storage::FrameoutSettings& work) {
  // The copy must come before the write, since the writer is given no values. A field missing from
  // this list would not be saved.
  storage::FrameoutSettings& s = storage::frameout_settings();
  s.overlay_on = work.overlay_on;
  s.vertical_position = work.vertical_position;
  s.horizontal_position = work.horizontal_position;
  s.text_colour = work.text_colour;
  s.background_colour = work.background_colour;
  s.background_transparency = work.background_transparency;
  s.font_size = work.font_size;
  s.blink = work.blink;
  s.show_time = work.show_time;
  s.show_date = work.show_date;
  s.invert_display = work.invert_display;
  return report(storage::write_frameout_ini(), "Frameout.ini");
}

bool save_timecode_settings() { return report(storage::write_timecoder_ini(), "Timecoder.ini"); }

}  // namespace tavix::setup
