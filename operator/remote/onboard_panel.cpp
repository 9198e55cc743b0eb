/*
 * Drives a move that the nodes run by themselves, as a small state machine and a window that shows
 * it. A click reaches on_command, which changes the model through onboard_press or a load
 * function; onboard_press also yields the letter to send. The nodes' reports come back through
 * remote_panel_tick, which hands the record's values to onboard_tick, sends the acknowledgement
 * and clears the record. The model functions touch neither window nor links, so they can be tested
 * alone, and show_model copies their outcome to the controls. The panel pointer and the two
 * function tables are shared by all of it without a lock.
 */
#include "operator/remote/onboard_panel.h"

#include <cmath>
#include <memory>

#include "common/le_bytes.h"
#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/main_timers.h"
#include "operator/shell/mainframe.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_window.h"
#include "platform/ui/controls.h"
#include "platform/ui/input.h"
#include "platform/ui/painter.h"

namespace tavix::remote {

// ---- The model ----

OnboardPacket onboard_packet(char letter, int status, std::int32_t goto_time_x50) {
  // Value-initialised, so bytes no field covers go out as zero. The status is cut to its low 16
  // bits: '=' puts 0x3D at byte 2 and 0 at byte 3.
  OnboardPacket p{};
  p[0] = static_cast<std::uint8_t>(letter);
  p[1] = 1;  // node 1
  store_i16le(&p[2], static_cast<std::int16_t>(status));
  store_i32le(&p[4], goto_time_x50);
  return p;
}

std::string onboard_title(int direction) {
  return direction == 0 ? "Remote Mode      Forward Run" : "Remote Mode      Back run";
}

OnboardModel onboard_opened(int direction) {
  OnboardModel m;
  m.direction = direction;
  // Everything is enabled before Stop is taken away; state and status keep the struct's defaults.
  m.enabled.fill(true);
  m.enabled[kBtnStop] = false;
  return m;
}

namespace {

// Buttons in neither list keep their value, so a caller names only what changes and the outcome
// depends on the earlier state. `off` is applied before `on`, so a button named in both ends up
// enabled.
void set(OnboardModel& m, std::initializer_list<OnboardButton> off, std::initializer_list<OnboardButton> on) {
  for (OnboardButton b : off) m.enabled[static_cast<std::size_t>(b)] = false;
  for (OnboardButton b : on) m.enabled[static_cast<std::size_t>(b)] = true;
}

// Reached from a load that needs no go-to and from a finished go-to. Only run kind 1 offers Shoot;
// any other value, 0 included, offers Step. The other button of the pair is left as it was.
void ready_to_run(OnboardModel& m, int run_kind) {
  set(m, {kBtnStop}, {kBtnExit});
  if (run_kind == 1) {
    set(m, {}, {kBtnShoot});
    m.status = "Ready to Shoot";
  } else {
    set(m, {}, {kBtnStep});
    m.status = "Ready to Step";
  }
  m.state = kOnboardReady;
}

}  // namespace

// A report moves the model only from the state it belongs to: 41 takes GoingTo to Ready, but 41
// while Running changes nothing. It is acknowledged either way, so an unexpected status does not
// stay in the record.
bool onboard_tick(OnboardModel& m, int status, int frame, int run_kind, OnboardPacket& ack) {
  // Cleared on entry, so a tick with a frame but no status hands back ack[0] == 0, which the
  // caller takes as nothing to send.
  ack = OnboardPacket{};
  if (status == 0 && frame == 0) return false;
  switch (m.state) {
    case kOnboardLoading:
      // Loading has two ways out: 21 wants a go-to first, 22 goes straight to Ready.
      if (status == kNodesAtGotoReady) {
        set(m, {kBtnStop}, {kBtnExit, kBtnGoto});
        m.state = kOnboardReadyToGoto;
        m.status = "Ready to Goto";
      } else if (status == kNodesLoaded) {
        ready_to_run(m, run_kind);
      }
      break;
    case kOnboardGoingTo:
      if (status == kNodesAtPosition) {
        ready_to_run(m, run_kind);
      } else if (status == kNodesGotoStopped) {
        set(m, {kBtnStop}, {kBtnExit});
        m.state = kOnboardStopped;
        m.status = "Stopped";
      }
      break;
    case kOnboardRunning:
      if (status == kNodesCompleted || status == kNodesStopped) {
        set(m, {kBtnStop, kBtnPause}, {kBtnExit});
        m.state = status == kNodesCompleted ? kOnboardCompleted : kOnboardStopped;
        m.status = status == kNodesCompleted ? "Completed" : "Stopped";
      } else if (status == kNodesPaused) {
        set(m, {kBtnStop, kBtnPause}, {kBtnExit, kBtnContinue});
        m.state = kOnboardPaused;
        m.status = "Paused";
      }
      break;
    // A '?' that arrives after the Pause button has already set Paused lands here and is only
    // acknowledged.
    default: break;
  }
  if (status != 0) ack = onboard_packet(kOnboardAck, status);
  // Also true for a frame alone: status 0 with frame 12 still has to be cleared from the record.
  return true;
}

// The model moves at once, without waiting for the nodes to confirm. The caller sends the returned
// letter; the Load buttons and Exit fall to the default, which returns 0 and leaves the model
// alone.
char onboard_press(OnboardModel& m, OnboardButton b, int run_kind) {
  (void)run_kind;
  switch (b) {
    case kBtnGoto:
      set(m, {kBtnGoto, kBtnExit}, {kBtnStop});
      m.state = kOnboardGoingTo;
      m.status = "Going to Position";
      return kOnboardGoto;
    case kBtnShoot:
      set(m, {kBtnShoot, kBtnExit}, {kBtnStop});
      m.state = kOnboardRunning;
      m.status = "Shooting";
      return kOnboardShoot;
    case kBtnStep:
      set(m, {kBtnStep, kBtnExit}, {kBtnPause, kBtnStop});
      m.state = kOnboardRunning;
      m.status = "Stepping";
      return kOnboardStep;
    case kBtnPause:
      set(m, {kBtnStop, kBtnPause}, {kBtnContinue, kBtnExit});
      m.state = kOnboardPaused;
      m.status = "Paused";
      return kOnboardPause;
    case kBtnContinue:
      set(m, {kBtnContinue, kBtnExit}, {kBtnPause, kBtnStop});
      m.state = kOnboardRunning;
      m.status = "Stepping";
      return kOnboardContinue;
    // State and status stay as they are: the nodes' own report, 42 in GoingTo or '>' in Running,
    // sets Stopped. Stop is disabled so that a second click does not send the letter again.
    case kBtnStop: set(m, {kBtnStop}, {}); return kOnboardStop;
    default: return 0;
  }
}

// Joins a run already under way, so both loads are barred. A status other than completed or
// stopped is taken as a run in progress: status 0 with run kind 2 shows "Stepping".
void onboard_auto_opened(OnboardModel& m, int status, int run_kind) {
  set(m, {kBtnLoadCont, kBtnLoadStep}, {});
  m.active = true;
  if (status == kNodesCompleted) {
    m.state = kOnboardCompleted;
    set(m, {}, {kBtnExit});
    m.status = "Completed";
  } else if (status == kNodesStopped) {
    m.state = kOnboardStopped;
    set(m, {}, {kBtnExit});
    m.status = "Stopped";
  } else {
    m.state = kOnboardRunning;
    set(m, {}, {kBtnPause, kBtnStop});
    m.status = run_kind == 1 ? "Shooting" : "Stepping";
  }
}

bool onboard_nodes_moving(int state) {
  // Paused counts as moving because a paused run can still be continued, so leaving the panel has
  // to end it.
  return state == kOnboardGoingTo || state == kOnboardRunning || state == kOnboardPaused;
}

OnboardLinks& onboard_links() {
  // Built on the first call and returned by reference, so filling or resetting an entry affects
  // the next call through it. An unfilled entry is an empty std::function and must be tested
  // before it is called directly.
  static OnboardLinks l;
  return l;
}

OnboardServices& onboard_services() {
  static OnboardServices s;
  return s;
}

// ---- The panel window ----

namespace {

constexpr int kRow = 28;
constexpr int kWidth = 480;
// Ten rows of 28 and a margin of 16 make 296: the last command button ends at 230 and Exit spans
// 262 to 288.
constexpr int kHeight = 10 * kRow + 16;
constexpr int kButtonId = 1;  // the buttons' ids are 1 + OnboardButton, Exit the dialog's own

// Holds the model together with the controls that show it. Handlers change the model first; the
// change becomes visible only when show_model copies it over.
class OnboardWindow : public widgets::CDialogWindow {
 public:
  OnboardModel model;
  std::array<ui::Button, kOnboardButtons> buttons;
  ui::Label frame_label, frame_value, status;

  void show_model() {
    for (int b = 0; b < kOnboardButtons; ++b) buttons[static_cast<std::size_t>(b)].enable(model.enabled[static_cast<std::size_t>(b)]);
    status.set_text(model.status);
  }
  void show_frame(int frame) { frame_value.set_text(std::to_string(frame)); }

 protected:
  void on_command(int id) override;
  void on_key(const ui::KeyEvent& e) override {
    // Escape takes the same command id as the Exit button and does not reach the base class as a
    // key.
    if (e.key == ui::kKeyEscape) {
      e.consumed = true;
      on_command(widgets::kCmdExit);
      return;
    }
    widgets::CDialogWindow::on_key(e);
  }
};

// Null means no panel is open, so the functions below test it before use. OpenCentered is given
// its address.
widgets::CDialogWindow* g_panel = nullptr;

// The downcast holds because only open_window hands out g_panel's address, and it creates an
// OnboardWindow.
OnboardWindow* panel() { return static_cast<OnboardWindow*>(g_panel); }

int run_kind() {
  const OnboardLinks& l = onboard_links();
  return l.record ? l.record()[nwd::onboard_run_kind] : 0;
}

void send(char letter, int status = 0) {
  std::int32_t at = 0;
  if (letter == kOnboardGoto && onboard_links().goto_time_secs) {
    // Truncated to whole seconds before the multiplication: 10.7 becomes 10 and then 500, not 535.
    // Letters other than Goto carry 0.
    at = static_cast<std::int32_t>(std::trunc(onboard_links().goto_time_secs())) * 50;
  }
  seam::run(onboard_links().send_packet, "OnboardLinks::send_packet", onboard_packet(letter, status, at));
}

void send_record(const std::function<void(nwd::Record&)>& change) {
  seam::run(onboard_links().send_record, "OnboardLinks::send_record", change);
}

void load_failed(const char* what, int code) {
  log_error("%s errored code %d\n", what, code);
  shell::warning_box("Onboard LOAD failed, job is invalid? Check output file or message window for details");
}

// The nodes were asked for their stream; an interval of 0 means they will not run.
void stream_asked(OnboardWindow& w, int result, int interval) {
  if (result != 0 || interval == 0) {
    log_error("Error: generate_dsp_posns() returned interval 0\n");
    set(w.model, {kBtnStop}, {kBtnExit});
  }
}

// First step of both loads. The run kind goes into the record before anything is prepared, because
// the tick later reads it there to choose between Shoot and Step. The model is shown here already,
// so the panel is set to "Loading" before the load calls run.
void start_loading(OnboardWindow& w, int kind) {
  send_record([kind](nwd::Record& r) { r[nwd::onboard_run_kind] = static_cast<std::uint8_t>(kind); });
  set(w.model, {kBtnLoadCont, kBtnLoadStep, kBtnExit}, {kBtnStop});
  w.model.state = kOnboardLoading;
  w.model.status = "Loading";
  w.show_model();
}

void load_continuous(OnboardWindow& w) {
  start_loading(w, 1);
  const OnboardLinks& l = onboard_links();
  int code = seam::ask(l.prepare, "OnboardLinks::prepare", -1);
  // The engine runs only after a successful prepare, so `code` holds the first failure.
  if (code == 0) code = seam::ask(l.run_engine, "OnboardLinks::run_engine", -1);
  if (code != 0) {
    load_failed("OnboardLoadCont", code);
    set(w.model, {kBtnStop}, {kBtnExit});
    return;
  }
  // From here the run counts as this panel's own, and remote_panel_auto_open leaves it alone.
  w.model.active = true;
  int interval = 0;
  // A missing generate link gives -1 and so takes the error branch of stream_asked.
  const int result = l.generate ? l.generate(0, interval) : -1;
  stream_asked(w, result, interval);
}

void load_step(OnboardWindow& w) {
  start_loading(w, 2);
  const int interval = seam::ask(onboard_services().tlapse_check_timing, "OnboardServices::tlapse_check_timing", 0);
  // Nothing has been prepared yet, so the buttons, state and status set by start_loading are
  // simply put back and the operator can load again.
  if (interval == 0) {
    set(w.model, {kBtnStop}, {kBtnLoadCont, kBtnLoadStep, kBtnExit});
    w.model.state = kOnboardIdle;
    w.model.status = "Remote Mode";
    return;
  }
  // The step load keeps the move's position check: the nodes run what the
  // engine let through, never a move outside the axes' limits.
  const OnboardLinks& l = onboard_links();
  int code = seam::ask(l.prepare, "OnboardLinks::prepare", -1);
  if (code == 0) code = seam::ask(l.run_engine, "OnboardLinks::run_engine", -1);
  if (code != 0) {
    load_failed("OnboardLoadStep", code);
    set(w.model, {kBtnStop}, {kBtnExit});
    return;
  }
  w.model.active = true;
  // Starts at 0, so a missing generate link ends in the error branch of stream_asked.
  int reported = 0;
  if (l.generate) (void)l.generate(interval, reported);
  stream_asked(w, 0, reported);
}

// Exit: the nodes told there is no frame, the panel gone. Nodes still moving
// on the panel's command are stopped first: the panel is what holds them.
void exit_panel(widgets::CDialogWindow* d, int) {
  auto* w = static_cast<OnboardWindow*>(d);
  if (w == nullptr) return;
  // Tested before the state is overwritten with Closed below, or the stop would never be sent.
  if (onboard_nodes_moving(w->model.state)) send(kOnboardStop);
  send_record([](nwd::Record& r) { nwd::put32(r, nwd::onboard_frame, 0); });
  w->model.state = kOnboardClosed;
  if (shell::CMainWindow* m = shell::main_window(); m != nullptr && m->created()) {
    m->kill_timer(shell::TIMER_HEADS_PANEL);
  }
  // Comes last, since nothing may use `w` once the window is destroyed.
  w->destroy();
}

void OnboardWindow::on_command(int id) {
  // Ids 1 to 8 are the command buttons, so id 3 becomes 2, Goto. Other ids go to the base class,
  // and kCmdExit must lie outside that range to get there.
  const int b = id - kButtonId;
  if (b < 0 || b >= kBtnExit) {
    widgets::CDialogWindow::on_command(id);
    return;
  }
  switch (b) {
    case kBtnLoadCont: load_continuous(*this); break;
    case kBtnLoadStep: load_step(*this); break;
    default:
      if (const char letter = onboard_press(model, static_cast<OnboardButton>(b), run_kind()); letter != 0) {
        send(letter);
      }
      break;
  }
  // One refresh serves all branches; the load functions need it too, as they change buttons after
  // start_loading has shown the model.
  show_model();
}

void open_window(int direction) {
  const OnboardLinks& l = onboard_links();
  // The frame goes into the record for a reused panel as well as a new one, and before any window
  // is made. Without a start_frame link it is 0.
  const int frame = l.start_frame ? l.start_frame(direction) : 0;
  send_record([frame](nwd::Record& r) { nwd::put32(r, nwd::onboard_frame, frame); });
  // An open panel is reused: returning here skips building the controls and starting the timer a
  // second time.
  if (OnboardWindow* w = panel()) {
    w->model.state = kOnboardIdle;
    w->model.direction = direction;
    w->set_text(onboard_title(direction));
    w->show_frame(frame);
    w->show();
    w->raise();
    return;
  }
  auto made = std::make_unique<OnboardWindow>();
  // Taken before the unique_ptr is moved away, as `made` is empty afterwards. After the call `w`
  // is used only if the opening succeeded.
  OnboardWindow* w = made.get();
  w->model = onboard_opened(direction);
  if (widgets::CDialogWindow::OpenCentered(std::move(made), onboard_title(direction), kWidth, kHeight, &g_panel, 0,
                                           nullptr) == nullptr) {
    return;
  }
  static constexpr std::array<const char*, kBtnExit> kTexts = {"Load Cont.", "Load Step", "Goto",     "Shoot",
                                                               "Step",       "Pause",     "Continue", "Stop"};
  static constexpr std::array<const char*, kBtnExit> kTips = {
      "Load Continuous blah blah blah", "Load Step blah blah blah",  "Goto blah blah blah",
      "Shoot blah blah blah",           "Step blah blah blah",       "Pause blah blah blah",
      "Continue blah blah blah",        "Stop blah blah blah"};
  // The index is the OnboardButton value, so texts and tips must keep the enum's order. Row tops
  // run 8, 36, 64 and so on to 204 for Stop.
  for (int b = 0; b < kBtnExit; ++b) {
    const int y = 8 + b * kRow;
    ui::Button& button = w->buttons[static_cast<std::size_t>(b)];
    button.create(w, ui::Rect{10, y, 150, y + kRow - 2}, kButtonId + b, kTexts[static_cast<std::size_t>(b)]);
    w->tool_tip().AddControlTip(button, kTips[static_cast<std::size_t>(b)]);
  }
  w->buttons[kBtnExit].create(w, ui::Rect{kWidth / 2 - 50, kHeight - kRow - 6, kWidth / 2 + 50, kHeight - 8},
                              widgets::kCmdExit, "Exit");
  w->frame_label.create(w, ui::Rect{kWidth / 2, 8, kWidth / 2 + 130, 8 + 26}, 0, " Frame No.");
  w->frame_label.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  w->frame_value.create(w, ui::Rect{kWidth / 2 + 132, 8, kWidth - 10, 8 + 26}, 0, std::to_string(frame));
  w->frame_value.set_alignment(ui::kAlignLeft | ui::kAlignVCentre | ui::kSingleLine);
  w->status.create(w, ui::Rect{170, 60, kWidth - 10, 60 + 4 * kRow}, 0, "Remote Mode");
  ui::Font big;
  big.pixel_height = 28;
  big.weight = 700;
  w->status.set_font(big);
  for (ui::Button& b : w->buttons) b.show();
  for (ui::Window* c : std::initializer_list<ui::Window*>{&w->frame_label, &w->frame_value, &w->status}) c->show();
  w->SetExitCallback(exit_panel);
  w->show_model();
  w->show();
  w->raise();
  w->FinishBuild();
  // Started once for each window built, and stopped again by exit_panel. It drives the panel's
  // ticks, so the nodes' reports are not followed without it.
  if (shell::CMainWindow* m = shell::main_window(); m != nullptr && m->created()) {
    m->set_timer(shell::TIMER_HEADS_PANEL, 500);
  }
}

}  // namespace

void remote_panel_open(int direction) { open_window(direction); }

void remote_panel_tick() {
  OnboardWindow* w = panel();
  const OnboardLinks& l = onboard_links();
  if (w == nullptr || !l.record) return;
  // A copy, so status, frame and run kind come from one reading although the record is cleared
  // further down.
  const nwd::Record r = l.record();
  const int status = nwd::i32(r, nwd::remote_status);
  const int frame = nwd::i16(r, nwd::remote_frame);
  // Tested before the model moves, so a frame that arrives together with the completion report is
  // still shown.
  if (w->model.state == kOnboardRunning) w->show_frame(frame);
  OnboardPacket ack{};
  if (!onboard_tick(w->model, status, frame, r[nwd::onboard_run_kind], ack)) return;
  // The acknowledgement goes out before the status it answers is cleared.
  if (ack[0] != 0) seam::run(l.send_packet, "OnboardLinks::send_packet", ack);
  send_record([](nwd::Record& rec) {
    nwd::put32(rec, nwd::remote_status, 0);
    nwd::put16(rec, nwd::remote_frame, 0);
  });
  w->show_model();
}

void remote_panel_auto_open() {
  const OnboardLinks& l = onboard_links();
  if (!l.record) return;
  // An `active` panel already follows its run; opening again would reset its state to Idle.
  if (panel() != nullptr && panel()->model.active) return;
  const nwd::Record r = l.record();
  if (nwd::i16(r, nwd::remote_aux) == 0) return;
  // The record is not asked for a direction: an open panel keeps its own, a new one is taken as
  // forward.
  const int direction = panel() != nullptr ? panel()->model.direction : 0;
  open_window(direction);
  // Looked up again because the opening can fail. The status stays in the record here, so the next
  // tick acknowledges it.
  if (OnboardWindow* w = panel()) {
    onboard_auto_opened(w->model, nwd::i32(r, nwd::remote_status), r[nwd::onboard_run_kind]);
    w->show_model();
  }
}

void onboard_stop_with_holder() {
  // Like the Stop button, this leaves the state to the nodes' report. In a state where nothing
  // moves, no letter is sent.
  if (OnboardWindow* w = panel(); w != nullptr && onboard_nodes_moving(w->model.state)) {
    send(kOnboardStop);
    set(w->model, {kBtnStop}, {});
    w->show_model();
  }
}

void close_remote_panel() {
  if (g_panel != nullptr) g_panel->destroy();
}

// Points into the window, so the pointer must not be kept past the panel's closing.
const OnboardModel* remote_panel_model() { return panel() != nullptr ? &panel()->model : nullptr; }

bool remote_panel_probe(OnboardProbe& out) {
  OnboardWindow* w = panel();
  if (w == nullptr) return false;
  // Title, buttons and status are copied out, so a probe stays valid after the panel closes.
  out.title = w->text();
  out.enabled = w->model.enabled;
  out.status = w->model.status;
  return true;
}

ui::Window* remote_panel_button(OnboardButton b) {
  return panel() != nullptr ? &panel()->buttons[static_cast<std::size_t>(b)] : nullptr;
}

ui::Window* remote_panel_window() { return g_panel; }

}  // namespace tavix::remote
