#include "operator/widgets/number_entry.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "common/blank.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/painter.h"

namespace tavix::widgets {

std::string format_value(const std::string& fmt, bool integer, float value) {
  char buf[128];
  if (integer) {
    double t = std::trunc(static_cast<double>(value));
    int v = std::isfinite(t) ? static_cast<int>(std::clamp(t, double{INT_MIN}, double{INT_MAX})) : 0;
    std::snprintf(buf, sizeof buf, fmt.c_str(), v);
  } else {
    std::snprintf(buf, sizeof buf, fmt.c_str(), static_cast<double>(value));
  }
  return buf;
}

float parse_entry(const std::string& text, bool integer) {
  if (integer) {
    errno = 0;
    long v = std::strtol(text.c_str(), nullptr, 10);
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return static_cast<float>(static_cast<int>(v));
  }
  if (text.empty()) return blank_float();
  return static_cast<float>(std::atof(text.c_str()));
}

std::optional<float> apply_operator(int op, bool integer, float current, float entered) {
  if (integer) {
    long long u = static_cast<long long>(current);
    long long v = static_cast<long long>(entered);
    long long r = 0;
    switch (op) {
      case '*': r = u * v; break;
      case '+': r = u + v; break;
      case '-': r = u - v; break;
      case '/':
        if (v == 0) return std::nullopt;
        r = u / v;
        break;
      default: return std::nullopt;
    }
    if (r > INT_MAX || r < INT_MIN) return std::nullopt;
    return static_cast<float>(r);
  }
  float r = 0;
  switch (op) {
    case '*': r = current * entered; break;
    case '+': r = current + entered; break;
    case '-': r = current - entered; break;
    case '/':
      if (entered == 0) return std::nullopt;
      r = current / entered;
      break;
    default: return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

std::optional<std::string> range_refusal(const NumericDesc& d, bool integer, float value, const std::string& fmt) {
  if (integer) {
    int v = static_cast<int>(value);
    bool fails = (d.has_maximum != 0 && static_cast<float>(v) > d.maximum) ||
                 (d.has_minimum != 0 && static_cast<float>(v) < d.minimum);
    if (!fails) return std::nullopt;
  } else {
    if (is_blank_value(value)) return std::nullopt;
    bool fails = !std::isfinite(value) || (d.has_maximum != 0 && value > d.maximum) ||
                 (d.has_minimum != 0 && value < d.minimum);
    if (!fails) return std::nullopt;
  }
  std::string text = out_of_range_text(integer, value);
  if (d.has_maximum == 1) text += "\n     Maximum allowed value is " + format_value(fmt, integer, d.maximum);
  if (d.has_minimum == 1) text += "\n     Minimum allowed value is " + format_value(fmt, integer, d.minimum);
  return text;
}

std::string out_of_range_text(bool integer, float value) {
  char buf[96];
  if (integer) std::snprintf(buf, sizeof buf, "Number %4d is out of range and has been ignored", static_cast<int>(value));
  else std::snprintf(buf, sizeof buf, "Number %5.4f is out of range and has been ignored", static_cast<double>(value));
  return buf;
}

int place_field_label(ui::Label& label, ui::Window* parent, const NumericDesc& d, const ui::Rect& rect,
                      bool dialog_font) {
  if (d.label[0] == '\0') return -1;
  int edge = rect.right - 4 * window_metrics().row_height;
  if (d.label_fraction > 0.1f && d.label_fraction < 0.9f) {
    edge = rect.left + static_cast<int>(static_cast<float>(rect.width()) * d.label_fraction);
  }
  // A label longer than its share takes what its text needs, leaving the
  // number at least two and a half rows.
  const ui::Font font = dialog_font ? window_metrics().dialog_font : ui::control_font();
  const int needed = ui::measure_text(font, d.label).width + 4;
  if (edge - rect.left < needed) {
    edge = std::max(edge, std::min(rect.left + needed, rect.right - window_metrics().row_height * 5 / 2));
  }
  ui::Rect lr{rect.left, rect.top, edge, rect.bottom};
  if (label.created()) {
    label.move(lr);
  } else if (label.create(parent, lr, 0xFFFF, d.label)) {
    label.set_alignment((d.label_alignment == 1 ? ui::kAlignLeft : ui::kAlignCentre) | ui::kAlignVCentre |
                        ui::kSingleLine);
    if (dialog_font) label.set_font(window_metrics().dialog_font);
    label.show();
  }
  return edge;
}

void show_input_error(ui::Window* owner, const std::string& text) {
  ui::message_box(owner, text, "Input Error", ui::BoxButtons::Ok, ui::BoxIcon::Warning);
}

void number_format(NumericDesc& d) {
  if (d.number_type == kNumReal) {
    std::snprintf(d.format, sizeof d.format, "  %%%d.%df", std::clamp(d.digits + d.decimals, 0, 99),
                  std::clamp(d.decimals, 0, 9));
  } else if (d.number_type == kNumInteger) {
    std::snprintf(d.format, sizeof d.format, "  %%%dd", std::clamp(d.digits + d.decimals, 0, 99));
  } else {
    std::snprintf(d.format, sizeof d.format, " %%4x");
  }
}

}  // namespace tavix::widgets
