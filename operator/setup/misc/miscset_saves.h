#pragma once
// The Save of the frame-overlay pages and of the timecode page: the
// overlay pages' working copy into the program's overlay settings, then
// "Frameout.ini"; the timecode settings into "Timecoder.ini".
//
// Window thread only.

#include "operator/storage/config_keys.h"

namespace tavix::setup {

// Copies the overlay pages' working copy into the overlay settings field by
// field (they keep it even when the file cannot be written) and writes
// "Frameout.ini". False, with an error window naming the file, when it
// could not be written.
bool save_frame_overlay_settings(const storage::FrameoutSettings& work);
// Writes "Timecoder.ini" from the timecode settings; false as above.
bool save_timecode_settings();

}  // namespace tavix::setup
