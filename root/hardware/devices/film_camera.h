#pragma once
// The film camera on the "Arri" slot (11) and the frame or text display on
// the "Frame Out" slot (2). The camera takes framed commands (STX, the text,
// two hexadecimal checksum characters, ETX) and answers a status request
// with a block of at least 41 bytes; the display takes plain text and
// answers nothing.
//
// Writes go through the serial writer (SerialWrite) when it runs, so the
// tick never waits on a port; reads never wait. Tick thread only, except
// display_field, which the tick messages also run on the tick thread.

#include <cstdint>
#include <functional>
#include <string>

#include "root/core/state/run_state_seams.h"

namespace tavix::hw {

inline constexpr int kArriSlot = 11;
inline constexpr int kFrameOutSlot = 2;
// The status block the camera sends, at least; at most this is read.
inline constexpr int kArriStatusBytes = 41;
inline constexpr int kArriStatusMax = 50;

class DevicePorts;

// A device slot's bytes: writes (queued), reads that never wait, the bytes
// waiting, and dropping the input.
class DeviceLine {
 public:
  virtual ~DeviceLine() = default;
  virtual bool open(int slot) = 0;
  virtual void write(int slot, const std::string& bytes) = 0;
  virtual int read(int slot, std::uint8_t* data, int n) = 0;
  virtual int waiting(int slot) = 0;
  virtual void flush(int slot) = 0;
};

// The device ports' slots; writes through the serial writer when it runs.
class SlotDeviceLine final : public DeviceLine {
 public:
  explicit SlotDeviceLine(DevicePorts& p) : p_(p) {}
  bool open(int slot) override;
  void write(int slot, const std::string& bytes) override;
  int read(int slot, std::uint8_t* data, int n) override;
  int waiting(int slot) override;
  void flush(int slot) override;

 private:
  DevicePorts& p_;
};

// The camera's command texts: the number with `whole` integer and `frac`
// fraction digits and no point; the framed command with its checksum.
std::string arri_number(double value, int whole, int frac);
std::string arri_frame(const std::string& data);

class FilmCameraLink final : public root::FilmCamera {
 public:
  // `curves` answers the speed over the move (the camera speed curves).
  FilmCameraLink(DeviceLine& line, std::function<int()> mode) : line_(line), mode_(std::move(mode)) {}
  void set_curves(root::FilmCamera* curves) { curves_ = curves; }

  double camspeedratio(double t) override { return curves_ ? curves_->camspeedratio(t) : 0.0; }
  float varicamspeed(double t) override { return curves_ ? curves_->varicamspeed(t) : 0.0f; }
  int camera_link_mode() override { return mode_ ? mode_() : 0; }
  // Flushes and sends the status request; 1 when sent.
  int arri_stop() override;
  // The status character, 0 while no block has come, -1 for a wrong one.
  int arri_status() override;
  void arri_flush() override;
  // The start command (kind 2 only).
  void arri_request() override;
  bool arri_ready() override { return last_status_ == '1'; }
  void arri_setspeed(float fps) override;
  void arri_setangle(float angle) override;
  // A debug line to the camera's port: "Debug info :", `value` in `base`
  // (2 to 36; 10 for any other), LF CR. Unframed, as a terminal on the
  // port shows it.
  void arri_debug(long value, int base);

  float last_speed() const { return last_speed_; }
  void reset() {
    last_speed_ = 0.0f;
    last_status_ = 0;
  }

 private:
  bool live() { return camera_link_mode() != 0 && line_.open(kArriSlot); }
  void send(const std::string& data) { line_.write(kArriSlot, arri_frame(data)); }

  DeviceLine& line_;
  std::function<int()> mode_;
  root::FilmCamera* curves_ = nullptr;
  float last_speed_ = 0.0f;
  int last_status_ = 0;
};

// The frame display's settings the run reads.
struct DisplayOptions {
  bool show_speed = false;     // kinds 1 and 3: the camera speed beside the frame
  float timecode_rate = 0.0f;  // kind 2: frames a second (0: the camera speed)
  float camera_speed = 25.0f;
};

class FrameDisplay final : public root::TextDisplay {
 public:
  FrameDisplay(DeviceLine& line, std::function<int()> mode) : line_(line), mode_(std::move(mode)) {}
  bool display_configured() override { return kind() != 0 && line_.open(kFrameOutSlot); }
  void display_text(const char* text) override;
  void display_frame(std::int32_t frame) override;
  // `line` is the overlay's text line (kind 6): 0 uses the frame layer's
  // commands, others the overlay's own.
  void display_field(int field, int line, std::int32_t value);

  DisplayOptions options;
  std::int32_t stored_frame_field() const { return field78_; }
  // The last frame text of the overlay (its fields 0 and 1 send it again).
  const std::string& frame_text() const { return frame_text_; }

 private:
  int kind() { return mode_ ? mode_() : 0; }
  void out(const std::string& s) {
    if (line_.open(kFrameOutSlot)) line_.write(kFrameOutSlot, s);
  }

  DeviceLine& line_;
  std::function<int()> mode_;
  std::int32_t field78_ = 0;
  std::string frame_text_;
};

}  // namespace tavix::hw
