/*
 * Runs a window that transfers moves and settings between a QRD 20 on a serial port and an archive
 * folder. Button commands reach on_command, which runs file commands directly and hands device
 * commands to a single worker thread. The worker leaves its progress in atomics and its status
 * behind a mutex, and a timer on the window thread copies them to the controls. Its message boxes,
 * file dialogs and control changes go through run_on_window_thread. worker_done_ keeps operations
 * from overlapping, and stopping_ ends waits when the window closes, so that the thread is joined
 * before the port is closed.
 */
#include "operator/exchange/dialogs/qrd_archiver_dialog.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "common/log.h"
#include "operator/exchange/archiver/qrd_reflash.h"
#include "operator/exchange/archiver/session_manager.h"
#include "operator/shell/messages.h"
#include "operator/storage/atomic_file.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/list_controls.h"
#include "platform/ui/painter.h"
#include "platform/ui/tree_view.h"

namespace tavix::exchange {

namespace {

using namespace archiver;

enum : int {
  kIdTree = 7110,
  kIdSessionList = 7111,
  kIdProgress = 7112,
  kIdPortCombo = 7130,
  kIdMode = 7306,
  kIdSendSettings = 7118,
  kIdGetSettings = 7119,
  kIdViewSettings = 7120,
  kIdSendMoves = 7114,
  kIdGetMoves = 7115,
  kIdImportMove = 7125,
  kIdDeleteMove = 7123,
  kIdDeleteSession = 7124,
  kIdExportMove = 7127,
  kIdReflash = 7126,
  kIdExit = 1,
  kIdHelp = 7117,
  kIdPending = 7131,
};
constexpr int kTimerRefresh = 1001;
constexpr int kRefreshMs = 250;
// A file item's index that marks no valid move (a session item carries 0xFFFF).
constexpr int kNoMove = 255;
constexpr int kSessionItem = 0xFFFF;
constexpr const char* kMode38400 = "38400,n,8,1";

// Takes dialog units and gives pixels for the control font, so the whole layout scales with that
// font.
ui::Rect du(int x, int y, int w, int h) { return ui::dialog_units(ui::control_font(), x, y, w, h); }

class QrdArchiverDlg;
// Set once the window is shown, and cleared by on_destroy or the destructor, whichever runs first.
QrdArchiverDlg* g_open = nullptr;

class ArchiveTree final : public ui::TreeView {
 public:
  std::function<void(std::int64_t)> selected_cb, activated_cb;

 protected:
  void on_select(std::int64_t d) override {
    if (selected_cb) selected_cb(d);
  }
  void on_activate(std::int64_t d) override {
    if (activated_cb) activated_cb(d);
  }
};

class PortCombo final : public ui::ComboBox {
 public:
  std::function<void(int)> chosen;

 protected:
  void on_choice(int index) override {
    if (chosen) chosen(index);
  }
};

// The "Worker side" methods run on the worker thread, apart from start_worker itself, and must not
// touch controls directly. The "Window side" methods belong to the window thread.
class QrdArchiverDlg final : public ui::Window {
 public:
  explicit QrdArchiverDlg(ui::Window* parent);
  ~QrdArchiverDlg() override;

 protected:
  void on_command(int id) override;
  void on_timer(int id) override;
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
  bool on_close() override;
  void on_destroy() override;

 private:
  // Worker side.
  void start_worker(void (QrdArchiverDlg::*op)());
  void GetMoves();
  void SendMoves();
  void GetSettings();
  void SendSettings();
  void Reflash();
  ui::BoxAnswer box(const std::string& text, const std::string& caption, ui::BoxButtons buttons = ui::BoxButtons::Ok);
  // Waits for the transfer under way; false when the device went silent for
  // the limit or the window is closing.
  bool wait(bool sending, bool moves, const std::function<void(std::int32_t)>& progress);
  void set_status(const std::string& s);
  // The position goes back to 0 with each new range, so a transfer does not start with the last
  // one's progress.
  void set_progress_range(int range) {
    range_ = range;
    position_ = 0;
  }

  // Window side.
  void stop_worker();
  void fill_tree();
  bool scales_known();
  void ViewSettings();
  void ImportMove();
  void ExportMove();
  void ViewMove();
  void DeleteMove();
  void DeleteSession();
  bool selection(int& session, int& file);
  void set_device_buttons(bool on);
  void apply_settings() { tables_ = decode_settings(manager_.settings()); }

  // A copy taken at construction, so later changes to the shared services do not reach an open
  // window. It must stay declared before manager_, whose initializer calls it.
  QrdArchiverServices services_;
  CSessionManager manager_;
  QrdSettingsTables tables_{};
  std::filesystem::path ini_;
  ArchiveTree tree_;
  ui::ListBox session_list_;
  ui::ProgressBar progress_;
  PortCombo ports_;
  ui::Edit mode_;
  ui::Button send_settings_, get_settings_, view_settings_, send_moves_, get_moves_, import_move_, delete_move_,
      delete_session_, export_move_, reflash_, exit_;
  ui::Label help_, pending_, tree_label_, session_label_, port_label_, settings_label_;
  ui::Rect settings_group_, moves_group_, reflash_group_;
  // Must be joined before it is destroyed or assigned again, because std::thread ends the program
  // otherwise.
  std::thread worker_;
  // True while no operation runs. It starts true so that the first command is accepted and closing
  // an idle window does not wait.
  std::atomic<bool> worker_done_{true};
  std::atomic<bool> stopping_{false};
  // A re-flash has the port at its own speeds: its status texts stay.
  std::atomic<bool> reflashing_{false};
  std::atomic<int> range_{0}, position_{0};
  std::mutex status_m_;
  std::string status_ = " ";
  std::string mode_text_;
};

// Each service that is not set has a fallback: a serial port, the folder "qrd" for the archive and
// the current folder as home.
QrdArchiverDlg::QrdArchiverDlg(ui::Window* parent)
    : services_(qrd_archiver_services()),
      manager_(services_.make_port ? services_.make_port() : make_serial_qrd_port(),
               services_.archive_folder ? services_.archive_folder() : std::filesystem::path("qrd")) {
  manager_.set_dump_file((services_.home_folder ? services_.home_folder() : std::filesystem::path(".")) / "serial.txt");
  // Closing the window ends the waits of a transfer under way.
  manager_.set_cancel(&stopping_);
  const ui::Rect size = du(0, 0, 343, 330);
  const ui::Size screen = ui::screen_size();
  const int w = size.width(), h = size.height();
  // The lower bound of 0 keeps the top left corner on screen: a window 1000 high on a screen 800
  // high would otherwise start at -100.
  const int x = std::max((screen.width - w) / 2, 0), y = std::max((screen.height - h) / 2, 0);
  // On failure nothing further is set up, neither the port nor the timer, and show_qrd_archiver
  // drops the object after asking created().
  if (!create(parent, ui::Rect{x, y, x + w, y + h}, 7100, "QRD Archiver", ui::WindowKind::TopLevel)) return;

  tree_label_.create(this, du(6, 7, 100, 10), 0xFFFF, "Session Tree");
  session_label_.create(this, du(122, 7, 100, 10), 0xFFFF, "Current Session");
  port_label_.create(this, du(234, 14, 34, 10), 0xFFFF, "Com Port:");
  settings_label_.create(this, du(234, 31, 34, 10), 0xFFFF, "Settings:");
  tree_.create(this, du(6, 22, 105, 267), kIdTree);
  session_list_.create(this, du(121, 22, 93, 267), kIdSessionList);
  progress_.create(this, du(226, 275, 107, 10), kIdProgress);
  // The drop-down's 46 rows of height are its open list's; closed it is one
  // text row high, above the mode text.
  ports_.create(this, du(270, 12, 56, 13), kIdPortCombo);
  mode_.create(this, du(270, 29, 56, 12), kIdMode);
  mode_.set_read_only(true);
  struct B {
    ui::Button* b;
    int id;
    const char* text;
    int y;
    const char* tip;
  };
  const B buttons[] = {
      {&send_settings_, kIdSendSettings, "Send QRD Settings", 58, "Upload Settings to the QRD 20"},
      {&get_settings_, kIdGetSettings, "Get QRD Settings", 75, "Download Settings from the QRD 20"},
      {&view_settings_, kIdViewSettings, "View QRD Settings", 92, "View Settings as a text file"},
      {&send_moves_, kIdSendMoves, "Send QRD Moves", 125, "Send moves to the QRD 20"},
      {&get_moves_, kIdGetMoves, "Get QRD Moves", 142, "Get the moves from the QRD 20"},
      {&import_move_, kIdImportMove, "Import Move", 159, "Import a move from the QRD 20 into Tavix"},
      {&delete_move_, kIdDeleteMove, "Delete Move", 176, "Delete a move"},
      {&delete_session_, kIdDeleteSession, "Delete Session", 193, "Delete an entire session"},
      {&export_move_, kIdExportMove, "Export Move", 212, "Export a move from Tavix to the QRD 20"},
      {&reflash_, kIdReflash, "Re-Flash QRD20", 251, "Reflash the QRD with new firmware"},
  };
  for (const B& b : buttons) {
    b.b->create(this, du(234, b.y, 92, 14), b.id, b.text);
    b.b->set_tool_tip(b.tip);
  }
  exit_.create(this, du(234, 289, 92, 14), kIdExit, "Exit");
  exit_.set_default(true);
  help_.create(this, du(6, 311, 327, 11), kIdHelp, "Help String");
  // This text and the one of help_ are placeholders, replaced by the on_timer call at the end of
  // the constructor.
  pending_.create(this, du(6, 297, 103, 8), kIdPending, "Static");
  settings_group_ = du(226, 47, 107, 64);
  moves_group_ = du(226, 113, 107, 117);
  reflash_group_ = du(226, 240, 107, 30);
  tree_.set_tool_tip("Tree of QRD20 'Sessions' - collection of moves loaded on QRD20");
  session_list_.set_tool_tip("Current 'Session' collection of QRD 20 moves");
  progress_.set_tool_tip("Shows progress of data transfer and reflashing");
  ports_.set_tool_tip("Serial Port QRD is connected to");
  mode_.set_tool_tip("Communications Speed to QRD 20 normally 38,400 or 19,200");
  help_.set_tool_tip("Shows information about current operation");
  // Controls are made hidden: they show with the window.
  for (ui::Window* c : children()) c->show();

  // While a worker runs it owns the selection it started with; the tree's
  // selection is taken up when it has ended.
  tree_.selected_cb = [this](std::int64_t d) {
    if (worker_done_) manager_.SelectArchiveSession(static_cast<int>(d >> 16));
  };
  tree_.activated_cb = [this](std::int64_t) { ViewMove(); };
  // The number is read after the three letters of "Com", so "Com12" gives 12, and an item of three
  // characters or fewer gives 0 and writes nothing. The choice goes into the ini file, which the
  // constructor reads when a window is next made.
  ports_.chosen = [this](int index) {
    const std::string item = ports_.item(index);
    const int n = item.size() > 3 ? std::atoi(item.c_str() + 3) : 0;
    std::string why;
    if (n > 0 && !write_qrd_port(ini_, n, why)) shell::error_box("%s", why.c_str());
  };

  // The port, as "QRD.ini" in the archive folder keeps it.
  ini_ = manager_.archive_folder() / "QRD.ini";
  manager_.SetPortNumber(read_qrd_port(ini_));
  std::vector<std::string> names;
  for (int i = 0; i < kQrdPortList; ++i) {
    if (manager_.GetPort(i) > 0) names.push_back("Com" + std::to_string(manager_.GetPort(i)));
  }
  // The order is that of text, so "Com10" comes before "Com2". The current index is looked up
  // after sorting so that it matches the combo box.
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) ports_.add_item(n);
  const std::string mine = "Com" + std::to_string(manager_.GetPortNumber());
  const auto at = std::find(names.begin(), names.end(), mine);
  // A saved port that is not among the listed ones leaves the combo box without a selection.
  ports_.set_current(at != names.end() ? static_cast<int>(at - names.begin()) : -1);
  manager_.ClosePort();
  (void)manager_.OpenPort(manager_.GetPortNumber(), kMode38400);
  mode_.set_text(kMode38400);
  progress_.set_position(0);
  set_status(" ");
  // The folder is made before fill_tree scans it. An error is not reported here.
  std::error_code ec;
  std::filesystem::create_directories(manager_.archive_folder(), ec);
  fill_tree();
  apply_settings();
  set_timer(kTimerRefresh, kRefreshMs);
  // Called directly so that the controls show real values at once instead of after the first 250
  // ms.
  on_timer(kTimerRefresh);
  track_mouse(true);
}

// The worker uses this object's members, so it must have ended before they are destroyed.
QrdArchiverDlg::~QrdArchiverDlg() {
  stop_worker();
  if (g_open == this) g_open = nullptr;
}

// Draws the three group frames by hand. Each frame starts half a text line down, and a patch in
// the face colour then breaks its top edge for the title. A title 40 wide gets a patch from 6 to
// 50 and text from 8 to 48, both measured from the frame's left edge, so the patch must be drawn
// before the text.
void QrdArchiverDlg::on_paint(ui::Painter& p) {
  p.fill_rect(ui::Rect{0, 0, client_size().width, client_size().height}, ui::button_face_colour());
  p.set_font(ui::control_font());
  p.set_pen(ui::Pen{ui::rgb(160, 160, 160)});
  p.set_brush(ui::Brush{ui::rgb(0, 0, 0), true});
  const int half = ui::dialog_base_units(ui::control_font()).height / 2;
  for (const auto& [r, title] : {std::pair{settings_group_, "Settings"}, std::pair{moves_group_, "Moves"},
                                 std::pair{reflash_group_, "Reflash"}}) {
    p.rectangle(ui::Rect{r.left, r.top + half, r.right, r.bottom});
    const ui::Size t = p.text_extent(title);
    p.fill_rect(ui::Rect{r.left + 6, r.top, r.left + 10 + t.width, r.top + t.height}, ui::button_face_colour());
    p.text_at(ui::Point{r.left + 8, r.top}, title);
  }
}

void QrdArchiverDlg::on_mouse(const ui::MouseEvent& e) {
  if (e.action != ui::MouseAction::Move || reflashing_) return;
  // Both the stored status and the label are cleared: with the label alone, the next timer tick
  // would bring the old text back.
  set_status("");
  help_.set_text("");
}

// Can be called from either thread because it stores only the string under the lock; on_timer
// carries it to the label.
void QrdArchiverDlg::set_status(const std::string& s) {
  std::lock_guard<std::mutex> lock(status_m_);
  status_ = s;
}

// Brings the worker's state to the controls and finishes an operation that has ended. This is
// where the buttons come back on, so they stay off until the first tick after the worker is done.
void QrdArchiverDlg::on_timer(int id) {
  if (id != kTimerRefresh) return;
  {
    std::lock_guard<std::mutex> lock(status_m_);
    help_.set_text(status_);
  }
  pending_.set_text(std::to_string(manager_.GetPendingCount()));
  const int range = range_.load();
  // A range of 0 is treated as 1 so that the bar has a valid span. The position is clamped because
  // range_ and position_ are separate atomics and may be read between two updates.
  if (progress_.maximum() != std::max(range, 1)) progress_.set_range(0, std::max(range, 1));
  progress_.set_position(std::clamp(position_.load(), 0, std::max(range, 1)));
  // The worker sets worker_done_ as its last step, so this join does not hold up the window for a
  // transfer.
  if (worker_done_ && worker_.joinable()) {
    worker_.join();
    set_device_buttons(true);
    mode_.set_text(kMode38400);
    std::int64_t d = 0;
    // Selections made while the worker ran were skipped by selected_cb, so the current one is
    // applied now.
    if (tree_.selected(d)) manager_.SelectArchiveSession(static_cast<int>(d >> 16));
  }
}

// The device commands, and the commands that change what a worker reads
// (the settings block, the archive's lists), wait for the worker's end.
void QrdArchiverDlg::set_device_buttons(bool on) {
  // Import and Exit are left out of the list, matching the two commands that on_command still
  // accepts while a worker runs.
  for (ui::Button* b : {&send_settings_, &get_settings_, &send_moves_, &get_moves_, &reflash_, &view_settings_,
                        &delete_move_, &delete_session_, &export_move_}) {
    b->enable(on);
  }
}

// Asks on the window thread and hands the answer back to the caller. When the window is closing no
// box appears and a yes or no question counts as No, so closing cannot confirm the erasing of
// moves.
ui::BoxAnswer QrdArchiverDlg::box(const std::string& text, const std::string& caption, ui::BoxButtons buttons) {
  ui::BoxAnswer answer = buttons == ui::BoxButtons::YesNo ? ui::BoxAnswer::No : ui::BoxAnswer::Ok;
  // The lambda captures locals by reference, so this relies on the call returning only after the
  // lambda has run.
  ui::run_on_window_thread([&] {
    // A window that is closing asks nothing more.
    if (stopping_) return;
    // The icon is chosen by the exact caption text, so rewording "Error" or "Warning" at a call
    // would turn its icon into the information one.
    const ui::BoxIcon icon = caption == "Error"     ? ui::BoxIcon::Error
                             : caption == "Warning" ? ui::BoxIcon::Warning
                                                    : ui::BoxIcon::Information;
    answer = ui::message_box(this, text, caption, buttons, icon);
  });
  return answer;
}

// The limit is on silence and not on total time: each change of the count restarts the clock. With
// a limit of 3 s, counts that change every 2 s keep the wait going, while one that stands still
// for more than 3 s ends it.
bool QrdArchiverDlg::wait(bool sending, bool moves, const std::function<void(std::int32_t)>& progress) {
  std::int32_t now = 0, last = -1;
  auto quiet_since = std::chrono::steady_clock::now();
  for (;;) {
    if (stopping_) return false;
    const bool done = moves ? manager_.WaitMoves(now, sending) : manager_.WaitSettings(now, sending);
    if (done) return true;
    if (progress) progress(now);
    if (now != last) {
      last = now;
      quiet_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - quiet_since > manager_.silence_limit()) {
      return false;
    }
  }
}

void QrdArchiverDlg::start_worker(void (QrdArchiverDlg::*op)()) {
  if (!worker_done_) return;  // one operation at a time
  // A finished thread may still await its join if no timer tick has come since, and assigning over
  // a joinable thread would end the program.
  if (worker_.joinable()) worker_.join();
  // Cleared before the thread starts, so that neither a second command nor a timer tick can take
  // the new operation for a finished one.
  worker_done_ = false;
  set_device_buttons(false);
  worker_ = std::thread([this, op] {
    (this->*op)();
    worker_done_ = true;
  });
}

// Calling it again does no harm: worker_done_ is then true and the thread is no longer joinable.
// stopping_ stays set, so this window's waits end at once from here on.
void QrdArchiverDlg::stop_worker() {
  stopping_ = true;
  // The worker may be waiting for a box on this thread: keep handling
  // events until it has ended.
  while (!worker_done_) {
    ui::process_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (worker_.joinable()) worker_.join();
}

// Entries 0 and 3 must both be non-zero. Otherwise the user is told to fetch the settings first,
// and the move transfer is not started.
bool QrdArchiverDlg::scales_known() {
  const auto s = manager_.scale_factors();
  if (s[0] != 0 && s[3] != 0) return true;
  shell::inform_box("Please upload the settings from the QRD\n so the scalings can be correctly applied.");
  return false;
}

// Reads a session from the device, shows its name and offers to save it. A reported length of 0
// counts as no answer, and the session is extracted only when the wait has seen the whole
// transfer.
void QrdArchiverDlg::GetMoves() {
  if (!manager_.IsOpen()) {
    box("QRD-20 Communication Failed - port Not Open", "Error");
  } else {
    std::int32_t length = 0;
    bool received = false;
    if (manager_.ReadFromDevice(length) && length > 0) {
      set_progress_range(length);
      received = wait(false, true, [this](std::int32_t n) { position_ = n; }) && manager_.ExtractSession();
    }
    if (received) {
      manager_.Open();
      const std::string name = manager_.GetSessionName();
      ui::run_on_window_thread([&] {
        session_list_.clear();
        session_list_.add_item(name);
      });
      // Without a Yes, the saving, the freeing of the session and the new tree scan are all
      // skipped.
      if (box("Moves Received, save to file?", "Information", ui::BoxButtons::YesNo) == ui::BoxAnswer::Yes) {
        std::string why;
        if (!manager_.SaveCurrentSession(why)) box("The session could not be saved: " + why, "Error");
        manager_.FreeCurrentSession();
        ui::run_on_window_thread([this] {
          if (!stopping_) fill_tree();
        });
      }
    } else if (!stopping_) {
      box("Cannot Get Moves \n QRD20 Not responding - No moves recorded?", "Information");
    }
  }
  manager_.Open();
}

void QrdArchiverDlg::SendMoves() {
  if (!manager_.IsOpen()) {
    box("QRD-20 Communication Failed Serial Port was not opened", "Error");
    manager_.Open();
    return;
  }
  manager_.Open();
  // The check is for Yes, so both a No and a closing window leave the device's moves alone.
  if (box("All moves on QRD-20 will be erased, continue?", "Warning", ui::BoxButtons::YesNo) != ui::BoxAnswer::Yes) {
    manager_.Open();
    return;
  }
  // Starting at 1 keeps the messages apart: if SendMoves fails without setting the count or a
  // reason, the text is "QRD-20 Not Communicating" and not "Zero Session Size".
  std::int32_t bytes = 1;
  std::string why;
  if (manager_.SendMoves(bytes, why) && bytes > 0) {
    const std::int32_t total = bytes;
    set_progress_range(total);
    // When sending, the count is of bytes still pending, so the position is the rest: of 1000
    // bytes with 250 pending, 750 are done.
    if (!wait(true, true, [this, total](std::int32_t pending) { position_ = total - pending; })) {
      if (!stopping_) box("Transfer Incomplete - QRD20 did not acknowledge move data", "Information");
    } else {
      // A complete wait means only that the bytes went out. The device's checksum reply decides
      // the message: 0 is success, 1 a mismatch, and other values mean no acknowledgement.
      switch (manager_.WaitChecksum()) {
        case 0: box("Transfer Complete", "Information"); break;
        case 1: box("Checksum Failure", "Error"); break;
        default: box("Transfer Incomplete - QRD20 did not acknowledge move data", "Information"); break;
      }
    }
  } else if (!why.empty()) {
    box("Nothing was sent: " + why, "Error");
  } else {
    box(bytes <= 0 ? "Zero Session Size" : "QRD-20 Not Communicating", "Information");
  }
  manager_.Open();
}

void QrdArchiverDlg::GetSettings() {
  manager_.RequestSettings(0, static_cast<std::int32_t>(kSettingsBytes));
  set_progress_range(static_cast<int>(kSettingsBytes) + 1);
  if (!manager_.IsOpen()) {
    box("QRD-20 Communication Failed", "Error");
  } else {
    std::int32_t now = 0, last = -1;
    auto quiet_since = std::chrono::steady_clock::now();
    // The loop ends on completion, silence, a closing window or after 101 tries. It keeps no
    // result of its own, because StoreSettings below decides whether the settings arrived.
    for (int i = 0; i < 101 && !stopping_; ++i) {
      if (manager_.WaitSettings(now, false)) break;
      position_ = now;
      if (now != last) {
        last = now;
        quiet_since = std::chrono::steady_clock::now();
      } else if (std::chrono::steady_clock::now() - quiet_since > manager_.silence_limit()) {
        break;
      }
    }
    if (manager_.StoreSettings()) {
      // The decoded tables are replaced even if the user then declines to save a file.
      ui::run_on_window_thread([this] { apply_settings(); });
      if (box("Settings Received, save to file?", "Information", ui::BoxButtons::YesNo) == ui::BoxAnswer::Yes) {
        std::optional<std::string> chosen;
        // chosen stays empty when the dialog is cancelled or the window is closing, and then
        // nothing is written.
        ui::run_on_window_thread([&] {
          if (stopping_) return;
          ui::FileDialogOptions o;
          o.save = true;
          o.overwrite_prompt = true;
          o.title = "Save QRD-20 Settings";
          o.folder = manager_.archive_folder().string();
          o.initial_name = "*.qrd";
          o.default_suffix = "qrd";
          o.filters = {"QRD Settings (*.qrd)", "All files (*)"};
          if (auto a = ui::file_dialog(this, o)) chosen = a->path;
        });
        std::string why;
        if (chosen && !manager_.SaveSettingsFile(*chosen, why)) box("Settings not saved: " + why, "Error");
      }
    } else if (!stopping_) {
      box("Settings Not Received", "Error");
    }
  }
  manager_.Open();
}

// The file is chosen and loaded before a byte of it is sent, so a cancelled dialog or an
// unreadable file ends the command first.
void QrdArchiverDlg::SendSettings() {
  if (!manager_.IsOpen()) {
    box("QRD-20 Communication Failed", "Error");
    return;
  }
  manager_.Open();
  std::optional<std::string> chosen;
  ui::run_on_window_thread([&] {
    if (stopping_) return;
    chosen = ui::open_file_dialog(this, "Load QRD-20 Settings", manager_.archive_folder().string(),
                                  "QRD Settings (*.qrd);;All files (*)");
  });
  if (!chosen || chosen->empty()) {
    log_info("File Open Result: %d\n", 0);
    manager_.Open();
    return;
  }
  // A file that cannot be read sends nothing: the device keeps its settings.
  if (!manager_.LoadSettingsFile(*chosen)) {
    box("The settings file " + *chosen + " could not be read (4096 bytes expected); nothing was sent", "Error");
    manager_.Open();
    return;
  }
  // Done before the transfer, so tables_ holds the file's settings even if sending then fails.
  ui::run_on_window_thread([this] { apply_settings(); });
  manager_.SendSettings(0, static_cast<std::int32_t>(kSettingsBytes));
  set_progress_range(static_cast<int>(kSettingsBytes));
  if (!wait(true, false, [this](std::int32_t pending) { position_ = static_cast<int>(kSettingsBytes) - pending; })) {
    if (!stopping_) box("Setting Transfer Incomplete", "Information");
  } else {
    switch (manager_.WaitChecksum()) {
      case 0:
        // Called only for a checksum answer of 0, not for a mismatch or a missing reply.
        manager_.SettingsDone();
        box("Setting Transfer Complete", "Information");
        break;
      case 1: box("Setting Checksum Failure", "Error"); break;
      default: box("Setting Transfer Incomplete", "Information"); break;
    }
  }
  manager_.Open();
}

// Gives reflash_device a set of callbacks, since it runs on the worker and may not touch the
// window. Progress and status go through the shared fields, and boxes and the mode text through
// the window thread.
void QrdArchiverDlg::Reflash() {
  const std::filesystem::path home = services_.home_folder ? services_.home_folder() : std::filesystem::path(".");
  // This local does not hide the ui namespace below, because a name before :: is looked up only
  // among namespaces, types and templates.
  ReflashUi ui;
  ui.status = [this](const std::string& s) { set_status(s); };
  ui.progress_range = [this](int r) { set_progress_range(r); };
  ui.progress = [this](int p) { position_ = p; };
  ui.mode_shown = [this](const std::string& m) {
    ui::run_on_window_thread([this, m] {
      if (!stopping_) mode_.set_text(m);
    });
  };
  ui.box = [this](const std::string& t, const std::string& c) { (void)box(t, c); };
  // A closing window gives false here, since box answers No for it.
  ui.ask = [this](const std::string& t, const std::string& c) {
    return box(t, c, ui::BoxButtons::YesNo) == ui::BoxAnswer::Yes;
  };
  ui.error_box = [this](const std::string& t) { (void)box(t, "Error"); };
  ui.cancel = &stopping_;
  // An empty path stands for a cancelled dialog or a closing window.
  ui.choose_firmware = [this, home] {
    std::optional<std::string> chosen;
    ui::run_on_window_thread([&] {
      if (stopping_) return;
      chosen = ui::open_file_dialog(this, "Re-Flash QRD", (home / "btls").string(), "Btl Files(*.btl);;All files(*.*)");
    });
    return chosen ? std::filesystem::path(*chosen) : std::filesystem::path();
  };
  // The flag covers just the re-flash, during which on_mouse must leave the status texts in place.
  reflashing_ = true;
  (void)reflash_device(manager_.port(), manager_.GetPortNumber(), home / "btls" / "ReFlash.btl", ui);
  reflashing_ = false;
  manager_.Open();
}

// Rescans the folder and packs session and file index into each item's number. File 3 of session 2
// is 0x20003, and the item of session 2 itself is 0x2FFFF. The indexes belong to the latest scan,
// so the tree must be refilled whenever the archive changes.
void QrdArchiverDlg::fill_tree() {
  tree_.clear();
  manager_.ScanArchive();
  for (int s = 0; s < manager_.ArchiveSessionCount(); ++s) {
    const int parent = tree_.add_item(-1, manager_.ArchiveSessionName(s), (static_cast<std::int64_t>(s) << 16) | kSessionItem);
    for (int f = 0; f < manager_.ArchiveFileCount(s); ++f) {
      tree_.add_item(parent, manager_.ArchiveFileName(s, f), (static_cast<std::int64_t>(s) << 16) | f);
    }
  }
}

// Unpacks what fill_tree packed: 0x20003 gives session 2 and file 3. With nothing selected it
// returns false and leaves both outputs as they were.
bool QrdArchiverDlg::selection(int& session, int& file) {
  std::int64_t d = 0;
  if (!tree_.selected(d)) return false;
  session = static_cast<int>(d >> 16);
  file = static_cast<int>(d & 0xFFFF);
  return true;
}

void QrdArchiverDlg::ViewSettings() {
  const auto chosen = ui::open_file_dialog(this, "Select QRD-20 Settings to View", manager_.archive_folder().string(),
                                           "QRD Settings (*.qrd);;All files (*)");
  if (!chosen || chosen->empty()) {
    (void)ui::message_box(this, "Open File Failed", "Error", ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  // Loading puts the file into the manager's settings block, so viewing a file also changes the
  // settings held here.
  if (!manager_.LoadSettingsFile(*chosen)) {
    (void)ui::message_box(this, "Open File Failed", "Error", ui::BoxButtons::Ok, ui::BoxIcon::Error);
    return;
  }
  apply_settings();
  const std::string text = settings_view_text(tables_);
  // The suffix is added to the full name, so "a.qrd" is written out as "a.qrd.txt" beside it.
  const std::filesystem::path out = *chosen + ".txt";
  const std::error_code ec =
      storage::write_file_atomic(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  // The tests run in order, so a file that could not be written is not opened, and an unset
  // open_file service counts as a failure.
  if (ec || !services_.open_file || !services_.open_file(out)) {
    (void)ui::message_box(this, "Failed to open", "Error", ui::BoxButtons::Ok, ui::BoxIcon::Error);
  }
}

void QrdArchiverDlg::ImportMove() {
  int s = 0, f = 0;
  if (!selection(s, f)) {
    shell::error_box("No Move selected for import\n");
    return;
  }
  if (f == kSessionItem) {
    shell::error_box("No valid move selected\n");
    return;
  }
  const QrdArchiveFile* file = manager_.FindArchiveFile(s, f);
  // The index 255 is refused even if the archive has a file at that place.
  if (file == nullptr || f == kNoMove) {
    shell::error_box("No valid move selected to import");
    return;
  }
  if (services_.import_move) (void)services_.import_move(file->path);
}

// With a move selected it overwrites that file after a question. Otherwise it asks for a new name,
// starting in the selected session's folder or, failing that, in the archive folder.
void QrdArchiverDlg::ExportMove() {
  int s = 0, f = 0;
  if (!selection(s, f)) {
    shell::error_box("No selected Session for export to");
    return;
  }
  const auto export_to = [this](const std::filesystem::path& p) {
    // An unset service gives 0, which counts as failure, so the tree is not refilled for it.
    return services_.export_move ? services_.export_move(p) : 0;
  };
  if (f != kSessionItem && f != kNoMove) {
    if (const QrdArchiveFile* file = manager_.FindArchiveFile(s, f)) {
      // A copy of the path, so the export does not depend on the archive entry while the question
      // is open.
      const std::filesystem::path p = file->path;
      if (ui::message_box(this, "Overwrite selected file\n", "Question", ui::BoxButtons::YesNo, ui::BoxIcon::Question) ==
          ui::BoxAnswer::Yes) {
        (void)export_to(p);
      }
      return;
    }
  }
  const QrdArchiveSession* session = f == kSessionItem ? manager_.FindArchiveSession(s) : nullptr;
  const std::filesystem::path folder = session != nullptr ? session->path : manager_.archive_folder();
  const auto chosen = ui::save_file_dialog(this, "Export Move", (folder / "*.txt").string(), "Move files (*.txt);;All files (*)");
  if (!chosen || chosen->empty()) return;
  std::filesystem::path p = *chosen;
  // A name without an extension gets one: "spin" becomes "spin.txt", while "spin.dat" stays as it
  // is.
  if (p.extension().empty()) p += ".txt";
  // Only a new file calls for a rescan; the overwriting branch above leaves the names in the tree
  // unchanged.
  if (export_to(p) == 1) fill_tree();
}

void QrdArchiverDlg::ViewMove() {
  int s = 0, f = 0;
  if (!selection(s, f)) {
    shell::error_box("No valid move selected");
    return;
  }
  // Activating a session item is normal use of the tree, so it ends quietly and without an error
  // box.
  if (f == kSessionItem) return;
  const QrdArchiveFile* file = manager_.FindArchiveFile(s, f);
  if (file == nullptr) {
    shell::error_box("Odd, Session %d, move %d returned a NULL selection", s, f);
    return;
  }
  if (!services_.open_file || !services_.open_file(file->path)) {
    shell::error_box(
        "Shell Execute Failed to open file code %d.\n  Please associate a text editor with this file extension\n", 0);
  }
}

void QrdArchiverDlg::DeleteMove() {
  int s = 0, f = 0;
  // A selected session is left to DeleteSession and gives no message here.
  if (selection(s, f) && f == kSessionItem) return;
  const QrdArchiveFile* file = selection(s, f) ? manager_.FindArchiveFile(s, f) : nullptr;
  if (file == nullptr || f == kNoMove) {
    shell::error_box("No valid move selected to delete");
    return;
  }
  std::error_code ec;
  std::filesystem::remove(file->path, ec);
  // A file that is already gone sets no error, so its entry is still dropped from the list below.
  if (ec) {
    shell::error_box("Delete Tree Failed %d ", ec.value());
    return;
  }
  manager_.DeleteArchiveFile(s, f);
  fill_tree();
}

// Removes the listed files one by one and then the folder. The first failure stops it, and files
// removed up to then stay removed.
void QrdArchiverDlg::DeleteSession() {
  int s = 0, f = 0;
  const QrdArchiveSession* session = selection(s, f) && f == kSessionItem ? manager_.FindArchiveSession(s) : nullptr;
  if (session == nullptr) {
    shell::error_box("No valid Tree selected to delete");
    return;
  }
  for (const QrdArchiveFile& file : session->files) {
    if (::remove(file.path.c_str()) != 0) {
      // errno is copied at once, because the rescan in fill_tree may change it before the box is
      // shown.
      const int e = errno;
      fill_tree();
      shell::error_box("Delete Tree Failed %d ", e);
      return;
    }
  }
  std::error_code ec;
  // This removes only an empty folder, so one that holds files outside the list stays on disk.
  std::filesystem::remove(session->path, ec);
  fill_tree();
}

// Import and Exit pass while a worker runs: Import hands a file path to a service, and Exit stops
// the worker itself. The two move transfers also need known scales, whereas the settings commands
// do not, since they are how the scales are obtained.
void QrdArchiverDlg::on_command(int id) {
  // One operation at a time: nothing that a worker reads changes under it.
  if (!worker_done_ && id != kIdExit && id != kIdImportMove) return;
  switch (id) {
    case kIdGetMoves:
      if (scales_known()) start_worker(&QrdArchiverDlg::GetMoves);
      break;
    case kIdSendMoves:
      if (scales_known()) start_worker(&QrdArchiverDlg::SendMoves);
      break;
    case kIdGetSettings: start_worker(&QrdArchiverDlg::GetSettings); break;
    case kIdSendSettings: start_worker(&QrdArchiverDlg::SendSettings); break;
    case kIdReflash: start_worker(&QrdArchiverDlg::Reflash); break;
    case kIdViewSettings: ViewSettings(); break;
    case kIdImportMove: ImportMove(); break;
    case kIdExportMove: ExportMove(); break;
    case kIdDeleteMove: DeleteMove(); break;
    case kIdDeleteSession: DeleteSession(); break;
    case kIdExit: close(); break;
    default: break;
  }
}

bool QrdArchiverDlg::on_close() {
  ui::beep(1440, 50);
  ui::beep(720, 50);
  // The worker must end before the port is closed, because it may still be using it.
  stop_worker();
  manager_.ClosePort();
  return true;
}

void QrdArchiverDlg::on_destroy() {
  // Repeats the wait for a window that is destroyed without on_close; after on_close it finds
  // nothing left to do.
  stop_worker();
  if (g_open == this) g_open = nullptr;
}

}  // namespace

QrdArchiverServices& qrd_archiver_services() {
  static QrdArchiverServices s;
  return s;
}

// Keeps to one window: a second call raises the open one. Ownership passes to adopt_self once the
// window is shown, and on the failure path the unique_ptr deletes the object.
void show_qrd_archiver(ui::Window* parent) {
  if (g_open != nullptr) {
    g_open->raise();
    return;
  }
  auto dlg = std::make_unique<QrdArchiverDlg>(parent);
  if (!dlg->created()) {
    log_error("The QRD Archiver window could not be made\n");
    return;
  }
  dlg->show();
  dlg->raise();
  g_open = static_cast<QrdArchiverDlg*>(ui::Window::adopt_self(std::move(dlg)));
}

ui::Window* qrd_archiver_window() { return g_open; }

void close_qrd_archiver() {
  if (g_open != nullptr) g_open->close();
}

}  // namespace tavix::exchange
