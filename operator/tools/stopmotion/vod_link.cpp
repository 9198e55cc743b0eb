/*
 * Polls a text file left by the capture program, turns its lines into a request and has the rig
 * carry it out, answering through a second text file. vod_read_status takes the status file when
 * its write time is newer than the one in g_link, parses it and passes the request to vod_act,
 * which ends in a shoot or in vod_goto_frame. The rig is reached through the callbacks in
 * g_services. Refusals go back through vod_write_status. The link's folder must be set before
 * reading or writing, since both paths are built from it.
 */
#include "operator/tools/stopmotion/vod_link.h"

#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "common/log.h"
#include "operator/shell/messages.h"

namespace tavix::tools {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLines = 1000;

VodServices g_services;
VodLink g_link;

// Lets a callback stay unset: `otherwise` is returned in its place. T is deduced from both the
// callback and the fallback, so their types must match exactly; that is why callers write 0.0f for
// a float, or cast nullptr to const char*.
template <class T, class... A>
T call(const std::function<T(A...)>& f, T otherwise, A... a) {
  return f ? f(a...) : otherwise;
}

std::string trim(const std::string& s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

// A whole decimal integer that fits an int.
bool whole_number(const std::string& text, int& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // On platforms with a 64-bit long, 99999999999 parses without ERANGE, so the int limits are
  // needed too. The test on *end refuses text after the number, such as "10a".
  if (errno != 0 || end == text.c_str() || *end != '\0' || v < std::numeric_limits<int>::min() ||
      v > std::numeric_limits<int>::max()) {
    return false;
  }
  out = static_cast<int>(v);
  return true;
}

// Whole nanoseconds, so that two writes within one second still differ: 1000 s and 500 ns give
// 1000000000500.
std::int64_t write_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// An error of a file open, logged only when it differs from the last one.
void report(int error, int& last, const char* busy_text) {
  // Callers set `last` back to 0 after a success, so an error that returns after a recovery is
  // logged again.
  if (error == last) return;
  last = error;
  if (error == EBUSY || error == ETXTBSY) log_info("%s\n", busy_text);
  else log_info("%s\n", std::strerror(error));
}

}  // namespace

VodServices& vod_services() { return g_services; }
void reset_vod_services() { g_services = VodServices{}; }
VodLink& vod_link() { return g_link; }
void reset_vod_link() { g_link = VodLink{}; }

fs::path vod_default_folder(const std::string& setting, const std::string& home) {
  std::error_code ec;
  // The error_code overload keeps an unreadable path from throwing; it falls through to the home
  // folder like any other setting that names no folder.
  if (!setting.empty() && fs::is_directory(setting, ec)) return fs::path(setting);
  return fs::path(home) / "SMPv7_Projects";
}

// Keys match without regard to case and unknown ones are skipped. If a key is repeated, the last
// usable value wins; for shoot the last line decides, even back to false.
VodRequest vod_parse_status_text(const std::string& text) {
  VodRequest r;
  std::istringstream in(text);
  std::string line;
  // Blank and skipped lines count towards the limit as well.
  for (int n = 0; n < kMaxLines && std::getline(in, line); ++n) {
    // A line must start with a letter or digit in its first column, so an indented "
    // current_frame=4" or a "#" line is ignored.
    if (line.empty() || !std::isalnum(static_cast<unsigned char>(line[0]))) continue;
    const std::size_t key_end = line.find_first_of("=?;:!|\t\"");
    const std::string key = trim(line.substr(0, key_end));
    std::string value;
    if (key_end != std::string::npos) {
      const std::string rest = line.substr(key_end + 1);
      // A second separator ends the value: "current_frame:8|anything" gives the key
      // "current_frame" and the value "8".
      value = trim(rest.substr(0, rest.find_first_of("=?;!|\"")));
    }
    auto is = [&](const char* name) { return ::strcasecmp(key.c_str(), name) == 0; };
    if (is("current_frame")) {
      int f = 0;
      if (whole_number(value, f)) {
        r.has_frame = true;
        r.frame = f;
      } else {
        log_error("Stop Motion Pro asked for frame \"%s\", which is no frame number\n", value.c_str());
      }
    } else if (is("current_exposure")) {
      int e = 0;
      if (whole_number(value, e)) {
        r.has_eye = true;
        r.right_eye = e != 1;
      } else {
        log_error("Stop Motion Pro named exposure \"%s\", which is no number\n", value.c_str());
      }
    } else if (is("fps")) {
      char* end = nullptr;
      const double v = std::strtod(value.c_str(), &end);
      // Text after the number is tolerated here, unlike for frames: "25 fps" gives 25. The finite
      // test is needed because strtod also accepts "inf" and "nan".
      if (end != value.c_str() && std::isfinite(v) && v > 0.0 && v < 1.0e6) {
        r.has_fps = true;
        r.fps = v;
      } else {
        log_error("Stop Motion Pro asked for a camera speed of \"%s\", which cannot be used\n", value.c_str());
      }
    } else if (is("shoot")) {
      r.shoot = value.size() >= 4 && ::strncasecmp(value.c_str(), "true", 4) == 0;
    }
  }
  return r;
}

const char* vod_error_text(int error) {
  switch (error) {
    case 1: return "No entered Job to run";
    case 2: return "Move is illegal or too fast";
    case 3: return "Axis is tripped";
    case 4: return "Command frame is out of range of the move";
    case 5: return "Not a stereoscopic move";
    case 6: return "Not Ready";
    default: return "";
  }
}

std::string vod_reply_text(int frame, const std::string& status, int error, int begin, int end, int exposure) {
  std::string out = "[Tavix_Info]\n";
  if (frame != kVodNoFrame) out += "current_frame=" + std::to_string(frame) + "\n";
  if (!status.empty()) out += "status=" + status + "\n";
  // The range test keeps an "error=" line with no text out of the reply.
  if (error >= 1 && error <= 6) out += std::string("error=") + vod_error_text(error) + "\n";
  out += "begin_frame=" + std::to_string(begin) + "\n";
  out += "end_frame=" + std::to_string(end) + "\n";
  if (exposure == 1 || exposure == 2) out += "current_exposure=" + std::to_string(exposure) + "\n";
  return out;
}

// Builds the reply from the rig's present values, writes it beside the target and renames it into
// place. A status outside 0..59, such as the -1 passed in this file, leaves the status line out.
bool vod_write_status(int frame, int status, int error) {
  const VodServices& s = g_services;
  std::string status_text;
  if (status >= 0 && status <= 59) {
    const char* t = call(s.status_name, static_cast<const char*>(nullptr), status);
    status_text = t ? t : "";
  }
  // 0 leaves the eye out of the reply when the rig is not stepping in stereo; otherwise 1 is left
  // and 2 is right.
  const int exposure = call(s.stereo_stepping, false) ? (call(s.right_eye, false) ? 2 : 1) : 0;
  const std::string text =
      vod_reply_text(frame, status_text, error, static_cast<int>(call(s.move_start, 0.0f)),
                     static_cast<int>(call(s.move_end, 0.0f)), exposure);
  const fs::path target = g_link.folder / kVodReplyFile;
  // In the same folder as the target, so the rename stays on one file system and a reader finds
  // either the old reply or the complete new one.
  const fs::path temp = g_link.folder / (std::string(kVodReplyFile) + ".part");
  int failed = 0;
  {
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (f == nullptr) {
      failed = errno;
    } else {
      const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      // Kept before fclose, which may change errno.
      const int write_error = errno;
      // fclose flushes buffered data, so a full disk may show up only here; the rename must wait
      // for its result.
      if (std::fclose(f) != 0 || !written) failed = written ? errno : write_error;
      if (failed == 0 && std::rename(temp.c_str(), target.c_str()) != 0) failed = errno;
      if (failed != 0) std::remove(temp.c_str());
    }
  }
  if (failed != 0) {
    report(failed, g_link.last_write_error, "File opened by another process");
    return false;
  }
  g_link.last_write_error = 0;
  return true;
}

void vod_start_control() {
  if (g_services.hold_rig) g_services.hold_rig();
  // With 0 remembered, a status file written before control started counts as new and is acted on
  // at the next read.
  g_link.last_write_ns = 0;
}

void vod_read_status() {
  const fs::path path = g_link.folder / kVodStatusFile;
  struct stat before {};
  if (::stat(path.c_str(), &before) != 0) {
    report(errno, g_link.last_read_error, "File opened bu another process");
    return;
  }
  g_link.last_read_error = 0;
  // An empty file returns before its time is stored, so text that later arrives with the same
  // write time is still read.
  if (write_ns(before) <= g_link.last_write_ns || before.st_size <= 0) return;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    report(errno != 0 ? errno : EIO, g_link.last_read_error, "File opened bu another process");
    return;
  }
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  struct stat after {};
  // Still being written: read again on the next poll.
  if (::stat(path.c_str(), &after) != 0 || write_ns(after) != write_ns(before) || after.st_size != before.st_size ||
      static_cast<std::size_t>(after.st_size) != text.str().size()) {
    return;
  }
  // Stored before acting, so a request that fails is not repeated on each poll; it takes a newer
  // write to trigger another.
  g_link.last_write_ns = write_ns(before);
  vod_act(vod_parse_status_text(text.str()));
}

void vod_act(const VodRequest& r) {
  const VodServices& s = g_services;
  bool go = false;
  // The frame to return to when only the eye changes.
  int frame = static_cast<int>(call(s.current_frame, 0.0f));
  if (r.has_frame) {
    frame = r.frame;
    if (s.ctl_stop) s.ctl_stop();
    go = true;
  }
  // Compared as floats, the type the rig holds: 23.976 as a double would differ from its own float
  // value each time.
  if (r.has_fps && static_cast<float>(r.fps) != call(s.camera_speed, 0.0f) && s.set_camera_speed) {
    s.set_camera_speed(static_cast<float>(r.fps));
  }
  if (r.has_eye && call(s.stereo_stepping, false) && r.right_eye != call(s.right_eye, false)) {
    const bool was_right = call(s.right_eye, false);
    if (s.set_right_eye) s.set_right_eye(r.right_eye);
    if (s.download_move) s.download_move();
    log_info("Changing from %s eye to %s eye\n", was_right ? "right" : "left", r.right_eye ? "right" : "left");
    // The other eye has its own position at the same frame, so the go-to runs even if no frame was
    // asked for.
    go = true;
  }
  if (r.shoot) {
    if (!call(s.wait_for_idle, false)) log_info("Stop Motion Pro shoot: the controller did not come back to idle\n");
    if (s.clear_camera_enabled) s.clear_camera_enabled();
    (void)call(s.prepjob, 0, 0);
    if (s.execute_run) s.execute_run();
    // prepjob's result is not used; the controller's state after the run decides. An unset
    // run_state gives -1, which is answered as error 6.
    if (call(s.run_state, -1) == 4) {
      if (s.shoot) s.shoot();
    } else {
      (void)vod_write_status(static_cast<int>(call(s.current_frame, 0.0f)), -1, 6);
    }
    return;
  }
  if (go) vod_goto_frame(frame);
}

void vod_goto_frame(int frame) {
  const VodServices& s = g_services;
  if (!call(s.wait_for_idle, false)) log_info("Stop Motion Pro go-to: the controller did not come back to idle\n");
  // Checked before set_frames, so a refused frame leaves the current frame as it was. Both ends
  // are allowed: a move from 1 to 12 takes 1 and 12.
  if (static_cast<float>(frame) < call(s.move_start, 0.0f) || static_cast<float>(frame) > call(s.move_end, 0.0f)) {
    shell::error_box("VOD Requested me to go to frame %d, but that is outside of the job\n", frame);
    (void)vod_write_status(kVodNoFrame, -1, 4);
    return;
  }
  if (s.set_frames) s.set_frames(static_cast<float>(frame));
  // prepjob receives only the kind, so the frame has to be set first. An unset callback counts as
  // a failure through the fallback 1.
  if (call(s.prepjob, 1, 2) != 0) {
    log_error("Error preping job for goto\n");
    (void)vod_write_status(frame, -1, 2);
    return;
  }
  if (call(s.run_prepared, 1) != 0) return;
  if (s.start_goto) s.start_goto();
}

}  // namespace tavix::tools
