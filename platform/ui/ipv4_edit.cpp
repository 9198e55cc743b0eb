/*
 * Presents four edit fields inside one parent control and converts between their text and four
 * bytes.
 */
#include "platform/ui/ipv4_edit.h"

#include <algorithm>
#include <string>

namespace tavix::ui {

bool Ipv4Edit::create_fields(Window* parent, const Rect& rect, int id) {
  if (!create(parent, rect, id)) return false;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  for (int i = 0; i < 4; ++i) {
    Edit& f = fields_[static_cast<std::size_t>(i)];
    // Cutting at i * width / 4 spreads the rounding, and the 1 taken off leaves a gap: a width of
    // 203 gives fields from 0 to 49, 50 to 100, 101 to 151 and 152 to 202.
    const Rect r{i * width / 4, 0, (i + 1) * width / 4 - 1, height};
    if (!f.create(this, r, i + 1)) return false;
    f.set_max_length(3);
    f.set_text("0");
    f.show();
  }
  return true;
}

void Ipv4Edit::set_address(const std::array<std::uint8_t, 4>& address) {
  for (std::size_t i = 0; i < 4; ++i) fields_[i].set_text(std::to_string(address[i]));
}

std::array<std::uint8_t, 4> Ipv4Edit::address() const {
  std::array<std::uint8_t, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string t = fields_[i].created() ? fields_[i].text() : std::string{};
    long v = 0;
    for (const char c : t) {
      if (c < '0' || c > '9') {
        v = 0;
        break;
      }
      // Capping at each digit keeps the value small however long the text is: "300" goes 3, 30,
      // 255.
      v = std::min(v * 10 + (c - '0'), 255L);
    }
    out[i] = static_cast<std::uint8_t>(v);
  }
  return out;
}

void Ipv4Edit::enable_fields(bool on) {
  enable(on);
  for (Edit& f : fields_) f.enable(on);
}

}  // namespace tavix::ui
