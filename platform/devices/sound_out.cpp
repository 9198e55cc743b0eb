/*
 * Checks a sound against its byte range and format, opens the device, and hands the frames to a
 * playback thread in pieces of about 10 ms. play() fills in the shared state before the thread
 * starts, and stop() joins the thread before it closes the device and lets the bytes go. In
 * between, stop, seek and progress pass through atomics, while the last look at the device sits
 * under a mutex because its three values belong together. heard_frame() estimates the present
 * position from that look.
 */
#include "platform/devices/sound_out.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace tavix::devices {

namespace {

constexpr unsigned kLatencyUs = 80000;  // what the device holds ahead of the listener
constexpr int kChunkMs = 10;            // the thread looks at stop and seek this often

snd_pcm_t* as_pcm(void* p) { return static_cast<snd_pcm_t*>(p); }

// The library's own lines go nowhere: `play` returns the error in our words.
void quiet_library(const char*, int, const char*, int, const char*, ...) {}

bool alsa_format(const SoundFormat& f, snd_pcm_format_t& out) {
  switch (f.coding) {
    case SoundFormat::Coding::kALaw: out = SND_PCM_FORMAT_A_LAW; return f.bits == 8;
    case SoundFormat::Coding::kMuLaw: out = SND_PCM_FORMAT_MU_LAW; return f.bits == 8;
    case SoundFormat::Coding::kPcm: break;
  }
  switch (f.bits) {
    case 8: out = SND_PCM_FORMAT_U8; return true;
    case 16: out = SND_PCM_FORMAT_S16_LE; return true;
    case 24: out = SND_PCM_FORMAT_S24_3LE; return true;
    case 32: out = SND_PCM_FORMAT_S32_LE; return true;
    default: return false;
  }
}

}  // namespace

SoundOut::SoundOut(std::string device) : device_(std::move(device)) {}

SoundOut::~SoundOut() { stop(); }

std::string SoundOut::play(SoundBytes bytes, std::size_t offset, std::size_t size, const SoundFormat& format,
                           std::int64_t first) {
  const auto asked = std::chrono::steady_clock::now();
  stop();
  // Comparing size with what is left after offset avoids the overflow that offset + size could
  // have. With 100 bytes and offset 40, a size of 60 passes and 61 is refused.
  if (!bytes || offset > bytes->size() || size > bytes->size() - offset) return "The sound data is not complete";
  if (format.channels <= 0 || format.rate <= 0 || format.frame_bytes <= 0) return "The sound has no playable format";
  snd_pcm_format_t pcm_format{};
  if (!alsa_format(format, pcm_format)) {
    return "The sound's " + std::to_string(format.bits) + "-bit samples cannot be played";
  }
  snd_lib_error_set_handler(quiet_library);
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
  if (err < 0) return "No sound device (" + device_ + "): " + snd_strerror(err);
  err = snd_pcm_set_params(pcm, pcm_format, SND_PCM_ACCESS_RW_INTERLEAVED, static_cast<unsigned>(format.channels),
                           static_cast<unsigned>(format.rate), 1, kLatencyUs);
  if (err < 0) {
    snd_pcm_close(pcm);
    return "The sound device refuses this sound: " + std::string(snd_strerror(err));
  }
  pcm_ = pcm;
  bytes_ = std::move(bytes);
  offset_ = offset;
  size_ = size;
  format_ = format;
  // The stop() above left this set, and run() would leave its loop at once if it stayed so.
  stop_ = false;
  done_ = false;
  seek_to_ = -1;
  written_ = 0;
  first_ = first;
  asked_ = asked;
  next_ = std::max<std::int64_t>(first, 0);
  set_heard(next_.load(), false);
  running_ = true;
  thread_ = std::thread([this] { run(); });
  return {};
}

void SoundOut::stop() {
  stop_ = true;
  // The thread uses the device without a lock, so it must have ended before the handle is closed.
  // A thread that finished by itself still has to be joined here.
  if (thread_.joinable()) thread_.join();
  if (pcm_ != nullptr) {
    snd_pcm_close(as_pcm(pcm_));
    pcm_ = nullptr;
  }
  bytes_.reset();
  running_ = false;
  set_heard(-1, false);
}

void SoundOut::set_heard(std::int64_t frame, bool playing_on) {
  std::lock_guard<std::mutex> lock(heard_m_);
  heard_ = Heard{frame, std::chrono::steady_clock::now(), playing_on};
}

std::int64_t SoundOut::heard_frame() const {
  if (!running_.load()) return -1;
  Heard h;
  {
    std::lock_guard<std::mutex> lock(heard_m_);
    h = heard_;
  }
  if (h.frame < 0 || !h.playing_on || format_.rate <= 0) return h.frame;
  const double since = std::chrono::duration<double>(std::chrono::steady_clock::now() - h.at).count();
  const auto moved = static_cast<std::int64_t>(since * format_.rate);
  // At 48000 frames per second a look 0.05 s old moves the position on by 2400 frames, capped at
  // next_; the outer max keeps the answer from falling below the last look.
  return std::max(h.frame, std::min(h.frame + moved, next_.load()));
}

void SoundOut::seek(std::int64_t frame) { seek_to_ = std::max<std::int64_t>(frame, 0); }

void SoundOut::run() {
  snd_pcm_t* pcm = as_pcm(pcm_);
  const std::int64_t total = static_cast<std::int64_t>(size_ / static_cast<std::size_t>(format_.frame_bytes));
  const std::int64_t chunk = std::max<std::int64_t>(1, format_.rate * kChunkMs / 1000);
  const std::uint8_t* base = bytes_->data() + offset_;
  // Opening the device took time the listener's clock did not wait for.
  const double late = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked_).count();
  // A start 0.1 s late at 48000 frames per second skips 4800 frames.
  std::int64_t next = next_.load() + static_cast<std::int64_t>(late * format_.rate);
  auto held = [pcm]() -> std::int64_t {
    snd_pcm_sframes_t d = 0;
    return snd_pcm_delay(pcm, &d) == 0 && d > 0 ? d : 0;
  };
  while (!stop_.load()) {
    const std::int64_t target = seek_to_.exchange(-1);
    // The exchange takes a seek once, and a newer seek replaces one not yet taken. With 3000
    // frames still held, a seek to 10000 resumes writing at 13000, so that next less held comes
    // out at the target.
    if (target >= 0) next = target + held();
    if (next >= total) {
      // All written: wait for the device to play it out.
      const std::int64_t h = held();
      const bool running = snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING;
      set_heard(total - h, running && h > 0);
      if (h == 0 || !running) {
        done_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kChunkMs));
      continue;
    }
    const std::int64_t n = std::min(chunk, total - next);
    snd_pcm_sframes_t w = snd_pcm_writei(pcm, base + next * format_.frame_bytes, static_cast<snd_pcm_uframes_t>(n));
    if (w < 0) {
      // An underrun (the machine was slow) is recovered and the writing goes on.
      if (snd_pcm_recover(pcm, static_cast<int>(w), 1) < 0) {
        done_ = true;
        break;
      }
      continue;
    }
    // A write may take fewer frames than asked, so the position moves by w; after a recovered
    // error it has not moved and the same frames are tried again.
    next += w;
    written_ += w;
    next_ = next;
    set_heard(next - held(), snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING);
  }
  // Throws away what the device still holds, so a stop does not wait for it to play out.
  snd_pcm_drop(pcm);
}

}  // namespace tavix::devices
