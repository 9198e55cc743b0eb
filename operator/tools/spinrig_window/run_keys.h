#pragma once
// The light keys of the Spin Rig Display's run row: 72 x 72, each with its
// symbol drawn (pause, start, stop, step back, step forward, camera, robot
// arm), acting on the left button's release and, where given, the right's.
//
// Window thread only.

#include <functional>

#include "platform/ui/window.h"

namespace tavix::tools {

enum class RunKeySymbol { Pause, Start, Stop, StepBack, StepForward, Camera, Robot };

class RunKey : public ui::Window {
 public:
  RunKeySymbol symbol = RunKeySymbol::Start;
  std::function<void()> on_release;
  std::function<void()> on_right_release;

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;
};

}  // namespace tavix::tools
