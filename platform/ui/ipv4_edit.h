#pragma once
// An IPv4 address control: four number fields of up to three digits side by
// side, read and written as four bytes, the first number first.

#include <array>
#include <cstdint>

#include "platform/ui/controls.h"
#include "platform/ui/window.h"

namespace tavix::ui {

class Ipv4Edit : public Window {
 public:
  // Creates the control and its four fields at `rect` in `parent`, hidden.
  bool create_fields(Window* parent, const Rect& rect, int id);
  void set_address(const std::array<std::uint8_t, 4>& address);
  // What the fields hold; a field that is empty or not a number reads 0,
  // one above 255 reads 255.
  std::array<std::uint8_t, 4> address() const;
  void enable_fields(bool on);
  Edit& field(int i) { return fields_[static_cast<std::size_t>(i)]; }

 private:
  std::array<Edit, 4> fields_;
};

}  // namespace tavix::ui
