/*
 * Talks to video tape recorders in frames of two command bytes, up to eight data bytes and a
 * checksum. Two kinds of caller share the line. The blocking calls send a frame and wait for its
 * reply, while the tick calls send one, note the expected reply in pending_ and let a later call
 * collect it. There is one pending_ slot for all recorders, so an outstanding reply has to be
 * finished before another frame goes out. A host request waits in a slot of its own and is sent
 * when the line is free. The mutex is recursive because public methods call one another while
 * holding it.
 */
#include "root/hardware/devices/vtr_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "root/core/state/controller_log.h"

namespace tavix::hw {

namespace {

// A reply that opens with these two bytes is a refusal. It has its own length, so the expected
// length of the reply does not apply to it.
constexpr std::uint8_t kNak0 = 0x11;
constexpr std::uint8_t kNak1 = 0x12;
constexpr int kMaxData = 8;
// Reply lengths here leave out the checksum, so an acknowledgement of length 2 is three bytes on
// the wire.
constexpr int kAckLength = 2;
// Ticks between two reads of the tape's time during phase correction (the
// tick is 1/50 s: twice a second).
constexpr std::int32_t kPhaseCheckTicks = 25;
// Setting that holds the recorder's lag in fields (ticks to lock sync).
constexpr int kLagSetting = 2;

// Holds for 0 to 99 only, one decimal digit per nibble: 23 becomes 0x23.
int bcd(int v) { return ((v / 10) << 4) | (v % 10); }

// Sense requests (CMD-1 0x6n) and the device-type request only ask; every
// other frame may change what the recorder does, so answers taken before
// it are old.
bool only_asks(std::uint16_t word) { return (word >> 12) == 0x6 || word == 0x0011; }

// " b0 b1 ..." for a trace line: the n bytes of a reply, none past it.
std::string reply_bytes(const std::uint8_t* bytes, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += " " + std::to_string(bytes[i]);
  return out;
}

}  // namespace

// The bytes run frames, seconds, minutes, hours in BCD, at 25 frames a second. The tens digit of
// the frames keeps two bits only, which drops the two top bits of that byte. 01:02:03:04 gives 4 +
// 25*3 + 1500*2 + 90000 = 93079.
std::int32_t vtr_tc_to_frames(const std::uint8_t tc[4]) {
  const int frames = (tc[0] & 0x0F) + 10 * ((tc[0] >> 4) & 0x03);
  const int secs = (tc[1] & 0x0F) + 10 * ((tc[1] >> 4) & 0x0F);
  const int mins = (tc[2] & 0x0F) + 10 * ((tc[2] >> 4) & 0x0F);
  const int hours = (tc[3] & 0x0F) + 10 * ((tc[3] >> 4) & 0x0F);
  return frames + 25 * secs + 1500 * mins + 90000 * hours;
}

// The inverse of vtr_tc_to_frames: 93079 gives the bytes 04 03 02 01. A negative count becomes 0.
// The hours wrap at 100, not at 24, so a count past midnight goes out as hour 24 or more.
void vtr_frames_to_tc(std::int32_t frames, std::uint8_t tc[4]) {
  if (frames < 0) frames = 0;
  tc[0] = static_cast<std::uint8_t>(bcd(frames % 25));
  tc[1] = static_cast<std::uint8_t>(bcd(frames / 25 % 60));
  tc[2] = static_cast<std::uint8_t>(bcd(frames / 1500 % 60));
  tc[3] = static_cast<std::uint8_t>(bcd(frames / 90000 % 100));
}

// The speed code is logarithmic: data1 stands for 10^(data1/32 - 2) times play speed, and data2
// divides the step up to data1 + 1 into 256 parts. Play speed gives 64 and 0. For 1.05 the log
// gives 64.68, so data1 is 64; that step runs from 1 to 1.0746, and data2 is 171. Speeds below
// 0.01 are held to 0 and 0.
VtrSpeedData vtr_speed_data(double relative) {
  VtrSpeedData d;
  // Written as a negated test so that NaN leaves here too, before the logarithm.
  if (!(relative > 0.0)) return d;
  const double n = std::clamp(32.0 * (std::log10(relative) + 2.0), 0.0, 255.0);
  d.data1 = static_cast<std::uint8_t>(n);
  const double lo = std::pow(10.0, d.data1 / 32.0 - 2.0);
  const double hi = std::pow(10.0, (d.data1 + 1) / 32.0 - 2.0);
  d.data2 = static_cast<std::uint8_t>(std::clamp((relative - lo) / (hi - lo) * 256.0, 0.0, 255.0));
  return d;
}

// Null means the pair is not in the table; vtr_init then logs the raw numbers and carries on.
const char* vtr_model_name(std::uint8_t low, std::uint8_t high) {
  if (low == 0x20 || low == 0x21) {
    switch (high) {
      case 0: return " BVW 10 ";
      case 1: return " BVW 40 ";
      case 2: return " BVW 11 ";
      case 3: return " BVW 15 ";
      case 16: return " BVW 35 ";
      case 32: return " BVW 60 ";
      case 33: return " BVW 65 ";
      case 34: return " BVW 95 ";
      case 35: return " BVW 96 ";
      case 36: return " BVW 70 ";
      case 37: return " BVW 75 ";
      case 48: return " BVW 50 ";
      case 81: return " UVW 1800 ";
      default: return nullptr;
    }
  }
  if (low == 0x30 || low == 0x31) {
    if (high == 16) return " DVR 2000 ";
    if (high == 17) return " DVR 2100 ";
    return nullptr;
  }
  if (low == 0xB1 && high == 0x61) return " Sony IMX VTR ";
  return nullptr;
}

// Blocks until the acknowledgement is in or has failed. The raw code of the exchange is returned
// as it is, without going through done().
int VtrControl::vtr_send(int vtr, std::uint16_t word, const std::uint8_t* data, int n) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return send_locked(vtr, word, data, n);
}

// The reply buffer must hold length + 1 bytes, because the checksum is stored behind the reply.
int VtrControl::vtr_request(int vtr, std::uint16_t word, const std::uint8_t* data, int n, std::uint8_t* reply,
                            int length) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return request_locked(vtr, word, data, n, reply, length);
}

int VtrControl::vtr_read_reply(int vtr, int length, std::uint8_t* buffer) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  // A reply still owed to a tick call has to be taken first, or its bytes would be read as the
  // reply wanted here.
  settle_locked();
  return read_reply_locked(vtr, length, buffer);
}

int VtrControl::send_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n) {
  std::uint8_t ack[kAckLength + 1];
  return request_locked(vtr, word, data, n, ack, kAckLength);
}

int VtrControl::request_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n, std::uint8_t* reply,
                               int length) {
  // Must come before the write. An old answer finished afterwards would put back the status and
  // time that the new command is about to void.
  settle_locked();
  if (const int rc = write_frame_locked(vtr, word, data, n); rc != 0) return rc;
  return read_reply_locked(vtr, length, reply);
}

// Builds and sends one frame without touching the reply. PLAY (0x2001) has no data and goes out as
// 20 01 21, the last byte being the low byte of the sum. With n = 0, data may be null. In this
// protocol the low nibble of the first command byte is the number of data bytes; nothing here
// checks it against n, so the caller must keep the two in step.
int VtrControl::write_frame_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n) {
  if (!valid(vtr) || !port_.open(vtr)) return kVtrNoPort;
  n = std::clamp(n, 0, kMaxData);
  std::uint8_t frame[2 + kMaxData + 1];
  frame[0] = static_cast<std::uint8_t>(word >> 8);
  frame[1] = static_cast<std::uint8_t>(word & 0xFF);
  for (int i = 0; i < n; ++i) frame[2 + i] = data[i];
  unsigned sum = 0;
  for (int i = 0; i < 2 + n; ++i) sum += frame[i];
  frame[2 + n] = static_cast<std::uint8_t>(sum & 0xFF);
  const int len = 3 + n;
  if (!only_asks(word)) {
    Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
    // No status is waiting any more, and the last time read can't be paired with the next one.
    // This is done before the write, so it also holds when only part of the frame got out.
    u.status = -1;
    u.fresh = false;
    // The transport commands that run the tape forward, and those that
    // stop it or send it elsewhere; the edit and preset commands leave it.
    switch (word) {
      case 0x2001:  // PLAY
      case 0x2002:  // RECORD
      case 0x2112:  // VAR FORWARD
      case 0x2212: u.playing = true; break;
      case 0x2000:  // STOP
      case 0x2010:  // FAST FORWARD
      case 0x2020:  // REWIND
      case 0x2122:  // VAR REVERSE
      case 0x2431: u.playing = false; break;  // CUE UP WITH DATA
      default: break;
    }
  }
  if (port_.write(vtr, frame, len) != len) {
    root::logmsg("Z: VTR Control error on writing %d\n", vtr);
    port_.flush(vtr);
    return kVtrReadError;
  }
  return 0;
}

// Sends a frame for which a later call takes the reply. A result of 0 means sent, not answered.
// The slot is filled only after the write succeeded, so a failed send leaves nothing to wait for,
// and the caller has to report that failure itself.
int VtrControl::begin_locked(int vtr, std::uint16_t word, const std::uint8_t* data, int n, int length, Reply kind) {
  (void)line_free_locked(true);
  if (const int rc = write_frame_locked(vtr, word, data, n); rc != 0) return rc;
  pending_ = Pending{};
  pending_.active = true;
  pending_.kind = kind;
  pending_.sent_at = std::chrono::steady_clock::now();
  pending_.vtr = vtr;
  pending_.length = std::clamp(length, 2, 16);
  return 0;
}

// Collects the pending reply piece by piece: bytes that have arrived stay in the slot, and the
// next call goes on from there. With last_chance a reply that is still short becomes a timeout
// instead of kStillComing. The slot stays active in either case, so for any result but
// kStillComing the caller must go on to finish_pending_locked.
int VtrControl::poll_pending_locked(int wait_ms, bool last_chance) {
  Pending& p = pending_;
  if (!port_.open(p.vtr)) return kVtrNoPort;
  const auto fail = [&](int code) {
    port_.flush(p.vtr);
    return code;
  };
  // Two bytes tell a NAK (four in all) from a reply (its length and a checksum).
  const auto wanted = [&] {
    if (p.got < 2) return 2;
    return p.buf[0] == kNak0 && p.buf[1] == kNak1 ? 4 : p.length + 1;
  };
  // wanted() changes once two bytes are in. A status reply of length 3 asks for 2 bytes, then for
  // 4 in all; an acknowledgement ends at 3. No more than that is requested, so a read doesn't run
  // on into a following reply.
  while (p.got < wanted()) {
    const int need = wanted() - p.got;
    const int got = port_.read(p.vtr, p.buf.data() + p.got, need, wait_ms);
    if (got < 0) {
      root::logmsg("Z: VTR Control error on reading %d\n", got);
      return fail(kVtrReadError);
    }
    p.got += got;
    if (got < need) {
      if (!last_chance) return kStillComing;
      root::logmsg("Z: VTR Overrun Control error - Timeout ?\n");
      return fail(kVtrTimeout);
    }
  }
  if (p.buf[0] == kNak0 && p.buf[1] == kNak1) {
    root::logmsg("Z: Returned NACK %d %d Code B:%d\n", p.buf[0], p.buf[1], p.buf[2]);
    return fail(kVtrNak);
  }
  // The checksum is the low byte of the sum of the bytes before it: 10 01 is followed by 11.
  unsigned sum = 0;
  for (int i = 0; i < p.length; ++i) sum += p.buf[static_cast<std::size_t>(i)];
  if ((sum & 0xFF) != p.buf[static_cast<std::size_t>(p.length)]) {
    root::dbgmsg("Checksum failure got %d s/b %d:%s\n", p.buf[static_cast<std::size_t>(p.length)],
                 static_cast<int>(sum & 0xFF), reply_bytes(p.buf.data(), p.length + 1).c_str());
    return fail(kVtrChecksum);
  }
  return 0;
}

// Closes the slot and files the answer by its kind. On a failure the recorder's remembered time
// and status stay as they were and only the result code is recorded.
void VtrControl::finish_pending_locked(int rc) {
  Pending& p = pending_;
  p.active = false;
  Unit& u = vtrs_[static_cast<std::size_t>(p.vtr)];
  if (rc == 0) {
    switch (p.kind) {
      // A positive error means that the tape is behind the camera. With start frame 1000, 12.5
      // expected frames and the tape at 1009, the error is 1000 + 12 - 1009 = 3.
      case Reply::PhaseTime: {
        const std::int32_t tape = vtr_tc_to_frames(p.buf.data() + 2);
        u.time = tape;
        u.time_known = true;
        u.fresh = false;  // its tick counts the shoot, not the controller's ticks
        // The expected frame is the one the camera reached on the tick the
        // read went out on.
        phase_.error = phase_.start_frames + static_cast<std::int32_t>(std::floor(p.expected)) - tape;
        break;
      }
      case Reply::TickTime:
        // The read before counts as a predecessor only if no command to this recorder came in
        // between, since a command clears fresh.
        if (u.fresh) {
          u.prev_time = u.time;
          u.prev_tick = u.time_tick;
        } else {
          // Far enough back that tick_field_offset can't take the old time for a read made one
          // tick earlier.
          u.prev_tick = p.sent_tick - 1000;  // no read of the same tape run before it
        }
        u.time = vtr_tc_to_frames(p.buf.data() + 2);
        u.time_known = true;
        // The tick on which the read was sent, not the one on which its reply was collected, so a
        // slow reply does not shift the count of fields.
        u.time_tick = p.sent_tick;
        u.fresh = true;
        break;
      case Reply::Status: u.status = p.buf[2]; break;
      case Reply::Host:
        // The other host requests are answered by an acknowledgement, which carries no timecode.
        if (host_.kind == HostRequest::Time) {
          host_.time = vtr_tc_to_frames(p.buf.data() + 2);
          u.time = host_.time;
          u.time_known = true;
          u.fresh = false;  // not one of the tick's reads: no tick to count from
        }
        break;
      case Reply::Ack: break;
    }
  }
  const std::int16_t status = done(rc);
  if (p.kind == Reply::Host) {
    // Set on failure as well, otherwise host_request_poll would go on waiting for an answer that
    // has already been used up.
    host_.answered = true;
    host_.status = status;
  }
}

// Waits for the outstanding reply and finishes it, good or bad. Afterwards the slot is free.
void VtrControl::settle_locked() {
  if (!pending_.active) return;
  finish_pending_locked(poll_pending_locked(kVtrReplyMs, true));
}

// True once no reply is outstanding; a reply that failed frees the line too. Without may_wait it
// takes only what has already arrived and returns false if that is not the whole reply.
bool VtrControl::line_free_locked(bool may_wait) {
  if (!pending_.active) return true;
  int rc = poll_pending_locked(0, false);
  if (rc == kStillComing) {
    if (!may_wait) return false;
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             pending_.sent_at)
                           .count();
    // Only the rest of the reply time is waited, counted from the send. A request older than
    // kVtrReplyMs gets no wait at all and times out at once if it is incomplete.
    rc = poll_pending_locked(static_cast<int>(std::clamp<long long>(kVtrReplyMs - spent, 0, kVtrReplyMs)), true);
  }
  finish_pending_locked(rc);
  return true;
}

// Waits for the lock and, if need be, for the rest of an earlier reply, but not for its own
// acknowledgement. Whether the recorder accepted the command shows up later, in last_status_.
void VtrControl::tick_command(int vtr, std::uint16_t word, const std::uint8_t* data, int n) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (const int rc = begin_locked(vtr, word, data, n, kAckLength, Reply::Ack); rc != 0) (void)done(rc);
}

void VtrControl::tick_timecode_command(int vtr, std::uint16_t word, std::int32_t frames) {
  std::uint8_t tc[4];
  vtr_frames_to_tc(frames, tc);
  tick_command(vtr, word, tc, 4);
}

// Returns a status byte, or -1 while there is none. A call either hands out the answer collected
// since the last one or sends a new request, so calls on a free line alternate between asking and
// getting. The lock is only tried, which keeps the tick from waiting behind a blocking call.
int VtrControl::tick_status(int vtr) {
  std::unique_lock<std::recursive_mutex> lock(m_, std::try_to_lock);
  // The order matters: line_free_locked collects the earlier reply and so makes room, then a
  // waiting host request gets the line before the tick's own request.
  if (!lock.owns_lock() || !valid(vtr) || !line_free_locked(false) || host_send_locked()) return -1;
  Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
  if (u.status >= 0) {
    const int status = u.status;
    // An answer is handed out once; the next call asks again.
    u.status = -1;
    return status;
  }
  const std::uint8_t which = 0x21;  // status byte 2
  if (const int rc = begin_locked(vtr, 0x6120, &which, 1, 3, Reply::Status); rc != 0) (void)done(rc);
  return -1;
}

void VtrControl::tick_time_read(int vtr, std::int32_t tick) {
  std::unique_lock<std::recursive_mutex> lock(m_, std::try_to_lock);
  if (!lock.owns_lock() || !valid(vtr) || !line_free_locked(false) || host_send_locked()) return;
  const std::uint8_t which = static_cast<std::uint8_t>(tc_kind_);
  if (const int rc = begin_locked(vtr, 0x610C, &which, 1, 6, Reply::TickTime); rc != 0) {
    (void)done(rc);
    return;
  }
  // Has to follow begin_locked, which clears the whole slot.
  pending_.sent_tick = tick;
}

// Looks only at replies already collected. It does not poll the line, and it also returns false
// when another thread holds the lock.
bool VtrControl::tick_time_fresh(int vtr) {
  std::unique_lock<std::recursive_mutex> lock(m_, std::try_to_lock);
  return lock.owns_lock() && valid(vtr) && vtrs_[static_cast<std::size_t>(vtr)].fresh;
}

// Gives the distance from the tape to its in point in fields, two to a frame, less the recorder's
// lag. With the in point at 1000 and the tape at 990 it starts from 20. If the read one tick
// earlier also gave 990 it is 19, one tick of play since the read makes it 18, and a lag of 5
// leaves 13.
std::int32_t VtrControl::tick_field_offset(int vtr, std::int32_t tick) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (!valid(vtr)) return 0;
  // The read asked on the tick before is wanted now: its reply is taken,
  // waiting only for what is left of its reply time.
  if (pending_.active && pending_.vtr == vtr && pending_.kind == Reply::TickTime) (void)line_free_locked(true);
  const Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
  std::int32_t fields = 2 * (u.in - u.time);
  // A frame lasts two ticks, so the same frame number on two successive ticks means that the later
  // read fell on the second field.
  if (u.prev_tick == u.time_tick - 1 && u.prev_time == u.time) {
    fields -= 1;
    root::dbgmsg("Z: We were on field two %d\n", fields);
  } else {
    root::dbgmsg("Z: We were on field one %d\n", fields);
  }
  // A running tape is counted on by one field for each tick since the read.
  if (u.playing) fields -= tick - u.time_tick;
  return fields - setting(vtr, kLagSetting);
}

// The blocking counterpart of poll_pending_locked. The length is held to 2 to 16, and the buffer
// needs one byte more for the checksum. The two parts of a reply are read separately, and each may
// wait up to kVtrReplyMs.
int VtrControl::read_reply_locked(int vtr, int length, std::uint8_t* buffer) {
  if (!valid(vtr) || !port_.open(vtr)) return kVtrNoPort;
  length = std::clamp(length, 2, 16);
  const auto fail = [&](int code) {
    port_.flush(vtr);
    return code;
  };
  const auto read_n = [&](std::uint8_t* p, int n) -> int {
    const int got = port_.read(vtr, p, n, kVtrReplyMs);
    if (got == n) return 0;
    if (got < 0) {
      root::logmsg("Z: VTR Control error on reading %d\n", got);
      return kVtrReadError;
    }
    root::logmsg("Z: VTR Overrun Control error - Timeout ?\n");
    return kVtrTimeout;
  };
  if (const int rc = read_n(buffer, 2); rc != 0) return fail(rc);
  if (buffer[0] == kNak0 && buffer[1] == kNak1) {
    // The rest of a refusal goes into its own array: it is four bytes long, while the buffer for
    // an acknowledgement has only three.
    std::uint8_t rest[2] = {};
    if (const int rc = read_n(rest, 2); rc != 0) return fail(rc);
    root::logmsg("Z: Returned NACK %d %d Code B:%d\n", buffer[0], buffer[1], rest[0]);
    return fail(kVtrNak);
  }
  // Two bytes are already in, so length - 1 more bring the total to length + 1, checksum included.
  if (const int rc = read_n(buffer + 2, length - 1); rc != 0) return fail(rc);
  unsigned sum = 0;
  for (int i = 0; i < length; ++i) sum += buffer[i];
  if ((sum & 0xFF) != buffer[length]) {
    // Only the bytes the reply holds: a short reply's buffer ends at its checksum.
    root::dbgmsg("Checksum failure got %d s/b %d:%s\n", buffer[length], static_cast<int>(sum & 0xFF),
                 reply_bytes(buffer, length + 1).c_str());
    return fail(kVtrChecksum);
  }
  return 0;
}

// Reduces a raw code to 0 or kVtrFailed and keeps it in last_status_. The particular cause
// survives only in the debug trace.
std::int16_t VtrControl::done(int raw) {
  if (raw == 0) return last_status_ = 0;
  switch (raw) {
    case kVtrReadError: root::dbgmsg("Z: It timed out\n"); break;
    case kVtrChecksum: root::dbgmsg("Z: Check Sum Failure\n"); break;
    case kVtrNak: root::dbgmsg("Z: It was NACKED\n"); break;
    default: root::dbgmsg("Z: Other failure %d\n", raw); break;
  }
  last_status_ = kVtrFailed;
  return kVtrFailed;
}

std::int16_t VtrControl::vtr_command(int vtr, std::uint16_t word) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return done(send_locked(vtr, word, nullptr, 0));
}

std::int16_t VtrControl::vtr_command_byte(int vtr, std::uint16_t word, std::uint8_t byte) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return done(send_locked(vtr, word, &byte, 1));
}

// Takes no lock itself; the public methods that call it already hold it.
std::int16_t VtrControl::timecode_command(int vtr, std::uint16_t word, std::int32_t frames) {
  std::uint8_t tc[4];
  vtr_frames_to_tc(frames, tc);
  return done(send_locked(vtr, word, tc, 4));
}

std::int16_t VtrControl::vtr_inpoint(int vtr, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (!valid(vtr)) return done(kVtrNoPort);
  // Remembered before the command is sent, so the offsets are counted from this point even if the
  // recorder refuses it.
  vtrs_[static_cast<std::size_t>(vtr)].in = frames;
  root::dbgmsg("Z: Set in point to %d\n", frames);
  return timecode_command(vtr, 0x4414, frames);
}

std::int16_t VtrControl::vtr_outpoint(int vtr, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (!valid(vtr)) return done(kVtrNoPort);
  vtrs_[static_cast<std::size_t>(vtr)].out = frames;
  root::dbgmsg("Z: Set out point to %d\n", frames);
  return timecode_command(vtr, 0x4415, frames);
}

// Changes only the remembered out point of recorder 0; nothing is sent.
void VtrControl::vtr_setoutfromin(std::int32_t duration) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  vtrs_[0].out = vtrs_[0].in + duration;
}

// Success means that the recorder acknowledged the command, not that the tape has arrived.
std::int16_t VtrControl::vtr_cueup(int vtr, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return timecode_command(vtr, 0x2431, frames);
}

std::int16_t VtrControl::vtr_preroll_preset(int vtr, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  return timecode_command(vtr, 0x4431, frames);
}

// On failure, out is left alone. An invalid recorder number fails inside the request, so the index
// below is reached only with a valid one.
std::int16_t VtrControl::vtr_gettime(int vtr, int which, std::int32_t& out) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  std::uint8_t data = static_cast<std::uint8_t>(which);
  std::uint8_t reply[7] = {};
  const int rc = request_locked(vtr, 0x610C, &data, 1, reply, 6);
  if (rc != 0) return done(rc);
  out = vtr_tc_to_frames(reply + 2);
  Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
  u.time = out;
  u.time_known = true;
  u.fresh = false;  // not one of the tick's reads: no tick to count from
  return done(0);
}

std::int16_t VtrControl::vtr_read_outpoint(int vtr, std::int32_t& out) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  std::uint8_t reply[7] = {};
  const int rc = request_locked(vtr, 0x6011, nullptr, 0, reply, 6);
  if (rc != 0) return done(rc);
  out = vtr_tc_to_frames(reply + 2);
  // The recorder's own out point replaces the remembered one.
  vtrs_[static_cast<std::size_t>(vtr)].out = out;
  return done(0);
}

// The request byte holds the first status byte in its high nibble and the number of bytes in its
// low one. The reply length of 3 leaves room for one, so the low nibble must be 1, as in 0x21.
std::int16_t VtrControl::vtr_status_sense(int vtr, std::uint8_t byte, std::uint8_t& status) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  std::uint8_t reply[4] = {};
  const int rc = request_locked(vtr, 0x6120, &byte, 1, reply, 3);
  if (rc != 0) return done(rc);
  status = reply[2];
  return done(0);
}

// A failed request gives false, just as a set bit does; only true proves that the recorder
// answered.
bool VtrControl::status_bit_clear(int vtr, std::uint8_t bit) {
  std::uint8_t status = 0xFF;
  if (vtr_status_sense(vtr, 0x21, status) != 0) return false;
  return (status & bit) == 0;
}

std::int16_t VtrControl::vtr_set_speed(int vtr, double speed) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  const VtrSpeedData d = vtr_speed_data(std::fabs(speed) / kPlayRate);
  // Backwards only the coarse byte is sent, so reverse speeds come in steps of about 7.5 %;
  // forwards the second byte refines them.
  if (speed < 0.0) return done(send_locked(vtr, 0x2122, &d.data1, 1));
  const std::uint8_t data[2] = {d.data1, d.data2};
  return done(send_locked(vtr, 0x2212, data, 2));
}

// The high 16 bits of the value are the parameter number, 0 to 5, and the low 16 bits are its
// setting, taken as signed. 0x20005 sets parameter 2, the lag, to 5, and 0x2FFFF sets it to -1.
std::int16_t VtrControl::vtr_set_parameter(int vtr, std::int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  const std::int32_t number = value >> 16;
  if (value < 0 || value > 0x5FFFF || !valid(vtr)) {
    root::logmsg("Z: Illegal parameter %d \n", number);
    return kVtrIllegalParameter;
  }
  const auto setting = static_cast<std::int16_t>(value & 0xFFFF);
  if (number == 5) {
    root::logmsg("Z: Trying to set tc to %2x  LTC is %2x, VITC is %2x\n", setting & 0xFF, 1, 2);
    // The choice of timecode is common to all recorders, unlike parameters 0 to 4, which are kept
    // for each one.
    tc_kind_ = setting & 0xFF;
    return 0;
  }
  vtrs_[static_cast<std::size_t>(vtr)].settings[static_cast<std::size_t>(number)] = setting;
  root::dbgmsg("Z: Set vtr %d parameter %d to %d \n", vtr, number, setting);
  return 0;
}

std::int16_t VtrControl::vtr_get_parameter(int vtr, std::int32_t& value) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  const std::int32_t number = value >> 16;
  if (value < 0 || value > 0x5FFFF || !valid(vtr)) {
    root::logmsg("Z: Illegal parameter %d \n", number);
    return kVtrIllegalParameter;
  }
  const int setting =
      number == 5 ? tc_kind_ : vtrs_[static_cast<std::size_t>(vtr)].settings[static_cast<std::size_t>(number)];
  // The setting is cut to 16 bits before it is merged. A setting of -1 would otherwise fill the
  // high half with ones and wipe out the parameter number: for parameter 2 the result is 0x2FFFF.
  value = static_cast<std::int32_t>((static_cast<std::uint32_t>(number) << 16) | static_cast<std::uint16_t>(setting));
  root::dbgmsg("Z: Got vtr %d parameter %d to %d \n", vtr, number, setting);
  return 0;
}

std::int16_t VtrControl::setting(int vtr, int n) const {
  if (!valid(vtr) || n < 0 || n >= kSettings) return 0;
  return vtrs_[static_cast<std::size_t>(vtr)].settings[static_cast<std::size_t>(n)];
}

// Switching off only clears the flag and sends nothing. Switching on identifies the recorder and
// then checks its status, and sets the flag only after both have passed. An unknown model is
// logged but does not stop this.
std::int16_t VtrControl::vtr_init(int vtr, bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (!valid(vtr)) return kVtrFailed;
  Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
  if (!on) {
    root::logmsg("Z: Turn off vtr %d \n", vtr);
    u.on = false;
    return 0;
  }
  std::uint8_t reply[5] = {};
  int rc = kVtrNoPort;
  settle_locked();  // a reply on its way is not junk to discard
  for (int tries = 0; tries < 3 && rc != 0; ++tries) {
    // Clears what a failed try left behind, so that late bytes are not read as the answer to the
    // next one.
    if (port_.open(vtr)) port_.flush(vtr);
    rc = request_locked(vtr, 0x0011, nullptr, 0, reply, 4);
  }
  if (rc != 0) {
    root::logmsg("Z: VTR Device request failed %d vtr %d \n", rc, vtr);
    return last_status_ = kVtrFailed;
  }
  const std::uint8_t low = reply[3];
  const std::uint8_t high = reply[2];
  const char* model = vtr_model_name(low, high);
  if (low == 0x20 || low == 0x30) root::logmsg("Z: It is an NTSC/PAL-M Model VTR -\n");
  if (low == 0x21 || low == 0x31) root::logmsg("Z: It is a PAL Model VTR -\n");
  if (model != nullptr) {
    root::logmsg("Z: %s\n", model);
  } else if (low == 0x30 || low == 0x31) {
    root::logmsg("Z:  Unrecognised VTR \n");
    root::logmsg("Z: Device returned %d %d \n", low, high);
  } else {
    root::logmsg("Z: Unrecognised Device returned %d %d \n", low, high);
  }
  std::uint8_t status = 0;
  if (vtr_status_sense(vtr, 0x01, status) != 0) return kVtrFailed;
  if ((status & 0x01) == 0) {
    root::logmsg("Z: VTR %d is in local and will not respond %d \n", vtr, status);
    return last_status_ = kVtrInLocal;
  }
  u.on = true;
  return last_status_ = 0;
}

void VtrControl::vtr_sync_init(std::int32_t tick, double camera_speed) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  (void)line_free_locked(true);
  // Done only once the line is free: a time read still out from an earlier run would otherwise
  // store its error in the new run's record.
  phase_ = Phase{};
  phase_.last_speed = camera_speed;
  phase_.start_tick = tick;
  phase_.last_tick = tick;
  phase_.next_check = tick;
  phase_.last_check = tick - 2;  // no check yet: the first tick reads the tape
  // The last known tape time is the base for the camera's frames; until a time has been read, the
  // in point stands in for it.
  phase_.start_frames = vtrs_[0].time_known ? vtrs_[0].time : vtrs_[0].in;
  root::logmsg("Z: Init sync tape num_frames %d\n", phase_.start_frames);
}

// Keeps recorder 0 in step with the camera and sends at most one frame a call. A waiting host
// request goes first, then a due time read, then a speed command. The time read's reply sets the
// error that a later call turns into a speed correction.
void VtrControl::vtr_phase_adjust(std::int32_t tick, double camera_speed) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  Phase& p = phase_;
  // The tape is to show the frame the camera shoots, whatever its speed: the
  // camera's frames count on at its speed of each tick (a tick is a field,
  // so at the play rate a frame every two ticks).
  if (tick > p.last_tick) {
    // Ticks skipped between two calls are counted too, at the present speed. A repeated tick adds
    // nothing.
    p.frames += camera_speed / kFieldsPerSecond * (tick - p.last_tick);
    p.last_tick = tick;
  }
  if (pending_.active) {
    // The reply of an earlier tick: taken when it is all here, never waited for.
    if (!line_free_locked(false)) return;
  }
  if (host_send_locked()) return;
  if (tick >= p.next_check && tick != p.last_check + 1) {
    const std::uint8_t which = static_cast<std::uint8_t>(tc_kind_);
    if (begin_locked(0, 0x610C, &which, 1, 6, Reply::PhaseTime) == 0) {
      pending_.sent_tick = tick;
      pending_.expected = p.frames;
    }
    // Moved on even if the send failed, so the next try comes 25 ticks later: after tick 100, on
    // tick 125.
    p.last_check = tick;
    p.next_check = tick + kPhaseCheckTicks;
    return;
  }
  // At an unchanged speed an error of up to two frames is left alone. When the speed changes a
  // command is needed anyway, and it then includes even a small error.
  if (camera_speed == p.last_speed && std::abs(p.error) <= 2) return;
  double speed = camera_speed;
  if (p.error != 0) {
    // An error of 10 frames adds 2 frames a second, which wins back about one frame by the next
    // time read, half a second later.
    const double adjust = p.error / 5.0;
    root::logmsg("Z: Corr phase %d  cv %4.3f adjust %4.3f\n", p.error, camera_speed, adjust);
    speed += adjust;
    // One measurement is used for one correction; the next has to come from a new read.
    p.error = 0;
  }
  // VAR FORWARD (VAR REVERSE backwards); its acknowledgement comes later.
  const VtrSpeedData d = vtr_speed_data(std::fabs(speed) / kPlayRate);
  const std::uint8_t data[2] = {d.data1, d.data2};
  const int rc = speed < 0.0 ? begin_locked(0, 0x2122, data, 1, kAckLength, Reply::Ack)
                             : begin_locked(0, 0x2212, data, 2, kAckLength, Reply::Ack);
  if (rc != 0) (void)done(rc);
  // The camera's speed is what the next tick compares: a correction stays on
  // the tape until the next time read, it is not taken back a tick later.
  p.last_speed = camera_speed;
}

// The blocking way to get a field offset. The frames argument is compared with the time read here:
// if they are equal, the tape is taken to be on the second field. Nothing is added for tape
// motion, and a failed read returns 0.
std::int32_t VtrControl::vtr_field_offset(int vtr, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  std::int32_t time = 0;
  if (vtr_gettime(vtr, tc_kind_, time) != 0) return 0;
  std::int32_t fields = 2 * (in_point(vtr) - time);
  if (frames == time) {
    fields -= 1;
    root::dbgmsg("Z: We were on field two %d\n", fields);
  } else {
    root::dbgmsg("Z: We were on field one %d\n", fields);
  }
  return fields - setting(vtr, kLagSetting);
}

// The reply time rounded up to whole ticks, plus one because the request may go out partway
// through a tick. A reply time of 50 ms at 20 ms a tick would give 3 + 1 = 4. A tick length of
// zero or less counts as 20 ms.
int VtrControl::host_window_ticks(double tick_ms) {
  const double ms = tick_ms > 0.0 ? tick_ms : 20.0;
  return static_cast<int>(std::ceil(kVtrReplyMs / ms)) + 1;
}

// There is one slot, and a new request overwrites it, so a request has to be polled to its end
// before the next one begins.
void VtrControl::host_request_begin(HostRequest kind, int vtr, std::int32_t value) {
  std::unique_lock<std::recursive_mutex> lock(m_, std::try_to_lock);
  // Nothing else touches the request before it goes out; a line held by
  // another thread, or still busy, sends it on a later tick.
  host_ = HostPending{};
  host_.active = true;
  host_.kind = kind;
  host_.vtr = vtr;
  host_.value = value;
  if (lock.owns_lock() && line_free_locked(false)) (void)host_send_locked();
}

// True means that the host request has had its turn, even if the send failed, and the caller must
// not send a frame of its own on this call. Callers free the line first, so begin_locked has
// nothing to wait for here.
bool VtrControl::host_send_locked() {
  if (!host_.active || host_.sent) return false;
  host_.sent = true;
  host_.ticks_waited = 0;
  const int vtr = host_.vtr;
  std::uint8_t tc[4] = {};
  int rc = 0;
  switch (host_.kind) {
    case HostRequest::Time: {
      const std::uint8_t which = 1;  // the host asks the LTC time
      rc = begin_locked(vtr, 0x610C, &which, 1, 6, Reply::Host);
      break;
    }
    case HostRequest::InPoint:
    case HostRequest::OutPoint: {
      if (!valid(vtr)) {
        rc = kVtrNoPort;
        break;
      }
      const bool in = host_.kind == HostRequest::InPoint;
      Unit& u = vtrs_[static_cast<std::size_t>(vtr)];
      (in ? u.in : u.out) = host_.value;
      root::dbgmsg(in ? "Z: Set in point to %d\n" : "Z: Set out point to %d\n", host_.value);
      vtr_frames_to_tc(host_.value, tc);
      rc = begin_locked(vtr, in ? 0x4414 : 0x4415, tc, 4, kAckLength, Reply::Host);
      break;
    }
    case HostRequest::Command:
      rc = begin_locked(vtr, static_cast<std::uint16_t>(host_.value), nullptr, 0, kAckLength, Reply::Host);
      break;
  }
  if (rc != 0) {
    // A request that could not be sent gets no reply, so it is answered here with the failure for
    // the poll to pick up.
    host_.answered = true;
    host_.status = done(rc);
  }
  return true;
}

// Called once a tick until it returns true; only then are status and time written and the slot
// cleared. The time has a meaning only for a time request.
bool VtrControl::host_request_poll(double tick_ms, std::int16_t& status, std::int32_t& time) {
  std::unique_lock<std::recursive_mutex> lock(m_, std::try_to_lock);
  if (!lock.owns_lock() || !host_.active) return false;
  if (!host_.sent) {
    if (line_free_locked(false)) (void)host_send_locked();
  } else if (!host_.answered && pending_.active && pending_.kind == Reply::Host) {
    // The ticks are counted only while this request's own reply is out. On the last one, a reply
    // that is still incomplete ends as a timeout.
    const bool last_chance = ++host_.ticks_waited >= host_window_ticks(tick_ms);
    const int rc = poll_pending_locked(0, last_chance);
    if (rc != kStillComing) finish_pending_locked(rc);
  }
  // The answer may also have been collected by a tick call that freed the line, so this is tested
  // whichever branch ran above.
  if (!host_.answered) return false;
  status = host_.status;
  time = host_.time;
  host_ = HostPending{};
  return true;
}

// An index outside the table is ignored, and review_point returns 0 for one.
void VtrControl::set_review_point(int index, std::int32_t frames) {
  std::lock_guard<std::recursive_mutex> lock(m_);
  if (index >= 0 && index < static_cast<int>(review_.size())) review_[static_cast<std::size_t>(index)] = frames;
}

std::int32_t VtrControl::review_point(int index) const {
  return index >= 0 && index < static_cast<int>(review_.size()) ? review_[static_cast<std::size_t>(index)] : 0;
}

// Forgets the in and out points, settings, phase and requests, and returns to LTC as the timecode.
// Nothing is sent to the recorders.
void VtrControl::reset() {
  std::lock_guard<std::recursive_mutex> lock(m_);
  vtrs_ = {};
  review_ = {};
  tc_kind_ = 1;
  last_status_ = 0;
  phase_ = Phase{};
  pending_ = Pending{};
  host_ = HostPending{};
}

}  // namespace tavix::hw
