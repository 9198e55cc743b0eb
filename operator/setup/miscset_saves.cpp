/*
 * Holds the one working copy of the overlay settings that callers edit by reference, and on save
 * copies it into the shared settings before writing the file. The timecode save has no working
 * copy and writes the current settings. A failed write shows an error window and returns false.
 */
#include "operator/setup/miscset_saves.h"

#include "operator/shell/messages.h"
#include "operator/storage/text_config.h"

namespace tavix::setup {

namespace {
// Nothing here fills this from the stored settings; a save before a caller has done so copies its
// initial values over them.
storage::FrameoutSettings g_work;

bool report(bool written, const char* file) {
  if (!written) shell::error_box("Could not write %s in the configuration folder\n", file);
  return written;
}
}  // namespace

storage::FrameoutSettings& frame_overlay_work() { return g_work; }

bool save_frame_overlay_settings() {
  storage::FrameoutSettings& s = storage::frameout_settings();
  s.overlay_on = g_work.overlay_on;
  s.vertical_position = g_work.vertical_position;
  s.horizontal_position = g_work.horizontal_position;
  s.text_colour = g_work.text_colour;
  s.background_colour = g_work.background_colour;
  s.background_transparency = g_work.background_transparency;
  s.font_size = g_work.font_size;
  s.blink = g_work.blink;
  s.show_time = g_work.show_time;
  s.show_date = g_work.show_date;
  s.invert_display = g_work.invert_display;
  return report(storage::write_frameout_ini(), "Frameout.ini");
}

bool save_timecode_settings() { return report(storage::write_timecoder_ini(), "Timecoder.ini"); }

}  // namespace tavix::setup
