#pragma once
// The sound that plays with the move: a WAV file held in memory, its header
// read and checked against the file, and an offset copy that starts where a
// part run starts. The run preparation reloads and offsets it before a run,
// the run monitor starts it at the shoot and keeps it in step with the move
// on every poll, and the end of the run and the operator's stop end it.
// The "Play Sound with Move" dialog edits the job's sound settings.
//
// Window thread only; the sound device plays on a thread of its own that
// holds its own share of the bytes it plays.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/devices/sound_out.h"

namespace tavix::widgets {
class CDialogWindow;
}

namespace tavix::runcontrol {

inline constexpr std::size_t kSoundPathMax = 260;
inline constexpr std::uint16_t kWavPcm = 1, kWavALaw = 6, kWavMuLaw = 7, kWavExtensible = 0xFFFE;

// What a WAV file's header says, each size checked against the file.
struct WavInfo {
  std::uint32_t riff_size = 0;
  std::uint16_t format_tag = 0;  // the sub-format's for an extensible header
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint32_t byte_rate = 0;
  std::uint16_t block_align = 0;
  std::uint16_t bits = 0;
  std::size_t data_offset = 0;  // first byte of the samples in the file
  std::uint32_t data_size = 0;
  bool pcm() const { return format_tag == kWavPcm; }
};

struct WavRead {
  bool wave = false;  // a RIFF "WAVE" file at all
  bool ok = false;    // header and sizes hold: `info` is good
  std::string error;  // why not, with the byte offset
  WavInfo info;
};
WavRead read_wav_header(std::span<const std::uint8_t> file);

using SoundBytes = devices::SoundBytes;

// The one sound of the program.
struct MoveSound {
  std::string path = "Timecode.wav";
  SoundBytes data;  // the whole file
  bool loaded = false;
  bool valid = false;  // uncompressed samples: can be offset (part runs)
  WavInfo info;
  float offset = 0.0f;  // seconds cut from the front by the last offset_sound
  SoundBytes image;     // the offset copy, a complete WAV image
  std::size_t file_size = 0;
  // The run: armed by the run preparation's offset, started once at the shoot.
  bool armed = false;
  bool started = false;
};
MoveSound& move_sound();
// Stops and unloads the sound, puts back the default name and the ALSA
// device "default" (tests run between them).
void reset_move_sound();
// The sound device's ALSA name (tests choose a null or a server's device).
void set_sound_device(const std::string& name);
devices::SoundOut& sound_out();

bool sound_load(const std::string& name);
bool sound_reload();
bool offset_sound(float seconds);
// Plays the offset image (or the file when there is no offset) from its start.
void sound_play();
void stop_sound();
void sound_unload();
// The file information window's text ("Wave file did not read in" when
// nothing is loaded) and the window itself.
std::string sound_info_text();
void sound_info();

// The run. The preparation: reload (true when loaded) and offset to the
// run's first frame, which arms the sound for the run.
bool load_sound_for_run();
void set_sound_start(float seconds);
// Each poll while the move shoots: `file_seconds` is where in the file the
// move is now. The first call of a run starts the sound there; later calls
// move the playing on when what the listener hears is more than
// `tolerance_seconds` away. False when it cannot play (logged once).
bool sound_in_step(float file_seconds, float tolerance_seconds);
// The sample frame of the file the listener hears (-1 when silent).
std::int64_t sound_heard_file_frame();

// "Play Sound with Move".
void show_sound_dialog();
widgets::CDialogWindow* sound_dialog();
void browse_sound_file(int flag);
// The dialog's working copies of the job's settings.
struct SoundDialogState {
  int sound_on = 0;
  int sound_offset = 0;
  char path[kSoundPathMax + 1] = {};
};
SoundDialogState& sound_dialog_state();

}  // namespace tavix::runcontrol
