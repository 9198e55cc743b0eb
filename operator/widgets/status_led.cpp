#include "operator/widgets/status_led.h"

#include "common/seam.h"
#include "platform/ui/app.h"

namespace tavix::widgets {

namespace {
constexpr int kLampSize = 14;
}

LedServices& led_services() {
  static LedServices s;
  return s;
}

ui::Image lamp_image(LampImage which) {
  ui::Colour face = ui::button_face_colour();
  ui::Colour lit = which == LampImage::Green ? ui::rgb(0, 200, 0)
                   : which == LampImage::Red ? ui::rgb(230, 0, 0)
                                             : ui::rgb(150, 150, 150);
  ui::Image img(kLampSize, kLampSize, face);
  ui::Painter p(img);
  p.set_pen(ui::Pen{ui::rgb(64, 64, 64), 1});
  p.set_brush(ui::Brush{lit});
  p.ellipse(ui::Rect{0, 0, kLampSize, kLampSize});
  return img;
}

bool choose_lamp(int node_index, int load_boards, NodeFlags flags, LampImage& out) {
  if (node_index == -1) return false;
  if (node_index > load_boards || !flags.found) {
    out = LampImage::Grey;
  } else {
    out = flags.fault ? LampImage::Red : LampImage::Green;
  }
  return true;
}

bool CLEDStatus::Create(unsigned, const ui::Rect& rect, ui::Window* parent, int node_index) {
  node_index_ = node_index;
  return create(parent, rect, node_index);
}

void CLEDStatus::on_paint(ui::Painter& p) {
  // Drawn off screen and copied in one piece, so the lamp never flickers.
  ui::Size s = client_size();
  ui::Image buffer(s.width, s.height, ui::button_face_colour());
  LampImage which{};
  const LedServices& services = led_services();
  NodeFlags flags = seam::ask_else(services.node_flags, "LedServices::node_flags",
                                   [&] { return NodeFlags{}; }, node_index_);
  int boards = seam::ask(services.load_boards, "LedServices::load_boards", 0);
  if (choose_lamp(node_index_, boards, flags, which)) {
    ui::Image lamp = lamp_image(which);
    ui::Painter off(buffer);
    off.draw_image(ui::Point{0, (s.height - lamp.height()) / 2}, lamp);
  }
  p.draw_image(ui::Point{0, 0}, buffer);
}

void CLEDStatus::on_mouse(const ui::MouseEvent& e) {
  if (e.action == ui::MouseAction::Release && e.button == ui::MouseButton::Left &&
      led_services().show_network_died_dialog) {
    led_services().show_network_died_dialog();
  }
}

}  // namespace tavix::widgets
