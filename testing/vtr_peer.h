#pragma once
// A scripted 9-pin video tape recorder on the device end of a serial line (a
// pseudo-terminal in tests): a PAL " BVW 75 " in remote that answers every
// frame it reads, and a tape that moves. PLAY runs the tape at its play
// rate (a deck that runs slow or fast: set_play_rate), VAR FORWARD at the
// speed its data bytes code times that rate, STOP and CUE UP WITH DATA hold
// it (the cue at its timecode); CURRENT TIME SENSE reads where it is. Status
// byte 2 reads 0: cued, still and servo-locked. Anything else gets an ACK.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::testing {

class VtrPeer {
 public:
  explicit VtrPeer(const std::string& device_path);
  // Takes over an open descriptor of the device end (a pty master).
  explicit VtrPeer(int fd);
  ~VtrPeer();
  VtrPeer(const VtrPeer&) = delete;
  VtrPeer& operator=(const VtrPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  // The frames heard so far (command bytes, data and checksum), in order.
  std::vector<std::string> heard();
  // The frames of one command word (0x2001 PLAY, ...) heard so far.
  std::vector<std::string> heard(std::uint16_t word);
  // Waits (up to `limit_ms`) until `count` frames of `word` were heard.
  bool wait_for(std::uint16_t word, std::size_t count = 1, int limit_ms = 20000);
  // The tape's play rate relative to the speed a command asks for.
  void set_play_rate(double rate);
  // Where the tape is (frames at 25 a second) and how fast it moves
  // (1 = play speed).
  double position();
  double speed();

 private:
  void run();
  bool read_n(std::string& out, std::size_t n);
  void answer(const std::string& frame);
  void advance();

  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> heard_;
  double play_rate_ = 1.0;
  double position_ = 0.0;
  double speed_ = 0.0;
  std::int64_t moved_at_ns_ = 0;
  std::thread thread_;
};

// The 9-pin speed code of VAR FORWARD's two data bytes, relative to play.
double vtr_peer_speed(std::uint8_t data1, std::uint8_t data2);

}  // namespace tavix::testing
