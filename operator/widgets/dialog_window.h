#pragma once
// The code-built dialog window on which setup pages, calculators, message
// windows, editors and tools are made. A page builder keeps one owner
// pointer: while it is set the window is open; the window clears it when it
// is destroyed, and deletes itself afterwards.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/window.h"

namespace tavix::widgets {

class CDialogWindow;

// A dialog command callback: the dialog and the user value set with it.
using DialogCallback = void (*)(CDialogWindow* dialog, int value);

// The standard commands that dialog buttons send.
enum DialogCommand : int {
  kCmdSave = 10500,
  kCmdApply = 10501,
  kCmdExit = 10502,
  kCmdPrevious = 10503,
  kCmdNext = 10504,
  kCmdCalc = 10505,
  kCmdHelp = 10506,
  kCmdExtra1 = 10507,  // .. kCmdExtra1 + 6 = 10513
  kCmdManual = 10514,
};
inline constexpr int kFirstDialogCommand = kCmdSave;
inline constexpr int kDialogCommandCount = 14;  // 10500 .. 10513

// Window message that makes a bound control re-read its variable and redraw.
inline constexpr int kMsgRefresh = 0x401;
// Children refreshed on paint: ids 1 up to this, stopping at the first gap.
inline constexpr int kMaxRefreshId = 399;

// Where the dialog framework reaches the application shell.
struct DialogServices {
  std::function<void(const std::string&)> inform;  // the "Information" window
  std::function<void(const std::string&)> error;   // the "Error" window
  std::function<void(const std::string&)> open_manual_topic;
  // The dialog moved to (x, y); the rig safety page keeps its place this way.
  std::function<void(CDialogWindow*, int x, int y)> moved;
  ui::Window* main_window = nullptr;  // owner of top-most and child dialogs
};
DialogServices& dialog_services();

// Tool tips of one window; none are added while the ToolTips setting is 0.
class CTavixToolTip {
 public:
  // Returns 1 when the tip was added, 0 when tips are off.
  int AddControlTip(ui::Window& control, std::string_view text);
};

// Sends kMsgRefresh to the children of `parent` with ids 1, 2, ... up to
// kMaxRefreshId, stopping at the first id without a window; returns that id.
int refresh_children(ui::Window& parent);

class CDialogWindow : public ui::Window {
 public:
  CDialogWindow();
  ~CDialogWindow() override;

  // A new dialog created at (x, y) with a client area of width x height,
  // owning itself from here on; `owner` (may be null) receives the pointer and
  // is cleared when the window is destroyed. kind 0 normal, 1 top-most,
  // 2 child of the main window. Returns the dialog, or null when the window
  // system refused.
  static CDialogWindow* Open(std::unique_ptr<CDialogWindow> dialog, std::string_view title, int x, int y,
                             int width, int height, CDialogWindow** owner, int kind, ui::Window* parent);
  // As Open, centred on the main window's screen size.
  static CDialogWindow* OpenCentered(std::unique_ptr<CDialogWindow> dialog, std::string_view title, int width,
                                     int height, CDialogWindow** owner, int kind, ui::Window* parent);

  // Creates this (caller-owned) dialog; returns 1.
  int Create(std::string_view title, int x, int y, int width, int height, CDialogWindow** owner, int kind,
             ui::Window* parent);
  int CreateCentered(std::string_view title, int width, int height, CDialogWindow** owner, int kind,
                     ui::Window* parent);

  int NextControlId() { return ++control_id_counter_; }
  int control_id_counter() const { return control_id_counter_; }
  // Gives the keyboard focus to control 1 when it can take it.
  void FocusFirstControl();
  // The last step of every builder: focus, then an immediate repaint.
  void FinishBuild();

  CDialogWindow* SetSaveCallback(DialogCallback cb, int value);
  CDialogWindow* SetApplyCallback(DialogCallback cb, int tag);
  CDialogWindow* SetApplyData(int value);
  CDialogWindow* SetExitCallback(DialogCallback cb);
  CDialogWindow* SetPreviousCallback(DialogCallback cb, int value);
  CDialogWindow* SetNextCallback(DialogCallback cb, int value);
  CDialogWindow* SetCalcCallback(DialogCallback cb, int value);
  CDialogWindow* SetHelpCallback(DialogCallback cb, int value);
  CDialogWindow* SetExtra1Callback(DialogCallback cb, int value);
  CDialogWindow* SetExtra2Callback(DialogCallback cb, int value);
  CDialogWindow* SetExtra3Callback(DialogCallback cb, int value);
  // Extra buttons 4 to 7 (10510..10513) have no setter of their own.
  void set_command(int command_id, DialogCallback cb, int value);
  CDialogWindow* SetDestroyCallback(void (*cb)(int), int value);
  // Sets the background and the colour widgets created afterwards take.
  CDialogWindow* SetBackColour(ui::Colour colour);

  ui::Colour back_colour() const { return back_colour_; }
  bool closed() const { return closed_ != 0; }
  ui::Point last_position() const { return ui::Point{last_x_, last_y_}; }
  CTavixToolTip& tool_tip() { return tool_tip_; }
  // Gives a control the dialog's text colours (white on green under TavixColour).
  void style_control(ui::Window& control) const;

  std::string help_topic;  // sent to the manual viewer by command 10514

 protected:
  void on_paint(ui::Painter& p) override;
  std::intptr_t on_message(int msg, std::intptr_t wparam, std::intptr_t lparam) override;
  bool on_close() override;
  void on_destroy() override;
  void on_move(int x, int y) override;
  void on_command(int command_id) override;

 private:
  struct Command {
    DialogCallback callback = nullptr;
    int value = 0;
  };
  Command& command(int id) { return commands_[static_cast<size_t>(id - kFirstDialogCommand)]; }

  CDialogWindow** owner_ = nullptr;
  int closed_ = 1;
  void (*destroy_callback_)(int) = nullptr;
  int destroy_value_ = 0;
  ui::Colour back_colour_;
  ui::Window* parent_ = nullptr;
  int control_id_counter_ = 0;
  int last_x_ = 0;
  int last_y_ = 0;
  CTavixToolTip tool_tip_;
  std::array<Command, kDialogCommandCount> commands_{};
  int apply_tag_ = 0;  // kept for callers that set it; never read
};

// External-device hooks: no external device is supported.
bool IsExtDevicePresent();
void ExtDeviceTimer();
void ExtDeviceShutdown();
void ExtDeviceMenu(int a, int b);

}  // namespace tavix::widgets
