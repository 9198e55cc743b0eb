#pragma once
// A window of the window layer: created hidden with a parent, a rectangle and
// an integer id, found again by that id; it takes paint, input, timer,
// message, command and close events through virtual handlers.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/input.h"
#include "platform/ui/painter.h"

namespace tavix::ui {

enum class WindowKind {
  Child,     // inside its parent's client area
  TopLevel,  // a frame with caption and close box, owned by the parent
  TopMost,   // as TopLevel, kept above the other windows
  Main,      // the program's frame window
  CaptionOnly,  // a top-level frame with its caption only: no close box, no system menu
};

class Window {
 public:
  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Creates the window, hidden. `rect` is the client rectangle in the parent
  // (screen for top-level kinds). A second create on a live window only moves
  // it. Returns false when the window system refuses.
  bool create(Window* parent, const Rect& rect, int id, std::string_view title = {},
              WindowKind kind = WindowKind::Child);
  // True between create and destroy.
  bool created() const;
  // Destroys the window and its children: on_destroy runs on each, then the
  // window disappears; a window handed to adopt_self is deleted afterwards.
  void destroy();
  // Asks the window to close, as its close box does: on_close decides.
  void close();
  // The window owns itself from here on: it is deleted once destroyed.
  static Window* adopt_self(std::unique_ptr<Window> w);

  int id() const { return id_; }
  Window* parent() const;
  // The direct child with this id, or nullptr.
  Window* child(int id) const;
  // Any descendant with this id (breadth first), or nullptr.
  Window* descendant(int id) const;
  std::vector<Window*> children() const;

  void set_text(std::string_view text);
  std::string text() const;
  void enable(bool on);
  bool enabled() const;
  void show(bool on = true);
  void hide() { show(false); }
  // The window's own shown flag (it may still be invisible inside a hidden parent).
  bool shown() const;
  void minimise();
  void show_maximised();
  // Outer frame allowances of a top-level window: side border and caption.
  int frame_side() const;
  int frame_top() const;
  void raise();
  // Mouse moves reach on_mouse without a button held (off by default).
  void track_mouse(bool on);
  // The paint handler covers every pixel of the window (off by default):
  // nothing beneath it is painted first.
  void set_opaque_paint(bool on);
  // A top-level window kept above all other windows (true) or among the
  // ordinary ones (false), keeping its place, size and shown state.
  void set_top_most(bool on);
  void set_focus();
  bool has_focus() const;
  // Whether clicks and Tab give this window the keyboard focus (plain
  // windows take none until asked).
  void set_focusable(bool on);
  // Marks a window of our own that takes typed text (a number cell): while
  // it holds the keyboard its keys are its own, as in an edit field; the
  // program's global keys (jog, speed) leave them alone.
  void set_text_entry(bool on);
  // Whether a text-entry window takes typed text now; one that takes none
  // for a while (a number cell of a move an armed run holds) lets its keys
  // reach the program's global keys meanwhile.
  virtual bool takes_text_now() const { return true; }
  // The window that holds the keyboard focus, or nullptr.
  static Window* focused_window();
  // The program's active top-level window when it is one of ours, or nullptr
  // (another program is in front, or a window not made through this layer).
  static Window* active_window();

  void move(const Rect& rect);
  Rect rect() const;  // in parent coordinates (screen for top-level)
  Size client_size() const;
  Point to_screen(Point p) const;
  // Moves the window into `parent` as a child at `rect`, or (parent null) out
  // to the screen as a captioned top-level window at `rect`.
  void reparent(Window* parent, const Rect& rect);

  // The tip shown when the mouse rests on the window; empty for none.
  void set_tool_tip(std::string_view text);
  std::string tool_tip() const;

  void set_font(const Font& font);
  Font font() const;
  // What `text` takes in the font the window shows its text in, wrapped at
  // `wrap_width` pixels (0: on one line).
  Size text_extent(std::string_view text, int wrap_width = 0) const;
  // The pointing hand over the window (a link), or the arrow.
  void set_hand_cursor(bool on);
  bool hand_cursor() const;
  // Colours used by the layer's own painting of this window and its text.
  void set_background(Colour c);
  void set_text_colour(Colour c);

  void invalidate();   // repaint later
  void update_now();   // repaint now when invalid

  // Timers by fixed id: arming a running id restarts it with the new period.
  void set_timer(int timer_id, int period_ms);
  void kill_timer(int timer_id);
  bool timer_active(int timer_id) const;
  int timer_period(int timer_id) const;  // -1 when not running

  // Messages with an id and two parameters: posted ones arrive later from the
  // event loop, sent ones run now.
  void post_message(int msg, std::intptr_t wparam, std::intptr_t lparam);
  std::intptr_t send_message(int msg, std::intptr_t wparam, std::intptr_t lparam);
  // Runs on_command on this window, as a button with this id would.
  void send_command(int command_id);

  void accept_dropped_files(bool on);
  // The window as it is on screen now.
  Image grab() const;
  bool grab_png(const std::string& path) const;

  struct Impl;
  Impl* impl() const { return impl_.get(); }

 protected:
  virtual void on_paint(Painter&) {}
  virtual void on_timer(int /*timer_id*/) {}
  virtual void on_mouse(const MouseEvent&) {}
  virtual void on_wheel(const WheelEvent&) {}
  virtual void on_key(const KeyEvent&) {}
  // The keyboard focus arrived (true) or left (false).
  virtual void on_focus(bool /*gained*/) {}
  // The close box was pressed: return true to destroy the window.
  virtual bool on_close() { return true; }
  virtual void on_size(int /*width*/, int /*height*/) {}
  virtual void on_move(int /*x*/, int /*y*/) {}
  virtual std::intptr_t on_message(int /*msg*/, std::intptr_t, std::intptr_t) { return 0; }
  virtual void on_command(int /*command_id*/) {}
  virtual void on_destroy() {}
  virtual void on_files_dropped(const std::vector<std::string>&) {}
  // Controls override this to make their own Qt widget; plain windows paint
  // themselves through on_paint.
  virtual bool make_widget(Window* parent, WindowKind kind);

 private:
  friend struct WindowAccess;
  void destroy_tree();

  std::unique_ptr<Impl> impl_;
  int id_ = 0;
  std::map<int, std::pair<int, int>> timers_;  // our id -> (Qt id, period)
};

}  // namespace tavix::ui
