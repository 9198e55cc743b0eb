#pragma once
// The onboard run of a network-direct rig: the move is loaded into the nodes
// and run by them, the "Remote Mode" panel sending go-to, shoot, step, pause,
// continue and stop to node 1 and following the state the nodes report in
// the network-direct record. The panel's states and buttons are a model of
// their own (onboard_panel.md draws the table), the window only shows it.
//
// Window thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "common/nwd_record.h"
#include "platform/ui/window.h"

namespace tavix::remote {

inline constexpr int kCmdOnboardForward = 1406;
inline constexpr int kCmdOnboardBack = 1407;

enum OnboardState : int {
  kOnboardIdle = 10,
  kOnboardLoading = 20,
  kOnboardReadyToGoto = 30,
  kOnboardGoingTo = 40,
  kOnboardReady = 50,
  kOnboardRunning = 60,
  kOnboardCompleted = 70,
  kOnboardStopped = 80,
  kOnboardPaused = 90,
  kOnboardClosed = 100,
};

// The nodes' reports in the remote status word.
inline constexpr int kNodesAtGotoReady = 21;
inline constexpr int kNodesLoaded = 22;
inline constexpr int kNodesAtPosition = 41;
inline constexpr int kNodesGotoStopped = 42;
inline constexpr int kNodesCompleted = '=';
inline constexpr int kNodesStopped = '>';
inline constexpr int kNodesPaused = '?';

// Command letters to node 1.
inline constexpr char kOnboardAck = '4';
inline constexpr char kOnboardShoot = '5';
inline constexpr char kOnboardStep = '6';
inline constexpr char kOnboardStop = '7';
inline constexpr char kOnboardGoto = '8';
inline constexpr char kOnboardPause = '9';
inline constexpr char kOnboardContinue = ':';

inline constexpr std::size_t kOnboardPacketBytes = 80;
using OnboardPacket = std::array<std::uint8_t, kOnboardPacketBytes>;
// A command packet to node 1, every byte not named zero: the letter, the
// node, the status acknowledged (16 bits at 2), the go-to time x 50 (32 bits at 4).
OnboardPacket onboard_packet(char letter, int status = 0, std::int32_t goto_time_x50 = 0);

enum OnboardButton : int {
  kBtnLoadCont,
  kBtnLoadStep,
  kBtnGoto,
  kBtnShoot,
  kBtnStep,
  kBtnPause,
  kBtnContinue,
  kBtnStop,
  kBtnExit,
  kOnboardButtons
};

struct OnboardModel {
  int state = kOnboardIdle;
  int direction = 0;  // 0 forward, 1 back
  std::array<bool, kOnboardButtons> enabled{};
  std::string status = "Remote Mode";
  // The nodes' state was seen and answered by this panel (a load it started,
  // or an opening of its own): no further opening of its own.
  bool active = false;
};

// The title for a direction.
std::string onboard_title(int direction);
// A fresh panel: Stop disabled, the rest enabled, "Remote Mode".
OnboardModel onboard_opened(int direction);
// One timer tick over the record's remote status and frame: the model moved
// as the table says; true with `ack` set when a status is to be acknowledged
// (the record's status and frame are then cleared by the caller's send).
bool onboard_tick(OnboardModel& m, int status, int frame, int run_kind, OnboardPacket& ack);
// A button's own step (Goto, Shoot, Step, Pause, Continue, Stop): the buttons,
// state and status it sets, and the letter to send (0: none).
char onboard_press(OnboardModel& m, OnboardButton b, int run_kind);
// The panel opening by itself on a run the nodes report.
void onboard_auto_opened(OnboardModel& m, int status, int run_kind);
// True in the states where the nodes move on the panel's command, so a
// panel closed or an operator stop there must stop them.
bool onboard_nodes_moving(int state);

// ---- The panel in the program ----

// What the panel does with the controller. The program fills these from the
// link; tests record them.
struct OnboardLinks {
  std::function<int(const OnboardPacket&)> send_packet;
  // Sends the record after `change` edited it (under the record's lock).
  std::function<int(const std::function<void(nwd::Record&)>& change)> send_record;
  // A copy of the record as the poll last read it.
  std::function<nwd::Record()> record;
  std::function<int()> prepare;                         // the move prepared for a forward run
  std::function<int()> run_engine;                      // the prepared move run from the engine's side
  std::function<int(int interval, int& out)> generate;  // the nodes' position stream
  std::function<float()> goto_time_secs;
  std::function<int(int direction)> start_frame;        // the move's start (0) or end (1) frame
};
OnboardLinks& onboard_links();

// The time-lapse timing check the step load needs: the interval between
// frames in controller ticks, 0 when the operator's timing does not hold.
struct OnboardServices {
  std::function<int()> tlapse_check_timing;
};
OnboardServices& onboard_services();

// Opens (or shows again) the panel for a direction (menu 1406 / 1407).
void remote_panel_open(int direction);
// Timer 35.
void remote_panel_tick();
// The poll: the nodes report an onboard run the panel did not start.
void remote_panel_auto_open();
// The operator stop: the nodes of an onboard run stop with it.
void onboard_stop_with_holder();
// Closes the panel (uninstall, tests) without a word to the nodes.
void close_remote_panel();
// The panel's model (null when closed) and window (tests).
const OnboardModel* remote_panel_model();
struct OnboardProbe {
  std::string title;
  std::array<bool, kOnboardButtons> enabled{};
  std::string status;
};
bool remote_panel_probe(OnboardProbe& out);
// The panel's button `b` (null when closed), for tests' clicks.
ui::Window* remote_panel_button(OnboardButton b);
ui::Window* remote_panel_window();

}  // namespace tavix::remote
