#pragma once
// The two video tape recorders on the "VTR1" and "VTR2" slots, driven with
// the 9-pin remote protocol: a frame is CMD-1 (its low 4 bits the data
// count), CMD-2, at most 8 data bytes and a checksum (the sum of the bytes
// before it, modulo 256). Every operation answers 0 or 28 ("VTR
// Communications Failure."); the raw results of a transfer are 0, -3 (the
// slot has no port), -1 (NAK), -2 (checksum) and the read errors.
//
// Timecode on the wire is four BCD bytes (frames, seconds, minutes, hours)
// counted at 25 frames a second both ways.
//
// Threads: the tick thread (run-state machine, tick messages) and the
// operator program's window thread (its VTR requests, built-in core only)
// both call in; one mutex keeps a command and its reply together.

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace tavix::hw {

inline constexpr std::int16_t kVtrFailed = 28;
inline constexpr std::int16_t kVtrIllegalParameter = 30;
inline constexpr std::int16_t kVtrInLocal = 43;

inline constexpr int kVtrNoPort = -3;
inline constexpr int kVtrNak = -1;
inline constexpr int kVtrChecksum = -2;
inline constexpr int kVtrTimeout = -1011;
inline constexpr int kVtrReadError = -1012;

// How long a reply may take to come (ms). At 38400 baud a reply of the
// longest kind takes under 3 ms; a recorder that says nothing costs this.
inline constexpr int kVtrReplyMs = 40;

// The VTR slot's port (slot 0 or 1).
class VtrPort {
 public:
  virtual ~VtrPort() = default;
  virtual bool open(int vtr) = 0;
  // Bytes written.
  virtual int write(int vtr, const std::uint8_t* data, int n) = 0;
  // Reads until n bytes came or timeout_ms passed; the bytes read, or -1 on
  // a read error.
  virtual int read(int vtr, std::uint8_t* data, int n, int timeout_ms) = 0;
  // Drops whatever waits on the port's input.
  virtual void flush(int vtr) = 0;
};

// Timecode <-> frames, fixed at 25 frames a second.
std::int32_t vtr_tc_to_frames(const std::uint8_t tc[4]);
void vtr_frames_to_tc(std::int32_t frames, std::uint8_t tc[4]);

// The variable-speed data bytes for a speed relative to play: N = 32 x
// (log10(relative) + 2), held to 0..255; a relative speed of 0 or less
// gives N 0 (never the log of 0).
struct VtrSpeedData {
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
};
VtrSpeedData vtr_speed_data(double relative);

// The model's name for a device-type reply (bytes 2 and 3), or null when
// it is not one this code knows.
const char* vtr_model_name(std::uint8_t low, std::uint8_t high);

class VtrControl {
 public:
  static constexpr int kVtrs = 2;
  static constexpr int kSettings = 5;
  // The play rate that relative speeds are taken against (frames a second).
  static constexpr double kPlayRate = 25.0;
  // The tick is a field: two to a frame at the play rate.
  static constexpr double kFieldsPerSecond = 2.0 * kPlayRate;

  explicit VtrControl(VtrPort& port) : port_(port) {}

  // Frames: raw results as above.
  int vtr_send(int vtr, std::uint16_t word, const std::uint8_t* data = nullptr, int n = 0);
  int vtr_request(int vtr, std::uint16_t word, const std::uint8_t* data, int n, std::uint8_t* reply, int length);
  int vtr_read_reply(int vtr, int length, std::uint8_t* buffer);

  // Operations: 0 or 28.
  std::int16_t vtr_init(int vtr, bool on);
  std::int16_t vtr_command(int vtr, std::uint16_t word);
  std::int16_t vtr_command_byte(int vtr, std::uint16_t word, std::uint8_t byte);
  std::int16_t vtr_stop(int vtr) { return vtr_command(vtr, 0x2000); }
  std::int16_t vtr_play(int vtr) { return vtr_command(vtr, 0x2001); }
  std::int16_t vtr_record(int vtr) { return vtr_command(vtr, 0x2002); }
  std::int16_t vtr_editon(int vtr) { return vtr_command(vtr, 0x2065); }
  std::int16_t vtr_editoff(int vtr) { return vtr_command(vtr, 0x2064); }
  std::int16_t vtr_inpoint(int vtr, std::int32_t frames);
  std::int16_t vtr_outpoint(int vtr, std::int32_t frames);
  void vtr_setoutfromin(std::int32_t duration);
  std::int16_t vtr_cueup(int vtr, std::int32_t frames);
  std::int16_t vtr_preroll_preset(int vtr, std::int32_t frames);
  std::int16_t vtr_gettime(int vtr, int which, std::int32_t& out);
  std::int16_t vtr_read_outpoint(int vtr, std::int32_t& out);
  // STATUS SENSE with `byte`; the first status byte into `status`.
  std::int16_t vtr_status_sense(int vtr, std::uint8_t byte, std::uint8_t& status);
  // Status byte 2: true when its bit 0, 1 or 7 is clear.
  bool vtr_cuedone(int vtr) { return status_bit_clear(vtr, 0x01); }
  bool vtr_still(int vtr) { return status_bit_clear(vtr, 0x02); }
  bool vtr_servolocked(int vtr) { return status_bit_clear(vtr, 0x80); }
  // A speed in frames a second; a negative one goes as VAR REVERSE.
  std::int16_t vtr_set_speed(int vtr, double speed);
  // value = (number << 16) | setting; numbers above 5 give 30.
  std::int16_t vtr_set_parameter(int vtr, std::int32_t value);
  std::int16_t vtr_get_parameter(int vtr, std::int32_t& value);

  // Phase correction of a VTR-synced move, on the tick: it never waits for
  // the recorder. A time read goes out on its check tick and its reply is
  // taken on a later tick; a speed goes out and its acknowledgement is taken
  // likewise. Any other command first takes a reply still on its way.
  void vtr_sync_init(std::int32_t tick, double camera_speed);
  void vtr_phase_adjust(std::int32_t tick, double camera_speed);
  // True while a reply of a tick's exchange is on its way.
  bool reply_pending() const { return pending_.active; }

  // The host's requests that reach the tick as tick messages (current time,
  // in and out points, raw commands), answered on a later tick: the begin
  // sends the frame (or, while another exchange holds the line, leaves it to
  // go out first on a later tick) and never waits for a reply. Each later
  // tick polls: true once answered, with the status the blocking form gives
  // (0 or 28) and, for the time, its frames. A reply still short after the
  // reply time, counted in ticks of `tick_ms`, is a time-out.
  enum class HostRequest { Time, InPoint, OutPoint, Command };
  void host_request_begin(HostRequest kind, int vtr, std::int32_t value);
  bool host_request_poll(double tick_ms, std::int16_t& status, std::int32_t& time);
  // Ticks a sent request waits for its reply: the reply time in whole ticks,
  // and one more for the tick it went out between.
  static int host_window_ticks(double tick_ms);

  // The run-state machine's exchanges, on the tick: each goes out on one
  // tick and its reply is taken on a later one. A status check or time read
  // never waits: while an earlier reply is still on its way (or another
  // thread holds the line) it asks nothing and answers "not known yet". A
  // command takes an earlier reply first, waiting only for what is left of
  // that reply's time (kVtrReplyMs from when its frame went out), so a
  // recorder that keeps to its reply time costs the tick no wait.
  void tick_command(int vtr, std::uint16_t word, const std::uint8_t* data = nullptr, int n = 0);
  void tick_timecode_command(int vtr, std::uint16_t word, std::int32_t frames);
  // Status byte 2 of a STATUS SENSE asked on an earlier tick, or -1 while
  // none is in (the call then asks, when the line is free). An answer
  // counts once; a command to the VTR drops one not yet taken.
  int tick_status(int vtr);
  // Whether `bit` of that status byte is clear; false while not known.
  bool tick_status_clear(int vtr, std::uint8_t bit) {
    const int status = tick_status(vtr);
    return status >= 0 && (status & bit) == 0;
  }
  // Takes the reply of a time read asked on an earlier tick and asks the
  // next; `tick` is the controller's running tick count.
  void tick_time_read(int vtr, std::int32_t tick);
  // A time read that the tick asked came back after the last command to the
  // VTR (play, stop, cue, ...): the tape's time is the one of its tick.
  bool tick_time_fresh(int vtr);
  // The field check on the tick's reads: fields from the tick `tick` to the
  // in point, less the VTR's lag. The last read's frame is on its second
  // field when the read a tick before it gave the same frame; while the
  // tape plays it has moved a field for every tick since that read went out.
  std::int32_t tick_field_offset(int vtr, std::int32_t tick);
  // Whether the last transport command sent plays the tape forward.
  bool playing(int vtr) const { return valid(vtr) && vtrs_[static_cast<std::size_t>(vtr)].playing; }
  // Fields between the in point and the tape, less the VTR's lag.
  std::int32_t vtr_field_offset(int vtr, std::int32_t frames);

  bool on(int vtr) const { return valid(vtr) && vtrs_[static_cast<std::size_t>(vtr)].on; }
  std::int32_t in_point(int vtr) const { return valid(vtr) ? vtrs_[static_cast<std::size_t>(vtr)].in : 0; }
  std::int32_t out_point(int vtr) const { return valid(vtr) ? vtrs_[static_cast<std::size_t>(vtr)].out : 0; }
  std::int32_t current_time(int vtr) const { return valid(vtr) ? vtrs_[static_cast<std::size_t>(vtr)].time : 0; }
  bool time_known(int vtr) const { return valid(vtr) && vtrs_[static_cast<std::size_t>(vtr)].time_known; }
  std::int16_t setting(int vtr, int n) const;
  int timecode_kind() const { return tc_kind_; }
  int last_status() const { return last_status_; }
  double last_speed() const { return phase_.last_speed; }
  std::int32_t phase_error() const { return phase_.error; }
  // The review table (the host's review points).
  void set_review_point(int index, std::int32_t frames);
  std::int32_t review_point(int index) const;

  void reset();

 private:
  struct Unit {
    bool on = false;
    std::int32_t in = 0;
    std::int32_t out = 0;
    std::int32_t time = 0;
    bool time_known = false;
    std::array<std::int16_t, kSettings> settings{};
    // The tick's reads: the tick each of the last two went out on.
    bool fresh = false;
    std::int32_t time_tick = 0;
    std::int32_t prev_time = 0;
    std::int32_t prev_tick = -1000;
    int status = -1;  // status byte 2 not yet taken by a status check
    bool playing = false;
  };
  struct Phase {
    double last_speed = 0.0;
    std::int32_t error = 0;
    std::int32_t last_check = -1;
    std::int32_t next_check = 0;
    std::int32_t start_frames = 0;
    std::int32_t start_tick = 0;
    // The camera's frames since the start, at the speeds it ran at.
    double frames = 0.0;
    std::int32_t last_tick = 0;
  };
  // What a pending reply answers.
  enum class Reply { Ack, PhaseTime, TickTime, Status, Host };
  // An exchange whose reply a later tick takes.
  struct Pending {
    bool active = false;
    Reply kind = Reply::Ack;
    std::chrono::steady_clock::time_point sent_at{};
    int vtr = 0;
    int length = 0;  // the reply's bytes before its checksum
    int got = 0;
    std::int32_t sent_tick = 0;
    double expected = 0.0;  // a phase time read: the camera's frames at its tick
    std::array<std::uint8_t, 20> buf{};
  };
  // A host request of the tick messages, from its begin to its answer.
  struct HostPending {
    bool active = false;
    bool sent = false;
    bool answered = false;
    HostRequest kind = HostRequest::Command;
    int vtr = 0;
    std::int32_t value = 0;
    int ticks_waited = 0;
    std::int16_t status = 0;
    std::int32_t time = 0;
  };
  static constexpr int kStillComing = 1;
  // Sends a host request still waiting for the line, which must be free:
  // it goes before the tick's own asks. True when one went out (or was
  // answered at once), so the line is no longer free for them.
  bool host_send_locked();
  static bool valid(int vtr) { return vtr >= 0 && vtr < kVtrs; }
  int write_frame_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n);
  int begin_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n, int length, Reply kind);
  // Reads what has come of the pending reply, waiting at most wait_ms: 0,
  // kStillComing, or a failure of the reply as read_reply gives it. With
  // `last_chance` a reply still short after the wait is a time-out.
  int poll_pending_locked(int wait_ms, bool last_chance);
  // Takes a pending reply that is all in; with `may_wait` also one still on
  // its way, waiting for the rest of its reply time. True when the line is
  // free for the next frame.
  bool line_free_locked(bool may_wait);
  // Takes the pending reply (a time read sets the tape's time and the phase
  // error) and ends the exchange.
  void finish_pending_locked(int rc);
  // Waits for a reply still on its way, before another command goes out.
  void settle_locked();
  int send_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n);
  int request_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n, std::uint8_t* reply, int length);
  int read_reply_locked(int vtr, int length, std::uint8_t* buffer);
  std::int16_t done(int raw);
  std::int16_t timecode_command(int vtr, std::uint16_t word, std::int32_t frames);
  bool status_bit_clear(int vtr, std::uint8_t bit);

  VtrPort& port_;
  std::recursive_mutex m_;
  std::array<Unit, kVtrs> vtrs_{};
  std::array<std::int32_t, 4> review_{};
  int tc_kind_ = 1;  // 1 LTC, 2 VITC
  int last_status_ = 0;
  Phase phase_;
  Pending pending_;
  HostPending host_;
};

}  // namespace tavix::hw
