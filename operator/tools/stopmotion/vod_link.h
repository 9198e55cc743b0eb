#pragma once
// The link to the stop-motion capture program Stop Motion Pro on this
// computer, through two small text files in its project folder: it writes
// "VOD_Status_current_posn.txt" (the frame it wants, the eye, the camera
// speed, a shoot request) and we answer in "VOD_MOCO.txt" (the frame we
// stand on, the move's first and last frame, the eye, an error).
//
// The status file is read only whole: when it is not empty and its size and
// write time are the same before and after the read (the other program may
// be writing it; a half-read file is read again on the next poll). The reply
// is written whole (a temporary file renamed over it).
//
// Window thread only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace tavix::tools {

inline constexpr char kVodStatusFile[] = "VOD_Status_current_posn.txt";
inline constexpr char kVodReplyFile[] = "VOD_MOCO.txt";
inline constexpr int kVodNoFrame = -99999;

// What a status file asks.
struct VodRequest {
  bool has_frame = false;
  int frame = 0;
  bool has_eye = false;
  bool right_eye = false;  // current_exposure: 1 left, any other integer right
  bool has_fps = false;
  double fps = 0.0;
  bool shoot = false;
};
// Reads the key = value lines (at most 1000); values that are no number
// where one is wanted are logged and left out.
VodRequest vod_parse_status_text(const std::string& text);

// The reply's text: "[Tavix_Info]", the frame (not kVodNoFrame), the status
// text (number 0..59), the error (1..6), the move's first and last frame
// and, when `exposure` is 1 or 2, the eye.
std::string vod_reply_text(int frame, const std::string& status, int error, int begin, int end, int exposure);
const char* vod_error_text(int error);  // "" for 0 and numbers outside 1..6

// What the link does to the rig; filled by the program (tests fill their own).
struct VodServices {
  std::function<const char*(int)> status_name;
  std::function<float()> move_start;
  std::function<float()> move_end;
  std::function<float()> current_frame;
  // The current frame, run start and run end all at `frame`.
  std::function<void(float)> set_frames;
  std::function<bool()> stereo_stepping;
  std::function<bool()> right_eye;
  std::function<void(bool)> set_right_eye;
  std::function<void()> download_move;
  std::function<void()> ctl_stop;
  std::function<float()> camera_speed;
  // The camera speed taken (editor field, applied, move to recalculate).
  std::function<void(float)> set_camera_speed;
  std::function<bool()> wait_for_idle;
  std::function<void()> clear_camera_enabled;
  std::function<int(int kind)> prepjob;
  std::function<void()> execute_run;  // kind 0
  std::function<int()> run_state;     // the controller's, read now (-1 unreadable)
  std::function<void()> shoot;
  // Job status 1, run status 19 and the prepared job run on the controller
  // (0 success).
  std::function<int()> run_prepared;
  // The status timer, the go-to started (with its progress window).
  std::function<void()> start_goto;
  // Job status 1, run status 19, the status timer.
  std::function<void()> hold_rig;
};
VodServices& vod_services();
void reset_vod_services();

struct VodLink {
  std::filesystem::path folder;
  std::int64_t last_write_ns = 0;  // the status file's write time last parsed
  int last_read_error = 0;
  int last_write_error = 0;
};
VodLink& vod_link();
void reset_vod_link();

// The folder at start: `StopMotionProDir` when it names a folder, else the
// home folder's "SMPv7_Projects".
std::filesystem::path vod_default_folder(const std::string& setting, const std::string& home);

// "Run from Stop Motion Pro" once confirmed.
void vod_start_control();
// The status poll's read (idle, once a second).
void vod_read_status();
// The reply; false when it could not be written (logged once per error).
bool vod_write_status(int frame, int status, int error);
// Acts on a status file's request.
void vod_act(const VodRequest& r);
void vod_goto_frame(int frame);

}  // namespace tavix::tools
