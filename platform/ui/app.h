#pragma once
// The window system of the process: the application object, the event loop,
// the screen, the system colours and the beep.

#include <functional>
#include <memory>

#include "platform/ui/geometry.h"

namespace tavix::ui {

// The program's application object; one per process, made by main().
class Application {
 public:
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;
  // Runs the event loop until quit(); returns quit's code.
  int run();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes the application object when none exists (tests and tools); it then
// lives to the end of the process.
void ensure_application();
void quit(int code);
// Handles the events that are waiting now.
void process_events();
// Runs `work` on the window thread and waits for it: at once when called
// there, else handed over and waited for (a worker's message box or file
// dialog). The window thread must not be waiting for the caller meanwhile
// unless it keeps handling events.
void run_on_window_thread(const std::function<void()>& work);
class Window;
// The same while the window thread is busy with one window's work: input
// (keys, mouse, wheel) reaches only `w` and its children; input for every
// other window is dropped, as while a modal window is up. Paints, timers and
// posted messages are handled as usual.
void process_events_for(Window& w);
// A modal window's loop: runs the event loop, input reaching only `w` and
// its children, until `done` answers true or `w` is destroyed.
void run_modal(Window& w, const std::function<bool()>& done);
// The window whose modal loop runs now (the innermost), or null.
Window* running_modal();
// Runs the event loop until `done` answers true or `timeout_ms` passes;
// returns what `done` answered last.
bool run_until(const std::function<bool()>& done, int timeout_ms);

Size screen_size();
Colour button_face_colour();

// The modifier keys (input.h) held at the last input event the program took.
unsigned held_modifiers();

// Beeps at a frequency for a time; a hook (tests) may take the beeps instead.
void beep(int hz, int ms);
using BeepHook = std::function<void(int hz, int ms)>;
BeepHook set_beep_hook(BeepHook hook);

}  // namespace tavix::ui
