/*
 * Turns camera and display requests into the bytes each device expects, and reads the camera's
 * status block back. FilmCameraLink frames its commands with a checksum and hands them to a
 * DeviceLine; SlotDeviceLine passes them to the serial writer or, when that isn't ready, straight
 * to the port. A status exchange takes two steps: arri_stop clears old input and sends the
 * request, then arri_status is polled until a whole block waits. FrameDisplay picks its commands
 * by the display kind, asked afresh on each call, and keeps the last kind 6 frame text so that
 * display_field can send it again.
 */
#include "root/hardware/devices/film_camera.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "root/core/process/serial_threads.h"
#include "root/core/state/controller_log.h"
#include "root/hardware/devices/device_ports.h"

namespace tavix::hw {

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kAck = 0x06;
constexpr char kEsc = 0x1B;
// Three integer digits: a value that reaches 1000 once rounded cannot be sent.
constexpr double kArriLimit = 1000.0;
constexpr std::size_t kDisplayTextMax = 30;

// The attribute lets the compiler check the arguments against the format. The result is cut at 127
// characters, since vsnprintf keeps the last place of the buffer for the terminating null.
std::string fmt(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char* f, ...) {
  char buf[128];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

}  // namespace

bool SlotDeviceLine::open(int slot) { return p_.is_open(slot); }

void SlotDeviceLine::write(int slot, const std::string& bytes) {
  if (bytes.empty()) return;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const int n = static_cast<int>(bytes.size());
  if (root::serial_writer_ready()) {
    // The header is the slot and then the byte count, each a 16-bit integer in the machine's own
    // byte order. Copying with memcpy asks no alignment of the byte array.
    std::uint8_t header[4] = {};
    const auto device = static_cast<std::int16_t>(slot);
    const auto length = static_cast<std::int16_t>(n);
    std::memcpy(header, &device, 2);
    std::memcpy(header + 2, &length, 2);
    (void)root::serial_write(header, n, data);
  } else {
    (void)p_.port_write_now(slot, data, n);
  }
}

int SlotDeviceLine::read(int slot, std::uint8_t* data, int n) {
  const int got = p_.port_read(slot, data, n);
  // A negative result becomes 0, so callers can use the answer as a byte count without checking
  // its sign.
  return got > 0 ? got : 0;
}

int SlotDeviceLine::waiting(int slot) { return p_.port_waiting(slot); }
void SlotDeviceLine::flush(int slot) { p_.port_flush(slot); }

// Adds half a thousandth and then cuts, so a carry reaches the integer part: 24.9996 becomes
// 25.0001 and gives 025000 with three and three digits. The widths are minimums: 1000 would print
// four integer digits, which is why the callers refuse such a value first.
std::string arri_number(double value, int whole, int frac) {
  const double v = value + 0.0005;
  const double ip = std::floor(v);
  const double scale = std::pow(10.0, frac);
  const auto fp = static_cast<long>(std::floor((v - ip) * scale));
  return fmt("%0*ld%0*ld", whole, static_cast<long>(ip), frac, fp);
}

// The checksum is the XOR of STX and the data bytes, without ETX, as two upper-case hexadecimal
// digits. For 00F the two zeros cancel and 0x02 ^ 0x46 leaves 44.
std::string arri_frame(const std::string& data) {
  unsigned sum = static_cast<unsigned char>(kStx);
  for (char c : data) sum ^= static_cast<unsigned char>(c);
  return std::string(1, kStx) + data + fmt("%02X", sum & 0xFF) + std::string(1, kEtx);
}

int FilmCameraLink::arri_stop() {
  if (!live()) return 0;
  // Bytes left from an earlier answer would otherwise count towards the block arri_status waits
  // for.
  line_.flush(kArriSlot);
  send("00F");
  return 1;
}

int FilmCameraLink::arri_status() {
  if (!live()) return 0;
  // Nothing is read until enough bytes wait, so a block that has come in part stays in the port
  // for the next poll.
  if (line_.waiting(kArriSlot) < kArriStatusBytes) return 0;
  std::uint8_t block[kArriStatusMax] = {};
  const int got = line_.read(kArriSlot, block, kArriStatusMax);
  if (got < kArriStatusBytes) {
    root::logmsg("Z: Could not get expected status from Arri - stop it \n");
    return -1;
  }
  if (block[4] != 'F') {
    root::logmsg("Z: Status answer was : %.*s\n", got, reinterpret_cast<const char*>(block));
    return -1;
  }
  last_status_ = block[5];
  // The acknowledgement is a bare byte, not a frame, and only an accepted block gets one.
  line_.write(kArriSlot, std::string(1, kAck));
  return last_status_;
}

void FilmCameraLink::arri_debug(long value, int base) {
  if (base < 2 || base > 36) base = 10;
  // As a C library's ltoa writes it: a sign only in base 10.
  std::string digits;
  const bool negative = value < 0 && base == 10;
  // Negating as unsigned also works for the smallest long, whose positive counterpart does not fit
  // in a long. In other bases a negative value shows its two's complement bits, so -1 in base 16
  // is all f.
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  // Runs at least once, so that 0 gives a digit. The lowest digit comes out first, hence the
  // insert at the front.
  do {
    const unsigned long d = v % static_cast<unsigned long>(base);
    digits.insert(digits.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    v /= static_cast<unsigned long>(base);
  } while (v != 0);
  if (negative) digits.insert(digits.begin(), '-');
  line_.write(kArriSlot, "Debug info :" + digits + "\n\r");
}

void FilmCameraLink::arri_flush() {
  if (line_.open(kArriSlot)) line_.flush(kArriSlot);
}

void FilmCameraLink::arri_request() {
  if (line_.open(kArriSlot) && camera_link_mode() == 2) send("00J");
}

void FilmCameraLink::arri_setspeed(float fps) {
  if (!live()) return;
  // The negated comparison refuses NaN as well. The 0.0005 matches what arri_number adds, so
  // 999.9999 is stopped here before it can grow a fourth digit.
  if (!(std::fabs(fps) + 0.0005f < kArriLimit)) {
    root::logmsg("A: Camera speed %.3f cannot be sent: not set\n", static_cast<double>(fps));
    return;
  }
  // The digit after 07a is 0 for a speed above zero and 1 for any other, zero included; the number
  // follows without a sign. So -25 goes as 07a1025000.
  send(std::string("07a") + (fps > 0.0f ? "0" : "1") + arri_number(std::fabs(fps), 3, 3));
  last_speed_ = fps;
}

void FilmCameraLink::arri_setangle(float angle) {
  if (!live()) return;
  if (!(std::fabs(angle) + 0.0005f < kArriLimit)) {
    root::logmsg("A: Shutter angle %.1f cannot be sent: not set\n", static_cast<double>(angle));
    return;
  }
  // Only one fraction digit here: 172.8 goes as 04b1728.
  send("04b" + arri_number(std::fabs(angle), 3, 1));
}

void FrameDisplay::display_frame(std::int32_t frame) {
  const int k = kind();
  const bool blank = frame == -1;
  switch (k) {
    case 1:
    case 3:
      if (blank) out(std::string(1, kEsc) + "01" + "25" + "\n\r");
      else if (options.show_speed) out(fmt("%5d - %4.1f\n\r", frame, static_cast<double>(options.camera_speed)));
      else out(fmt("%5d     \n\r", frame));
      return;
    case 2: {
      if (blank) {
        out("          \n\r");
        return;
      }
      // The fallbacks keep a zero, negative or NaN rate out of the division below.
      float rate = options.timecode_rate > 0.0f ? options.timecode_rate : options.camera_speed;
      if (!(rate > 0.0f)) rate = 25.0f;
      const auto secs = static_cast<int>(static_cast<float>(frame) / rate);
      const int mins = secs / 60;
      // The frames beyond the whole seconds: at 25 a second, frame 1510 is 60 seconds (1500
      // frames) and 10 over, shown as 1:00:10.
      const int rest = static_cast<int>(frame - static_cast<std::int32_t>(std::lround(secs * rate)));
      if (mins > 0) out(fmt("%d:%2.2d:%2.2d\n\r", mins, secs % 60, rest));
      else out(fmt("%2d:%2.2d\n\r", secs, rest));
      return;
    }
    case 5:
      // The number is padded on the right to six places, so 42 is followed by four spaces.
      if (!blank) out(std::string(1, static_cast<char>(0x80)) + "0" + fmt("%-6d", frame));
      return;
    case 6:
      if (blank) {
        out("SF1H\n\r");
        return;
      }
      frame_text_ = fmt("SF1T\"%d\"\n\rSF1D\n\r", frame);
      out(frame_text_);
      return;
    default:
      return;
  }
}

void FrameDisplay::display_text(const char* text) {
  if (text == nullptr) return;
  // Looks at 31 characters at most, just enough to tell that a text is too long. The limit applies
  // before the filter, so characters that would be dropped count too.
  const std::string raw(text, strnlen(text, kDisplayTextMax + 1));
  if (raw.size() > kDisplayTextMax) return;
  // The text comes from the host and goes out inside the display's own
  // commands: a control character would start or end one (ESC, CR, LF) and a
  // quote would close the overlay's text early, so neither gets through.
  std::string t;
  for (const char c : raw) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F && c != '"') t.push_back(c);
  }
  const int k = kind();
  if (k == 1 || k == 3) {
    out(std::string(1, kEsc) + "01" + "00" + t);
  } else if (k == 6) {
    out(t.empty() ? std::string("S1H\n\r") : fmt("S1T\"%s\"\n\rSU\n\r", t.c_str()));
  }
}

void FrameDisplay::display_field(int field, int line, std::int32_t value) {
  if (field == 78) {
    field78_ = value;
    return;
  }
  const int k = kind();
  const bool set = value != 0;
  if (k == 1 || k == 3) {
    const std::string head = std::string(1, kEsc) + "01";
    switch (field) {
      case 0: out(head + "00"); return;
      case 1: out(head + "25"); return;
      case 2: out(head + (set ? "15" : "16")); return;
      // The remainder keeps the number to two digits: 107 goes as 07.
      case 3: out(head + "44" + fmt("%02d", static_cast<int>(value % 100))); return;
      case 5: out(head + "46" + fmt("%02d", static_cast<int>(value % 100))); return;
      case 6: out(head + (set ? "11" : "12")); return;
      case 7: out(head + (set ? "09" : "10")); return;
      case 8: out(head + (set ? "07" : "08")); return;
      case 9: out(head + (set ? "34" : "35")); return;
      case 10: out(head + (set ? "39" : "40")); return;
      default: return;
    }
  }
  if (k != 6) return;
  const bool ov = line != 0;
  const int n = line;
  const auto colour = [&](const char* r, const char* g, const char* b) {
    const int c = set ? 0 : 255;
    if (ov) out(fmt("S%d%s%03d\n\rS%d%s%03d\n\rS%d%s%03d\n\r", n, r, c, n, g, c, n, b, c));
    else out(fmt("SF1%s%03d\n\rSF1%s%03d\n\rSF1%s%03d\n\r", r, c, g, c, b, c));
  };
  switch (field) {
    // The frame text is empty until a kind 6 frame has been shown; before that only the commands
    // go out.
    case 0: out((ov ? std::string("SZ\n\rS1S\n\r") : std::string("SFZ\n\rSFM0\n\r")) + frame_text_); return;
    case 1: out((ov ? std::string("S1S\n\r") : std::string("SFM0\n\r")) + frame_text_); return;
    case 2:
    case 9:
    case 10: root::logmsg("Set Mode %d not supported for DX 2200 overlay\n\r", field); return;
    case 3: out(ov ? fmt("S%dX%04d\n\rSU\n\r", n, value) : fmt("SF1X%04d\n\r", value)); return;
    case 5: out(ov ? fmt("S%dY%04d\n\r", n, value) : fmt("SF1Y%04d\n\r", value)); return;
    case 6: colour("R", "G", "B"); return;
    case 7: colour("BR", "BG", "BB"); return;
    case 8: out(ov ? fmt("S%d%c\n\r", n, set ? 'S' : 'H') : fmt("SF1%c\n\r", set ? 'D' : 'H')); return;
    case 13: out(ov ? fmt("S1BA%03d\n\r", value) : fmt("SF1BA%03d\n\r", value)); return;
    case 14:
      // 0 and 100 have fixed commands; another value goes out as a number, 40 as M5 and A040.
      if (value == 0) out("M1\n\rI1\n\r");
      else if (value == 100) out("M1\n\rI2\n\r");
      else out(fmt("M5\n\rA%03d\n\r", value));
      return;
    case 15: out(ov ? fmt("S1F%03d\n\r", value) : fmt("SF1F%03d\n\r", value)); return;
    default: return;
  }
}

}  // namespace tavix::hw
