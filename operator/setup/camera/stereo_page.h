#pragma once
// The "Stereo Setup" page: how the interocular distance is produced, where
// the right eye converges, which eye is shot and how stepping alternates the
// eyes (the job record and the move data), and the serial link to the
// Drusket stereo unit: the port scan, Connect with its two probes, the eye
// buttons. Apply records the link; from then on it outlives the page and the
// run monitor's take devices use it.
//
// Window thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "operator/widgets/dialog_window.h"

namespace tavix::setup {

inline constexpr int kDrusketPortsScanned = 20;
// Link modes of the job record and the move data.
inline constexpr int kStereoLinkNone = 0;
inline constexpr int kStereoLinkBinary = 1;
inline constexpr int kStereoLinkAscii = 2;
// Interocular modes: the rig, an axis, the stereo unit moves the camera.
inline constexpr int kInterocularByUnit = 2;

// What the page needs from the rest of the program.
struct StereoEnv {
  // The rig type of the rig in force (its first word).
  std::function<int()> rig_type;
  // How long a probe's answer is waited for (the unit answers within it).
  int probe_ms = 400;
};
StereoEnv& stereo_env();

// The port list: "Not Connected", then the found ports as "Com%d", with a
// remembered port the scan did not find listed in its place.
struct StereoPortList {
  std::vector<std::string> names;
  std::vector<int> ports;  // -1 for "Not Connected"
  int remembered = -1;     // the entry of the remembered port that was not found
  int selected = 0;
};
// `found`: ascending port numbers; `remembered`: -1 none; `open`: the link is open.
StereoPortList stereo_port_list(const std::vector<int>& found, int remembered, bool open);

void show_stereo_setup();
// Apply (10501): records the settings in the job and the move data and sends
// the move data; returns 1.
int apply_stereo();
void exit_stereo_setup();
// "Connect": opens the chosen port and probes the unit (binary, then ASCII).
void connect_drusket();
// "Left <-" (0) and "Right ->" (1).
void move_drusket_eye(int side);
void refresh_drusket_port_list();

widgets::CDialogWindow* stereo_setup_window();
ui::Window* stereo_control(std::string_view label);
// The page's list of ports as shown, and its choice.
const StereoPortList& stereo_ports();
int stereo_port_choice();
void set_stereo_port_choice(int entry);
// The link mode last detected (kept between openings of the page).
int stereo_link_mode();

void close_stereo_setup();
// Closes the page and the link and forgets the detected mode (tests).
void reset_stereo_setup();

}  // namespace tavix::setup
