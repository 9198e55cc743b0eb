/*
 * Answers a controlling program over a serial line with fixed-size frames. zezira_poll reads a few
 * bytes, ZeziraReceiver joins them into whole frames, and zezira_handle_frame sends each by its
 * type letter to command, parameter or status, whose reply goes out through zezira_send_frame. Rig
 * actions and values come from the callbacks in g_services; the port, receiver and port number
 * live in g_link. A port must be open before polling has any effect, and zezira_start_control
 * retries the opening when it is not.
 */
#include "operator/tools/stopmotion/zezira_link.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "platform/devices/serial_line.h"

namespace tavix::tools {

namespace {

constexpr int kBaud = 57600;
constexpr int kReadTimeoutMs = 1;
constexpr double kVersion = 1.1;

ZeziraServices g_services;
ZeziraLink g_link;

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  // Longer results are cut at 63 characters; zezira_frame sends no more than 10 of them.
  char buf[64];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// The value of a frame: the leading number from offset 4 (at most the
// frame's 12 characters). `ok` is false when it is not finite or is beyond
// a 32-bit integer.
double frame_value(const std::string& frame, bool& ok) {
  // One byte more than the 12 copied, so the zero-filled array always ends the string for strtod.
  char text[kZeziraFrameSize - 3] = {};
  if (frame.size() > 4) std::memcpy(text, frame.data() + 4, std::min<std::size_t>(frame.size() - 4, sizeof text - 1));
  const double v = std::strtod(text, nullptr);
  // The limits are one wider than int because callers truncate: 2147483647.5 passes and becomes
  // 2147483647, while 2147483648 is refused.
  ok = std::isfinite(v) && v > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
       v < static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  return v;
}

// The fallback's type must equal the callback's result type, hence 0.0f for floats and 0.0 for the
// interocular.
template <class T, class... A>
T call(const std::function<T(A...)>& f, T otherwise, A... a) {
  return f ? f(a...) : otherwise;
}

ZeziraReply reply(char type, char code, std::string text) { return ZeziraReply{true, type, code, std::move(text)}; }

// Code F is answered with Ack or Nack; S, T and X act without building an answer.
ZeziraReply command(const std::string& frame, char code) {
  const ZeziraServices& s = g_services;
  switch (code) {
    case 'F': {
      bool ok = false;
      const double v = frame_value(frame, ok);
      if (!ok) {
        log_error("Zezira asked for a frame that is not a frame number - %s\n", frame.c_str());
        return reply('C', 'F', "Nack");
      }
      const double whole = std::trunc(v);
      if (s.set_current_frame) s.set_current_frame(static_cast<float>(whole));
      // The fraction is kept apart from the whole frame: 12.75 sets frame 12 and sub_frame 0.75,
      // and -3.25 gives -3 and -0.25.
      g_link.sub_frame = static_cast<float>(v - whole);
      // Runs after the new frame is set, and in state 1 only, although state 3 is reported under
      // the same name.
      if (call(s.run_state, 0) == 1 && s.step_prep) s.step_prep();
      return reply('C', 'F', "Ack");
    }
    case 'S':
      if (s.shoot) s.shoot();
      return {};
    case 'T':
      if (s.turnover) s.turnover();
      return {};
    case 'X':
      if (s.stop) s.stop();
      return {};
    default:
      log_info("Got a C packet from Zezira I did not understand - %s \n", frame.c_str());
      return reply('C', code, "Nack");
  }
}

ZeziraReply parameter(const std::string& frame, char code) {
  if (code != 'P') {
    log_info("Got a P packet from Zezira I did not understand - %s \n", frame.c_str());
    return reply('P', code, "Nack");
  }
  bool ok = false;
  const double v = frame_value(frame, ok);
  // Text without a number reads as 0 and is refused here as well. Together the two tests make the
  // cast below fit an int and yield at least 1, so 2.9 becomes 2.
  if (!ok || v < 1.0) {
    log_error("Zezira asked for a frame increment that cannot be used - %s\n", frame.c_str());
    return {};
  }
  if (g_services.set_frame_increment) g_services.set_frame_increment(static_cast<int>(v));
  return {};
}

// Each query is answered under its own code, so the asker can match the answer to the question. An
// unset callback is reported as its fallback value.
ZeziraReply status(const std::string& frame, char code) {
  const ZeziraServices& s = g_services;
  // Drops the fraction towards zero: 12.9 is sent as "12".
  auto whole = [](float f) { return format("%d", static_cast<int>(f)); };
  switch (code) {
    case 'A': return reply('S', code, "Not Done");
    case 'B': return reply('S', code, whole(call(s.move_start, 0.0f)));
    case 'E': return reply('S', code, whole(call(s.move_end, 0.0f)));
    case 'F': return reply('S', code, whole(call(s.current_frame, 0.0f)));
    // Padded to at least six characters: 2.5 is sent as " 2.500".
    case 'I': return reply('S', code, format("%6.3f", call(s.interocular, 0.0)));
    // The distance between the ends, not the count of frames: a move from 1 to 12 gives 11.
    case 'L': return reply('S', code, whole(call(s.move_end, 0.0f) - call(s.move_start, 0.0f)));
    case 'S': return reply('S', code, zezira_state_name(call(s.run_state, 0)));
    case 'V': return reply('S', code, format("%5.3f", static_cast<double>(call(s.camera_speed, 0.0f))));
    // Only the low 16 bits are used, read as signed: 65535 is sent as "Error -1".
    case 'X': return reply('S', code, format("Error %d", static_cast<int>(static_cast<std::int16_t>(call(s.error_number, 0)))));
    case 'Y': return reply('S', code, call(s.right_eye, false) ? "Right" : "Left");
    case 'v': return reply('S', code, format("%5.3f", kVersion));
    default:
      log_info("Got an S packet from Zezira I did not understand - %s \n", frame.c_str());
      return reply('S', code, "Nack");
  }
}

void report_lost() {
  // Logged once for each opening; zezira_open_serial clears the flag.
  if (g_link.lost_reported) return;
  g_link.lost_reported = true;
  log_error("The Zezira port %s is no longer accessible, Zezira is not polled any more\n", g_link.port_name.c_str());
}

}  // namespace

ZeziraServices& zezira_services() { return g_services; }
void reset_zezira_services() { g_services = ZeziraServices{}; }
ZeziraLink& zezira_link() { return g_link; }
void reset_zezira_link() {
  // Closed explicitly before the whole link, with its receiver and port number, is replaced.
  g_link.port.close();
  g_link = ZeziraLink{};
}

// Outgoing frames begin with "FD", incoming ones with "DF". Text fills bytes 4 to 13, padded with
// spaces or cut at 10 characters. Type S, code D and "Done" give "FDSDDone", six spaces, the check
// byte '5' and the closing 'X'.
ZeziraFrame zezira_frame(char type, char code, std::string_view text) {
  ZeziraFrame f;
  f.fill(' ');
  f[0] = 'F';
  f[1] = 'D';
  f[2] = type;
  f[3] = code;
  const std::size_t n = std::min<std::size_t>(text.size(), 10);
  for (std::size_t i = 0; i < n; ++i) f[4 + i] = text[i] == '\0' ? ' ' : text[i];
  // The XOR runs over the first 14 bytes, padding included, so it must come after the text is in
  // place.
  char x = 0;
  for (std::size_t i = 0; i < 14; ++i) x = static_cast<char>(x ^ f[i]);
  f[14] = x;
  f[15] = 'X';
  return f;
}

// Hands out at most one frame; the caller goes on with next() until it returns false.
bool ZeziraReceiver::add(const char* data, std::size_t n, std::string& frame) {
  for (std::size_t i = 0; i < n; ++i) {
    if (count_ >= kZeziraBufferSize) break;
    buffer_[count_++] = data[i];
  }
  if (count_ >= kZeziraBufferSize) {
    // A full buffer is emptied completely, even when it holds a whole frame, and reception starts
    // again with the next bytes.
    count_ = 0;
    return false;
  }
  return next(frame);
}

bool ZeziraReceiver::next(std::string& frame) {
  // Up to a "DF"; a last lone 'D' may be the start of one split over reads.
  std::size_t drop = 0;
  while (drop < count_ && !(buffer_[drop] == 'D' && (drop + 1 == count_ || buffer_[drop + 1] == 'F'))) ++drop;
  if (drop > 0) {
    std::memmove(buffer_.data(), buffer_.data() + drop, count_ - drop);
    // Noise before the frame start is gone for good, even when no whole frame follows yet.
    count_ -= drop;
  }
  if (count_ < kZeziraFrameSize) return false;
  const char* end = static_cast<const char*>(std::memchr(buffer_.data(), '\0', kZeziraFrameSize));
  // A NUL ends the string early, so a frame may be shorter than its nominal size; readers of it
  // must check the length.
  frame.assign(buffer_.data(), end ? static_cast<std::size_t>(end - buffer_.data()) : kZeziraFrameSize);
  // The full frame size is removed whatever the string's length, which keeps the next frame
  // aligned.
  std::memmove(buffer_.data(), buffer_.data() + kZeziraFrameSize, count_ - kZeziraFrameSize);
  count_ -= kZeziraFrameSize;
  return true;
}

const char* zezira_state_name(int run_state) {
  switch (run_state) {
    case 1:
    case 3: return "R_GRDY";
    case 4: return "R_RRDY";
    case 5: return "R_GOIN";
    case 6: return "R_PRER";
    case 7: return "R_RUNN";
    case 8: return "R_PSTR";
    default:
      log_info("Zezira got state OTHER from runstate %d\n", run_state);
      return "R_OTHER";
  }
}

ZeziraReply zezira_handle_frame(const std::string& frame) {
  // A frame cut short by a NUL gets type '\0' and is answered with a Nack by the default case.
  const char type = frame.size() > 2 ? frame[2] : '\0';
  const char code = frame.size() > 3 ? frame[3] : '\0';
  switch (type) {
    case 'C':
      log_info("Drg Command %s\n", frame.c_str());
      return command(frame, code);
    case 'P':
      log_info("Drg Param %s\n", frame.c_str());
      return parameter(frame, code);
    case 'S':
      log_info("Drg Status %s\n", frame.c_str());
      return status(frame, code);
    default:
      log_info("Got a packet from Zezira I did not understand - %s \n", frame.c_str());
      return reply(type, code, "Nack");
  }
}

// Returns 0 for "None" in any case, 1..20 for a usable port and -1 for anything else. The first
// run of digits counts: "Com5" gives 5, "Com0" and "Com21" give -1.
int zezira_port_from_setting(const std::string& text) {
  if (text.size() >= 4 && ::strncasecmp(text.c_str(), "None", 4) == 0) return 0;
  const std::string t = text.substr(0, 48);
  std::size_t at = 0;
  while (at < t.size() && !std::isdigit(static_cast<unsigned char>(t[at]))) ++at;
  if (at == t.size()) return -1;
  // The loop stops once n passes 20, so a long run of digits cannot overflow: "Com12345" stops at
  // 123 and gives -1.
  long n = 0;
  while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) && n <= 20) n = n * 10 + (t[at++] - '0');
  return n >= 1 && n <= 20 ? static_cast<int>(n) : -1;
}

void zezira_open_port(const std::string& setting) {
  const int n = zezira_port_from_setting(setting);
  if (n == 0) {
    g_link.port_number = 0;
    log_info("No serial port defined for Zezira\n");
    return;
  }
  if (n < 0) {
    log_error("Incorrect Zezira serial port, should be Com1 to Com20, not %s\n", setting.substr(0, 48).c_str());
    return;
  }
  // Stored before the attempt, so zezira_start_control can try the same port again if opening
  // fails now.
  g_link.port_number = n;
  (void)zezira_open_serial(n - 1);
}

// Takes an index from 0, so 4 opens Com5.
bool zezira_open_serial(int index) {
  g_link.port.close();
  // A half-received frame from the earlier connection must not be joined to new bytes.
  g_link.receiver = ZeziraReceiver{};
  g_link.lost_reported = false;
  const std::string name = "Com" + std::to_string(index + 1);
  const std::string path = devices::com_port_path(index + 1);
  std::string error;
  if (path.empty() || !g_link.port.open(path, error)) {
    log_info("Failed to open the selected port %s\n\r", name.c_str());
    shell::error_box("Failed to open selected port %s\n%s", name.c_str(), error.c_str());
    return false;
  }
  g_link.port_name = name;
  log_info("Opened port for Tavix\n");
  std::string line_error;
  // A failure here is only logged: the port stays open and the function still returns true.
  if (!devices::set_serial_line(g_link.port.fd(), kBaud, line_error)) {
    log_error("Z: Error setting Device Control Block port %d, protocol not set\n", index + 1);
  }
  // Sets nothing on the port; zezira_poll passes the timeout with each read.
  log_info("Setting serial real timeout to %d millisecond!\n", kReadTimeoutMs);
  log_info("Opened Serial port %s OK\n", name.c_str());
  return true;
}

void zezira_send_frame(char type, char code, std::string_view text) {
  const ZeziraFrame f = zezira_frame(type, code, text);
  const std::string shown(f.data(), f.size());
  // Comes before the check for an open port, so the log shows replies that had no line to go out
  // on.
  log_info("Drgn Resp %s\n", shown.c_str());
  if (!g_link.port.is_open()) return;
  const devices::SerialResult r = g_link.port.write(f.data(), f.size());
  if (r.status == devices::SerialStatus::Lost) report_lost();
  else if (!r.ok()) log_error("The Zezira port %s errored with code %d\n", g_link.port_name.c_str(), r.code);
}

void zezira_tell_done() {
  if (!g_link.port.is_open()) return;
  zezira_send_frame('S', 'D', "Done");
  log_info("Tell Zezira Done\n");
}

void zezira_tell_version() {
  if (!g_link.port.is_open()) return;
  // This text is separate from kVersion, which answers the 'v' query as "1.100"; a version change
  // has to touch both.
  zezira_send_frame('S', 'v', "v1.1");
  log_info("Tell Zezira Versionv1.1\n");
}

void zezira_poll() {
  if (!g_link.port.is_open()) return;
  char buf[kZeziraFrameSize];
  const devices::SerialResult r = g_link.port.read(buf, sizeof buf, kReadTimeoutMs);
  if (r.status == devices::SerialStatus::Lost) {
    report_lost();
    return;
  }
  // Silence within the timeout is the normal case and ends the poll without a log line.
  if (!r.ok() || r.count == 0) return;
  std::string frame;
  bool ready = g_link.receiver.add(buf, r.count, frame);
  while (ready) {
    const ZeziraReply rep = zezira_handle_frame(frame);
    if (rep.send) zezira_send_frame(rep.type, rep.code, rep.text);
    log_info("Got Zezira command - %s\n", frame.c_str());
    // Checked again because handling the frame ran callbacks and perhaps a write.
    if (!g_link.port.is_open()) return;
    ready = g_link.receiver.next(frame);
  }
}

bool zezira_start_control(const ZeziraStartServices& s) {
  // Covers a port that failed at startup or was closed since. Number 0, meaning none is
  // configured, skips the attempt and leads to the error box.
  if (!g_link.port.is_open() && g_link.port_number >= 1 && g_link.port_number <= 20) {
    (void)zezira_open_serial(g_link.port_number - 1);
  }
  if (!g_link.port.is_open()) {
    shell::error_box("Failed to open Zezira port\n");
    return false;
  }
  if (s.start_control) s.start_control();
  // Sent after start_control has run, and only with the port known to be open.
  zezira_tell_version();
  return true;
}

}  // namespace tavix::tools
