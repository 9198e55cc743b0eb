#pragma once
// The tablet remote's side of the link: frames on the stream (an 8-byte
// little-endian length, then that many bytes of a serialized update), the
// update's elements, and what each element the tablet reports does: the
// zoom slider, focus knob and joystick drive axes; Play, Record, Stop, the
// move and camera buttons act on the multi-camera state. Replies light the
// tablet's buttons, one element a frame.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavix::remote {

inline constexpr std::size_t kTabletLengthBytes = 8;
inline constexpr std::size_t kTabletFrameBytes = 4096;
inline constexpr std::size_t kTabletMessageBytes = kTabletFrameBytes - kTabletLengthBytes;  // 4088
inline constexpr int kTabletPort = 5000;

enum TabletColor : int { kWhite = 0, kRed = 1, kBlue = 2, kGreen = 3 };
enum TabletElementId : int {
  kElementValue = 1,
  kElementZoom = 2,
  kElementFocus = 3,
  kElementJoystick = 4,
  kElementPlay = 6,
  kElementRecord = 7,
  kElementStop = 8,
  kElementFirstMove = 10,
  kElementLastMove = 23,
  kElementFirstCamera = 24,
  kElementLastCamera = 30,
};

// Joins received bytes into whole messages: split frames are joined, several
// in one read are all handed on. A frame announcing more than 4088 bytes
// breaks the stream: feed answers false and the connection is to close.
class TabletFramer {
 public:
  bool feed(const std::uint8_t* data, std::size_t n,
            const std::function<void(const std::uint8_t* message, std::size_t size)>& on_message);
  std::size_t held() const { return buf_.size(); }

 private:
  std::vector<std::uint8_t> buf_;
};

struct TabletElement {
  int id = 0;
  int state = 0;
  int brightness = 0;
  std::string text;
  int color = kWhite;
};

// The elements of one update; none when the bytes are no update (an element
// without its id among them).
std::optional<std::vector<TabletElement>> tablet_parse_update(const std::uint8_t* data, std::size_t size);
// One element as a whole frame, its state left unset.
std::vector<std::uint8_t> tablet_element_frame(int id, int brightness, const std::string& text, int color);

// Axis demands of the tablet's controls.
// Zoom slider 0..249 to a position between the limits.
float tablet_zoom_target(int state, float min_limit, float max_limit);
// Focus knob from `last` to `now` (wrapping at 3600): the step and its speed
// demand (step / 60 within -1..1).
struct FocusMove {
  int delta = 0;
  float demand = 0.0f;
};
FocusMove tablet_focus_move(int last, int now);
// One joystick coordinate 0..255 (centre 124, a dead band 100..148) to a
// demand within -1..1.
float tablet_joystick_demand(int coordinate);
// The camera of a camera button id (24..30), limited to 0..4.
int tablet_camera_of(int id);

}  // namespace tavix::remote

namespace tavix::remote {

// What the tablet's elements reach beyond the multi-camera state.
struct TabletServices {
  std::function<void(const std::vector<std::uint8_t>& frame)> send;
  std::function<int(int mode, int axis, float value)> move_axis_mode;
  // An axis' minimum and maximum limits; none when either is blank.
  std::function<std::optional<std::pair<float, float>>(int axis)> axis_limits;
};
TabletServices& tablet_services();

// The link's memory of the tablet's elements (-1: not reported since the
// connection started).
struct TabletState {
  bool connected = false;
  int play = -1, record = -1, stop = 0, zoom = 0, focus = 0;
  std::array<int, 14> moves{};
  std::array<int, 5> cameras{};
  bool focus_driving = false;
  int last_lit = 0;
  bool play_blink = false, record_blink = false;
  TabletState();
};
TabletState& tablet_state();
void reset_tablet_state();

// A tablet connected: every button's state unknown, the master head's slots
// tested, the buttons lit.
void tablet_connected();
// The connection closed: the axes the tablet drives at a speed stop.
void tablet_closed();
// One update's elements, in order.
void tablet_handle(const std::vector<TabletElement>& elements);
void tablet_light_transport(int id);
void tablet_select_move(int slot);
void tablet_refresh_cameras();

}  // namespace tavix::remote
