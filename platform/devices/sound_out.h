#pragma once
// Sound output on the machine's sound device (ALSA). One player plays one
// block of sample frames at a time on a thread of its own: the thread holds
// a share of the frames, so whatever the caller loads, offsets or frees next
// never pulls memory from under a playing sound. `stop` ends the writes and
// joins the thread before it returns.
//
// Every function runs on the caller's thread (the window thread); only the
// playback thread touches the device once it is open. A missing device is a
// clear error text from `play`, never a crash.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::devices {

// How the bytes of a sound are laid out.
struct SoundFormat {
  enum class Coding { kPcm, kALaw, kMuLaw };
  Coding coding = Coding::kPcm;
  int channels = 0;
  int rate = 0;          // frames per second
  int bits = 0;          // per sample: 8 (unsigned), 16, 24 (3 bytes), 32 (signed, little-endian)
  int frame_bytes = 0;   // bytes of one frame of all channels
};

using SoundBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

class SoundOut {
 public:
  // `device` is the ALSA name ("default": the machine's own choice).
  explicit SoundOut(std::string device = "default");
  ~SoundOut();
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  // Stops what plays, then plays frames [first, end) of `frames` (the bytes
  // from `offset` on, `size` bytes). Empty on success, else why the sound
  // cannot play (no device, a format the device refuses).
  std::string play(SoundBytes bytes, std::size_t offset, std::size_t size, const SoundFormat& format,
                   std::int64_t first);
  // Ends the writes and joins the thread; the device is closed on return.
  void stop();
  bool playing() const { return running_.load() && !done_.load(); }
  // The frame the listener hears now: frames written less what the device
  // still holds at the thread's last look, moved on by the time since while
  // the device plays (the thread may wait a while for room), never past what
  // was written; -1 when nothing plays.
  std::int64_t heard_frame() const;
  // The frame `play` was asked to start at.
  std::int64_t started_at() const { return first_; }
  // Frames handed to the device since `play` (tests follow the writes).
  std::int64_t frames_written() const { return written_.load(); }
  // Moves the writing on (or back) so the listener hears `frame` as soon as
  // the device has played what it holds.
  void seek(std::int64_t frame);
  // True once the thread has played out the last frame (or lost the device).
  bool finished() const { return done_.load(); }

 private:
  void run();
  // The thread's look at the device: the frame heard, and whether it plays on.
  void set_heard(std::int64_t frame, bool playing_on);

  std::string device_;
  std::thread thread_;
  void* pcm_ = nullptr;  // the open device (snd_pcm_t), the thread's while it runs
  SoundBytes bytes_;
  std::size_t offset_ = 0, size_ = 0;
  SoundFormat format_{};
  std::int64_t first_ = 0;
  std::chrono::steady_clock::time_point asked_{};  // when `play` was called
  std::atomic<bool> running_{false}, stop_{false}, done_{false};
  std::atomic<std::int64_t> next_{0};      // next frame to write
  std::atomic<std::int64_t> seek_to_{-1};  // a pending seek
  std::atomic<std::int64_t> written_{0};
  // The last look at the device (the thread writes it, the caller reads it).
  struct Heard {
    std::int64_t frame = -1;
    std::chrono::steady_clock::time_point at{};
    bool playing_on = false;
  };
  mutable std::mutex heard_m_;
  Heard heard_;
};

}  // namespace tavix::devices
