#pragma once
// The small lamp of the main window's status row that shows one node of the
// network of axis boards: grey absent, green found, red found with a fault.
// A click opens the network failure window.

#include <functional>

#include "platform/ui/painter.h"
#include "platform/ui/window.h"

namespace tavix::widgets {

// The lamp images, 14 x 14 pixels.
enum class LampImage { Grey = 189, Green = 191, Red = 192 };
ui::Image lamp_image(LampImage which);

// What a lamp reads at every paint; filled by the network-direct module.
struct NodeFlags {
  bool found = false;
  bool fault = false;
};
struct LedServices {
  std::function<NodeFlags(int node_index)> node_flags;  // none: no node found
  std::function<int()> load_boards;                     // the LoadBoards setting
  std::function<void()> show_network_died_dialog;
};
LedServices& led_services();

// The image a lamp of `node_index` shows (-1 shows none) for `load_boards`.
// Returns false for -1.
bool choose_lamp(int node_index, int load_boards, NodeFlags flags, LampImage& out);

class CLEDStatus : public ui::Window {
 public:
  // Creates the lamp as a child whose control id is its node index.
  bool Create(unsigned style, const ui::Rect& rect, ui::Window* parent, int node_index);
  int node_index() const { return node_index_; }

 protected:
  void on_paint(ui::Painter& p) override;
  void on_mouse(const ui::MouseEvent& e) override;

 private:
  int node_index_ = -1;
};

}  // namespace tavix::widgets
