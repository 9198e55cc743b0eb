#include "operator/runcontrol/move_sound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <new>

#include "common/log.h"

namespace tavix::runcontrol {

namespace {

constexpr std::size_t kCanonicalHeader = 44;

std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
bool id_is(std::span<const std::uint8_t> b, std::size_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}
void put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

std::string at_offset(std::size_t at, const std::string& what) {
  return what + " (at byte " + std::to_string(at) + ")";
}

MoveSound g_sound;
SoundDialogState g_dialog;
std::string g_device = "default";
bool g_play_error_logged = false;

std::unique_ptr<devices::SoundOut>& player() {
  static std::unique_ptr<devices::SoundOut> p;
  return p;
}

// The bytes playing from the file or the image, as the player wants them.
struct Playable {
  SoundBytes bytes;
  std::size_t offset = 0, size = 0;
  devices::SoundFormat format{};
};

bool playable(Playable& p, std::string& why) {
  const MoveSound& s = g_sound;
  if (!s.loaded || !s.data) {
    why = "No sound file is loaded";
    return false;
  }
  const WavRead r = read_wav_header(*s.data);
  if (!r.ok) {
    why = "The sound file cannot be played: " + (r.error.empty() ? std::string("not a wave file") : r.error);
    return false;
  }
  const WavInfo& w = r.info;
  devices::SoundFormat f;
  f.channels = w.channels;
  f.rate = static_cast<int>(w.sample_rate);
  f.bits = w.bits;
  f.frame_bytes = w.block_align;
  switch (w.format_tag) {
    case kWavPcm: f.coding = devices::SoundFormat::Coding::kPcm; break;
    case kWavALaw: f.coding = devices::SoundFormat::Coding::kALaw; break;
    case kWavMuLaw: f.coding = devices::SoundFormat::Coding::kMuLaw; break;
    default: why = "The sound file's compression (format " + std::to_string(w.format_tag) + ") cannot be played"; return false;
  }
  p.format = f;
  if (s.offset != 0.0f && s.image) {
    p.bytes = s.image;
    p.offset = kCanonicalHeader;
    p.size = s.image->size() - kCanonicalHeader;
  } else {
    p.bytes = s.data;
    p.offset = w.data_offset;
    p.size = w.data_size;
  }
  return true;
}

bool start_at(std::int64_t frame) {
  Playable p;
  std::string why;
  if (playable(p, why)) why = sound_out().play(p.bytes, p.offset, p.size, p.format, frame);
  if (why.empty()) {
    g_play_error_logged = false;
    return true;
  }
  // The run goes on without its sound; the log says why once.
  if (!g_play_error_logged) log_error("Sound: %s\n", why.c_str());
  g_play_error_logged = true;
  return false;
}

}  // namespace

WavRead read_wav_header(std::span<const std::uint8_t> b) {
  WavRead r;
  if (b.size() < 12 || !id_is(b, 0, "RIFF") || !id_is(b, 8, "WAVE")) {
    r.error = "not a RIFF WAVE file";
    return r;
  }
  r.wave = true;
  WavInfo& w = r.info;
  w.riff_size = u32(b, 4);
  if (static_cast<std::uint64_t>(w.riff_size) + 8 > b.size()) {
    r.error = at_offset(4, "the file is shorter than its RIFF size " + std::to_string(w.riff_size));
    return r;
  }
  const std::size_t end = static_cast<std::size_t>(w.riff_size) + 8;
  bool have_fmt = false, have_data = false;
  std::size_t at = 12;
  while (at + 8 <= end && !(have_fmt && have_data)) {
    const std::uint32_t size = u32(b, at + 4);
    const std::size_t body = at + 8;
    if (size > end - body) {
      r.error = at_offset(at, "a chunk of " + std::to_string(size) + " bytes runs past the end of the file");
      return r;
    }
    if (id_is(b, at, "fmt ")) {
      if (size < 16) {
        r.error = at_offset(at, "the format chunk is too short");
        return r;
      }
      w.format_tag = u16(b, body);
      w.channels = u16(b, body + 2);
      w.sample_rate = u32(b, body + 4);
      w.byte_rate = u32(b, body + 8);
      w.block_align = u16(b, body + 12);
      w.bits = u16(b, body + 14);
      if (w.format_tag == kWavExtensible) {
        if (size < 40) {
          r.error = at_offset(at, "the extensible format chunk is too short");
          return r;
        }
        w.format_tag = u16(b, body + 24);  // the sub-format's tag
      }
      have_fmt = true;
    } else if (id_is(b, at, "data")) {
      if (!have_fmt) {
        r.error = at_offset(at, "the data chunk comes before the format chunk");
        return r;
      }
      w.data_offset = body;
      w.data_size = size;
      have_data = true;
    }
    at = body + size + (size & 1u);  // chunks are padded to an even length
  }
  if (!have_fmt || !have_data) {
    r.error = at_offset(at, have_fmt ? "no data chunk" : "no format chunk");
    return r;
  }
  if (w.channels == 0 || w.sample_rate == 0 || w.block_align == 0) {
    r.error = "the format has no channels, no sample rate or no block size";
    return r;
  }
  if (w.pcm()) {
    if (w.bits == 0 || w.bits > 32 || w.block_align != w.channels * ((w.bits + 7) / 8)) {
      r.error = "the block size " + std::to_string(w.block_align) + " does not match " + std::to_string(w.channels) +
                " channels of " + std::to_string(w.bits) + " bits";
      return r;
    }
  }
  r.ok = true;
  return r;
}

MoveSound& move_sound() { return g_sound; }
SoundDialogState& sound_dialog_state() { return g_dialog; }

void set_sound_device(const std::string& name) {
  stop_sound();
  g_device = name;
  player().reset();
}

devices::SoundOut& sound_out() {
  if (!player()) player() = std::make_unique<devices::SoundOut>(g_device);
  return *player();
}

void reset_move_sound() {
  sound_unload();
  player().reset();
  g_device = "default";
  g_sound = MoveSound{};
  g_dialog = SoundDialogState{};
  g_play_error_logged = false;
}

namespace {

bool load_path() {
  MoveSound& s = g_sound;
  s.loaded = false;
  s.valid = false;
  s.file_size = 0;
  stop_sound();
  s.data.reset();
  s.image.reset();
  s.offset = 0.0f;
  s.info = WavInfo{};
  std::ifstream in(s.path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) return false;
  std::shared_ptr<std::vector<std::uint8_t>> bytes;
  try {
    bytes = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes->data()), size)) return false;
  s.data = bytes;
  s.loaded = true;
  s.file_size = bytes->size();
  const WavRead r = read_wav_header(*bytes);
  if (!r.wave) return false;  // loaded as it is, but not a wave file
  if (!r.ok) {
    log_error("Wave file %s: %s\n", s.path.c_str(), r.error.c_str());
    return false;
  }
  s.info = r.info;
  s.valid = r.info.pcm();
  return true;
}

}  // namespace

bool sound_load(const std::string& name) {
  g_sound.path = name.substr(0, kSoundPathMax);
  return load_path();
}

bool sound_reload() {
  if (g_sound.path.empty()) return false;
  return load_path();
}

bool offset_sound(float seconds) {
  MoveSound& s = g_sound;
  if (!s.valid || !s.data) {
    log_error("Wav file not valid so cannot be offset\n");
    return false;
  }
  const WavInfo& w = s.info;
  const double samples_d = std::trunc(static_cast<double>(w.sample_rate) * static_cast<double>(seconds));
  const double cut_d = samples_d * w.block_align;
  if (!std::isfinite(cut_d) || cut_d >= static_cast<double>(w.data_size)) {
    const double c = std::isfinite(cut_d) ? cut_d : 0.0;
    log_error("Wav file ends at %ld before start of move %ld  by %d- check file info\n",
              static_cast<long>(w.data_size / 1000), static_cast<long>(c / 1000),
              static_cast<int>(static_cast<double>(w.data_size) - c));
    return false;
  }
  if (seconds == 0.0f) {
    s.offset = 0.0f;
    s.image.reset();
    return true;
  }
  const double new_data = static_cast<double>(w.data_size) - cut_d;
  if (new_data + kCanonicalHeader - 8 > std::numeric_limits<std::uint32_t>::max()) {
    log_error("Memory alocation on wav file %d MB? - check file info\n", static_cast<int>(new_data / 1000000));
    return false;
  }
  const std::uint32_t data_size = static_cast<std::uint32_t>(new_data);
  std::shared_ptr<std::vector<std::uint8_t>> image;
  try {
    image = std::make_shared<std::vector<std::uint8_t>>(kCanonicalHeader + data_size);
  } catch (const std::bad_alloc&) {
    log_error("Memory alocation on wav file %d MB? - check file info\n", static_cast<int>(new_data / 1000000));
    return false;
  }
  std::uint8_t* p = image->data();
  std::memcpy(p, "RIFF", 4);
  put32(p + 4, static_cast<std::uint32_t>(kCanonicalHeader - 8 + data_size));
  std::memcpy(p + 8, "WAVEfmt ", 8);
  put32(p + 16, 16);
  put16(p + 20, kWavPcm);
  put16(p + 22, w.channels);
  put32(p + 24, w.sample_rate);
  put32(p + 28, w.byte_rate);
  put16(p + 32, w.block_align);
  put16(p + 34, w.bits);
  std::memcpy(p + 36, "data", 4);
  put32(p + 40, data_size);
  const std::uint8_t* src = s.data->data() + w.data_offset;
  std::uint8_t* dst = p + kCanonicalHeader;
  if (cut_d >= 0) {
    std::memcpy(dst, src + static_cast<std::size_t>(cut_d), data_size);
  } else {
    // A sound that starts after the move: its first frame, held.
    const std::size_t lead = static_cast<std::size_t>(-cut_d);
    const std::size_t frame = w.block_align;
    for (std::size_t i = 0; i + frame <= lead; i += frame) {
      if (w.data_size >= frame) std::memcpy(dst + i, src, frame);
    }
    std::memcpy(dst + lead, src, w.data_size);
  }
  s.offset = seconds;
  s.image = std::move(image);
  return true;
}

void sound_play() {
  if (!g_sound.loaded && !g_sound.path.empty()) (void)sound_reload();
  if (!g_sound.loaded) return;
  g_play_error_logged = false;
  (void)start_at(0);
}

void stop_sound() {
  sound_out().stop();
  g_sound.started = false;
}

void sound_unload() {
  stop_sound();
  MoveSound& s = g_sound;
  s.data.reset();
  s.image.reset();
  s.loaded = false;
  s.valid = false;
  s.offset = 0.0f;
  s.file_size = 0;
  s.armed = false;
  s.info = WavInfo{};
}

std::string sound_info_text() {
  const MoveSound& s = g_sound;
  if (!s.loaded) return "Wave file did not read in";
  const WavInfo& w = s.info;
  char line[160];
  std::string text;
  std::snprintf(line, sizeof line, "Wave File - Data is %d bits Frequency is %ld bits channels %d\n", w.bits,
                static_cast<long>(w.sample_rate), w.channels);
  text += line;
  std::snprintf(line, sizeof line, "Length is %5.2fMB - Sample rate: %4.3f (kHz)\n", w.riff_size / 1e6,
                w.sample_rate / 1000.0);
  text += line;
  // The playing time of the samples; a header with no rate has none.
  double rate = w.byte_rate != 0 ? w.byte_rate : static_cast<double>(w.sample_rate) * w.block_align;
  const double d = rate > 0 ? w.data_size / rate : 0.0;
  if (d < 60.0) {
    std::snprintf(line, sizeof line, "Duration is %5.3f seconds\n", d);
  } else {
    const unsigned whole = static_cast<unsigned>(std::lround(d));
    std::snprintf(line, sizeof line, "Duration is %u:%02u seconds\n", whole / 60, whole % 60);
  }
  text += line;
  if (!w.pcm()) text += "Wave file is compressed and can be played, but not part run";
  return text;
}

bool load_sound_for_run() {
  g_sound.armed = false;
  return sound_reload();
}

void set_sound_start(float seconds) {
  MoveSound& s = g_sound;
  if (seconds == 0.0f && s.loaded && !s.valid) {
    // A compressed sound plays whole; only a part run needs the offset copy.
    s.offset = 0.0f;
    s.image.reset();
    s.armed = true;
    return;
  }
  s.armed = offset_sound(seconds);
}

bool sound_in_step(float file_seconds, float tolerance_seconds) {
  MoveSound& s = g_sound;
  const double rate = s.info.sample_rate;
  if (rate <= 0) return false;
  const std::int64_t want = static_cast<std::int64_t>(std::floor((file_seconds - s.offset) * rate));
  if (!s.started) {
    if (!s.armed) return false;
    s.armed = false;
    s.started = true;
    return start_at(want);
  }
  devices::SoundOut& o = sound_out();
  if (!o.playing()) return false;
  const std::int64_t heard = o.heard_frame();
  if (heard >= 0 && std::llabs(heard - want) > static_cast<std::int64_t>(tolerance_seconds * rate)) o.seek(want);
  return true;
}

std::int64_t sound_heard_file_frame() {
  const std::int64_t heard = sound_out().heard_frame();
  if (heard < 0) return -1;
  return heard + static_cast<std::int64_t>(std::trunc(g_sound.offset * g_sound.info.sample_rate));
}

}  // namespace tavix::runcontrol
