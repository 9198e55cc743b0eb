#include "operator/remote/tablet_link.h"

#include <algorithm>
#include <cmath>

#include "common/le_bytes.h"
#include "message.pb.h"

namespace tavix::remote {

bool TabletFramer::feed(const std::uint8_t* data, std::size_t n,
                        const std::function<void(const std::uint8_t*, std::size_t)>& on_message) {
  buf_.insert(buf_.end(), data, data + n);
  std::size_t at = 0;
  while (buf_.size() - at >= kTabletLengthBytes) {
    // Only the low 32 bits of the length count; a high word set is no
    // length this link ever sends.
    const std::uint32_t low = load_u32le(&buf_[at]);
    const std::uint32_t high = load_u32le(&buf_[at + 4]);
    if (high != 0 || low > kTabletMessageBytes) {
      buf_.clear();
      return false;
    }
    if (buf_.size() - at - kTabletLengthBytes < low) break;
    on_message(buf_.data() + at + kTabletLengthBytes, low);
    at += kTabletLengthBytes + low;
  }
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

std::optional<std::vector<TabletElement>> tablet_parse_update(const std::uint8_t* data, std::size_t size) {
  MSUIElemensUpdate update;
  if (size > static_cast<std::size_t>(INT32_MAX) || !update.ParseFromArray(data, static_cast<int>(size))) {
    return std::nullopt;
  }
  std::vector<TabletElement> out;
  out.reserve(static_cast<std::size_t>(update.uielement_size()));
  for (const MSUIElement& e : update.uielement()) {
    out.push_back({e.id(), e.state(), e.brightness(), e.text(), static_cast<int>(e.color())});
  }
  return out;
}

std::vector<std::uint8_t> tablet_element_frame(int id, int brightness, const std::string& text, int color) {
  MSUIElemensUpdate update;
  MSUIElement* e = update.add_uielement();
  e->set_id(id);
  e->set_brightness(brightness);
  e->set_text(text);
  if (MSUIElement::Color_IsValid(color)) e->set_color(static_cast<MSUIElement::Color>(color));
  const std::size_t size = update.ByteSizeLong();
  if (size > kTabletMessageBytes) return {};
  std::vector<std::uint8_t> frame(kTabletLengthBytes + size);
  store_u32le(frame.data(), static_cast<std::uint32_t>(size));
  store_u32le(frame.data() + 4, 0);
  if (!update.SerializeToArray(frame.data() + kTabletLengthBytes, static_cast<int>(size))) return {};
  return frame;
}

float tablet_zoom_target(int state, float min_limit, float max_limit) {
  const float f = std::clamp(static_cast<float>(state) / 249.0f, 0.0f, 1.0f);
  return min_limit + (max_limit - min_limit) * f;
}

FocusMove tablet_focus_move(int last, int now) {
  if (now - last > 1800) {
    last += 3600;
  } else if (now - last < -1800) {
    now += 3600;
  }
  FocusMove m;
  m.delta = now - last;
  m.demand = std::clamp(static_cast<float>(m.delta) / 60.0f, -1.0f, 1.0f);
  return m;
}

float tablet_joystick_demand(int coordinate) {
  const int c = (coordinate > 99 && coordinate < 149) ? 124 : coordinate;
  // 255 would give 1.056: the demand stays within the axis' speed range.
  return std::clamp(static_cast<float>(c - 124) / 124.0f, -1.0f, 1.0f);
}

int tablet_camera_of(int id) { return std::clamp(id - kElementFirstCamera, 0, 4); }

}  // namespace tavix::remote
