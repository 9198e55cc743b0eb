/*
 * Decodes input reports into one merged controller state and turns that state into button calls
 * and axis moves through the host services. hid_parse_report reads a report by its device's
 * descriptor, merges it with the others and, past the first ignored reports, runs
 * hid_apply_inputs, which settles shift, button changes and enables before passing each input with
 * its profile assignment to hid_apply_axis_input. hid_state() keeps what must last between
 * reports: earlier counters, button states, driven axes and held functions. hid_stop_held uses
 * those last two marks to end whatever is in progress.
 */
#include "operator/hid/hid_input.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/shell/hhb_buttons.h"

namespace tavix::hid {

namespace {

HidServices& svc() { return hid_services(); }

// Generic desktop usages kept.
enum DesktopUsage : std::uint16_t {
  kX = 0x30, kY = 0x31, kZ = 0x32, kRx = 0x33, kRy = 0x34, kRz = 0x35, kSlider = 0x36,
  kDial = 0x37, kWheel = 0x38, kVx = 0x40, kVy = 0x41, kVz = 0x42, kVbrx = 0x43, kVbry = 0x44, kVbrz = 0x45,
};
// The consumer page's Rx: the jog wheel's signed byte steps.
constexpr std::uint16_t kConsumerJog = 0x33;

// The box functions that act on release as well.
bool acts_on_release(int f) {
  // These functions are called with true on press and false on release, and are tracked in
  // function_held so that hid_stop_held can end them. The others get the press alone.
  return f == 36 || f == 62 || (f >= 68 && f <= 83) || (f >= 89 && f <= 91) || (f >= kFnHeadFirst && f <= kFnHeadLast);
}

int move_axis(int mode, int axis, float value) {
  return seam::ask(svc().move_axis_mode, "HidServices::move_axis_mode", -1, mode, axis, value);
}

HidAssignment input(const JoystickMap& m, std::size_t i) {
  // The scale matters only to relative inputs, and the dials sit at assignments 8 to 11; the rest
  // get 0.
  return HidAssignment{m.drives[i], m.invert[i] != 0, m.position[i] != 0, m.log[i] != 0, m.deadband[i],
                       i >= 8 && i < 12 ? m.dial_scaling[i - 8] : 0.0f};
}
HidAssignment rotation(const JoystickMap& m, std::size_t i) {
  return HidAssignment{m.rot_speed_drives[i], m.rot_speed_invert[i] != 0, m.rot_speed_position[i] != 0,
                       m.rot_speed_log[i] != 0, m.rot_speed_deadband[i], 0.0f};
}
HidAssignment wheel(const JoystickMap& m) {
  return HidAssignment{m.dial4_drives, m.dial4_invert != 0, m.dial4_position != 0, m.dial4_log != 0, m.dial4_deadband,
                       m.dial4_scaling};
}

// A counter's step since the last report, across the 16-bit wrap.
std::int32_t wrapped_difference(std::int32_t now, std::int32_t before) {
  // Counters going from 65530 to 4 differ by -65526, which the correction turns into 10 steps
  // forward. This holds as long as a counter moves less than half its range between two reports.
  std::int32_t d = (now - before) % 65536;
  if (d > 32767) d -= 65536;
  if (d < -32768) d += 65536;
  return d;
}

// The mark is what hid_stop_held and hid_motion_running go by, so a move that skips it would not
// be stopped by them.
void mark_driven(int axis) {
  if (axis < 0 || axis >= kHidAxes) return;
  HidState& st = hid_state();
  st.driven[static_cast<std::size_t>(axis)] = true;
}

// An axis of head 0 on a multi-head rig stands for the same role of the
// current master head; pan and tilt then follow the zoom.
int head_role_axis(int axis, bool& zoom_follows) {
  zoom_follows = false;
  const std::string model = seam::ask(svc().kine_model, "HidServices::kine_model", std::string{});
  // A search from position 0 only, that is a test of the prefix; other models keep their axis as
  // it is.
  if (model.rfind("MVIRUDAVA", 0) != 0) return axis;
  const int master = seam::ask(svc().master_head, "HidServices::master_head", 0);
  for (int role = 0; role < 6; ++role) {
    if (seam::ask(svc().head_axis, "HidServices::head_axis", -1, role, 0) != axis) continue;
    const int mapped = seam::ask(svc().head_axis, "HidServices::head_axis", -1, role, master);
    zoom_follows = role < 2;
    // Where the master head has no axis for this role, the axis named in the profile is used.
    return mapped >= 0 ? mapped : axis;
  }
  return axis;
}

// Maps -1000..1000 to 0..1, so the centre gives 0.5. A value above 0.995 counts as full, so the
// end of the travel need not be reached exactly.
void apply_speed(float a, bool invert, bool creep) {
  float s = (a + 1000.0f) / 2000.0f;
  if (s > 0.995f) s = 1.0f;
  if (invert) s = 1.0f - s;
  s = std::clamp(s, 0.0f, 1.0f);
  const auto& steps = shell::hhb_speed_steps;
  // The step is the first one above the speed, or the last when none is.
  int step = static_cast<int>(steps.size()) - 1;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] > s) {
      step = static_cast<int>(i);
      break;
    }
  }
  // Below the lowest step, creep holds the speed at that step; without creep the speed stays as it
  // is and the step shown is 1.
  if (step == 0) {
    if (creep) {
      s = steps[0];
    } else {
      step = 1;
    }
  }
  HidState& st = hid_state();
  // A speed that has not changed is not sent again, so reports about other inputs leave the speed
  // alone.
  if (std::fabs(s - st.last_speed) <= 1e-9f) return;
  st.last_speed = s;
  shell::hhb_state().hhb_speed_step = step;
  seam::run(svc().set_hhb_speed, "HidServices::set_hhb_speed", s);
}

void apply_head_select(float a, bool invert) {
  int step = 0;
  // Exactly one step either way changes the head, by one; at the first and last head the clamp
  // stops it without wrapping round.
  if (a == 1.0f) step = invert ? -1 : 1;
  if (a == -1.0f) step = invert ? 1 : -1;
  if (step == 0) return;
  const int head = std::clamp(seam::ask(svc().master_head, "HidServices::master_head", 0) + step, 0,
                              kHidHeads - 1);
  seam::run(svc().select_head_axes, "HidServices::select_head_axes", head);
}

}  // namespace

// Gives a whole number from -1000 to 1000. On false n is left untouched, and the caller then keeps
// the input's previous value.
bool hid_normalise(std::int32_t v, const devices::HidValueCap& cap, bool multi_axis, float& n) {
  const double range = static_cast<double>(cap.logical_max) - static_cast<double>(cap.logical_min);
  if (multi_axis) {
    double value = v;
    if (v > 32767) value -= static_cast<double>(cap.physical_max) - static_cast<double>(cap.physical_min);
    // These values are already centred on zero, so they are scaled without an offset: 175 in a
    // logical range of 700 gives 500.
    if (range > 0) value = value * 2000.0 / range;
    n = static_cast<float>(std::trunc(std::clamp(value, -1000.0, 1000.0)));
    return true;
  }
  // Without a range there is nothing to scale by, and the division below would be by zero.
  if (range == 0) return false;
  double r;
  // Only the low 16 bits count, with 32896 as the centre: 0 gives -1000 and 65535 gives 992.
  if (range < 0) {
    // A maximum read as negative: the wide unsigned range of old devices.
    r = (static_cast<double>(static_cast<std::uint32_t>(v) & 0xFFFFu) - 32896.0) / 32896.0 * 1000.0;
  } else {
    const double half = range / 2.0;
    // With logical limits 0 and 255 half is 127.5, so 0 gives -1000, 255 gives 1000 and 128 gives
    // 3 once the fraction is cut.
    r = (static_cast<double>(v) - cap.logical_min - half) * 1000.0 / half;
  }
  n = static_cast<float>(std::trunc(std::clamp(r, -1000.0, 1000.0)));
  return true;
}

void hid_parse_report(int device, std::span<const std::uint8_t> report) {
  HidState& st = hid_state();
  // During a board test the report is dropped before it changes any state.
  if (seam::ask(svc().board_test_running, "HidServices::board_test_running", false)) return;
  HidMerged& m = st.merged;
  // An unknown device or an empty report skips the decoding, but the merge and the apply below
  // still run on the state kept so far.
  if (device >= 0 && device < static_cast<int>(st.devices.size()) && !report.empty()) {
    HidDevice& d = st.devices[static_cast<std::size_t>(device)];
    const std::uint8_t id = report[0];
    // Cleared first because only the usages pressed in this report are set below; one no longer
    // listed thereby becomes a release.
    d.buttons.fill(0);
    d.consumer.fill(0);
    std::vector<std::uint16_t> pressed;
    for (const devices::HidButtonCap& c : d.caps.input_buttons) {
      if (c.report_id != id) continue;
      pressed.clear();
      devices::hid_pressed_usages(report, c, pressed);
      for (const std::uint16_t u : pressed) {
        if (c.link_usage_page == devices::kHidPageConsumer && u < kHidConsumerKeys) {
          d.consumer[u] = kHidPressed;
        } else if (u < kHidButtons) {
          d.buttons[u] = kHidPressed;
        }
      }
    }
    const bool multi_axis = d.caps.usage == kUsageMultiAxis;
    for (const devices::HidValueCap& c : d.caps.input_values) {
      if (c.report_id != id) continue;
      const std::int32_t v = devices::hid_value(report, c);
      if (c.usage_page == devices::kHidPageConsumer && c.usage == kConsumerJog) {
        // A signed byte of steps since the last report.
        const std::int32_t step = (v & 0xFF) > 128 ? (v & 0xFF) - 256 : (v & 0xFF);
        // The steps add up to a running total: a byte of 250 counts as -6.
        m.jog += step;
        continue;
      }
      if (c.usage_page != devices::kHidPageDesktop) continue;
      float n = 0;
      const bool usable = hid_normalise(v, c, multi_axis, n);
      // All devices write to the same merged values, so the latest report wins. Counters are kept
      // raw, since what matters later is their difference and not their place in a range.
      switch (c.usage) {
        case kX: if (usable) m.x = static_cast<int>(n); break;
        case kY: if (usable) m.y = static_cast<int>(n); break;
        case kZ: if (usable) m.z = static_cast<int>(n); break;
        case kRx: if (usable) m.rx = static_cast<int>(n); break;
        case kRy: if (usable) m.ry = static_cast<int>(n); break;
        case kRz: if (usable) m.rz = static_cast<int>(n); break;
        case kSlider: if (usable) m.slider = static_cast<int>(n); break;
        case kDial: m.counter[kCounterDial] = v; break;
        case kWheel: m.counter[kCounterWheel] = v; break;
        case kVx: m.counter[kCounterVx] = v; break;
        case kVy: m.counter[kCounterVy] = v; break;
        case kVz: m.counter[kCounterVz] = v; break;
        case kVbrx: if (usable) m.vbrx = n; break;
        case kVbry: if (usable) m.vbry = n; break;
        case kVbrz: if (usable) m.vbrz = n; break;
        default: break;
      }
    }
    if (!d.caps.input_values.empty() || !d.caps.input_buttons.empty()) st.driving_device = device;
  }
  // Buttons and keys pressed on any device.
  m.buttons.fill(0);
  m.consumer.fill(0);
  for (const HidDevice& d : st.devices) {
    // With the devices joined by OR, a button counts as released only when no device holds it any
    // more.
    for (int i = 0; i < kHidButtons; ++i) m.buttons[static_cast<std::size_t>(i)] |= d.buttons[static_cast<std::size_t>(i)];
    for (int i = 0; i < kHidConsumerKeys; ++i) {
      m.consumer[static_cast<std::size_t>(i)] |= d.consumer[static_cast<std::size_t>(i)];
    }
  }
  const long long now = svc().now_ms ? svc().now_ms() : 0;
  // A negative time means no report has come yet, so there is no interval to take.
  if (st.last_report_ms >= 0) m.ms_between = static_cast<long>(now - st.last_report_ms);
  st.last_report_ms = now;

  // Ignored reports still fill the merged state and, just below, the previous counters, so the
  // first applied report takes its encoder steps from a real reading.
  if (++st.reports > kHidReportsIgnored) hid_apply_inputs();
  // Must follow the apply: copied before it, every encoder difference would be zero.
  m.previous = m.counter;
  m.jog_previous = m.jog;
}

void hid_apply_inputs() {
  HidState& st = hid_state();
  HidMerged& m = st.merged;
  const JoystickMap map = seam::ask_else(svc().profile, "HidServices::profile", [] { return JoystickMap{}; });
  // Stored numbers are one higher than the function, so 0 becomes -1 and matches no function.
  auto normal = [&](int b) { return map.buttons[static_cast<std::size_t>(b)] - 1; };
  auto held = [&](int b) { return m.buttons[static_cast<std::size_t>(b)] != 0; };

  // 1. Shift.
  const bool store_shift = map.shift_stores_positions != 0 &&
                           seam::ask(svc().multicam_positions_mode, "HidServices::multicam_positions_mode", false);
  bool shift = false;
  for (int b = 0; b < kHidProfileButtons; ++b) {
    // Shift is looked up in the normal bank even while the shift bank is in force, otherwise the
    // button holding it could lose its meaning. When shift stores positions, the record button
    // acts as shift as well.
    if (held(b) && (normal(b) == kFnShift || (store_shift && normal(b) == kFnRecord))) shift = true;
  }
  const auto& bank = shift ? map.shift_buttons : map.buttons;

  // 2. Buttons on a change of state; each release goes to the function its
  // press reached, whichever bank is in force by then.
  for (int b = 0; b < kHidProfileButtons; ++b) {
    const auto i = static_cast<std::size_t>(b);
    const std::uint8_t now = m.buttons[i];
    // Reports repeat the buttons that stay down; only a change goes on from here.
    if (now == st.last_buttons[i]) continue;
    st.last_buttons[i] = now;
    if (now != 0) {
      const int f = bank[i] - 1;
      // Kept per button, since the bank may have changed by the time of the release.
      st.pressed_function[i] = f;
      if (f < 0 || f == kFnShift) continue;
      if (acts_on_release(f) && f < kHidFunctions) {
        // A second button with the same function adds no second press.
        if (st.function_held[static_cast<std::size_t>(f)] != 0) continue;
        st.function_held[static_cast<std::size_t>(f)] = 1;
      }
      seam::run(svc().hhb_button, "HidServices::hhb_button", f, true);
    } else {
      const int f = st.pressed_function[i];
      // Cleared before the scan, so that only the other buttons can keep the function held.
      st.pressed_function[i] = -1;
      if (f < 0 || f >= kHidFunctions || !acts_on_release(f)) continue;
      // Another button still holding the same function keeps it.
      bool other = false;
      for (int o = 0; o < kHidProfileButtons; ++o) {
        if (o != b && st.pressed_function[static_cast<std::size_t>(o)] == f) other = true;
      }
      if (other || st.function_held[static_cast<std::size_t>(f)] == 0) continue;
      st.function_held[static_cast<std::size_t>(f)] = 0;
      seam::run(svc().hhb_button, "HidServices::hhb_button", f, false);
    }
  }
  // The profile holds no map of the consumer keys: they drive nothing.

  // 3. Enable buttons.
  std::array<bool, 3> gated{}, enabled{}, inverted{};
  bool general_gate = false, general = false;
  for (int b = 0; b < kHidProfileButtons; ++b) {
    const int f = normal(b);
    if (f >= kFnEnableX && f <= kFnEnableX + 5) {
      // Six functions in pairs, one pair an axis: an even offset enables it, an odd one enables it
      // inverted. Offset 3 is thus the second axis, inverted.
      const auto axis = static_cast<std::size_t>((f - kFnEnableX) / 2);
      // The profile having such a button is enough to gate the axis, whether or not it is held.
      gated[axis] = true;
      if (held(b)) {
        enabled[axis] = true;
        if ((f - kFnEnableX) % 2 == 1) inverted[axis] = true;
      }
    }
    if (f == kFnEnableAll) {
      general_gate = true;
      if (held(b)) general = true;
    }
  }

  // 4. Nothing applies under the stop latch or without the general enable.
  const bool apply = !seam::ask(svc().estop, "HidServices::estop", false) && (!general_gate || general);
  // The stops go out once, on the change from applying to not applying. The button calls above
  // have been made by then, so the latch and the general enable hold back axis inputs only.
  if (!apply && st.applying) {
    const int axes = std::min(seam::ask(svc().axis_count, "HidServices::axis_count", 0), kHidAxes);
    for (int a = 0; a < axes; ++a) {
      (void)move_axis(1, a, 0.0f);
      (void)move_axis(2, a, 0.0f);
    }
  }
  st.applying = apply;
  const bool creep = map.use_creep != 0;
  if (apply) {
    // An axis without an enable button passes unchanged. One whose button is not held reads 0, the
    // stick's centre, so a speed assignment stops it.
    auto gate = [&](int value, std::size_t axis) {
      if (!gated[axis]) return static_cast<float>(value);
      if (!enabled[axis]) return 0.0f;
      return inverted[axis] ? -static_cast<float>(value) : static_cast<float>(value);
    };
    // 5. Values, then the encoders by their steps.
    hid_apply_axis_input(gate(m.x, 0), input(map, 0), creep, false);
    hid_apply_axis_input(gate(m.y, 1), input(map, 1), creep, false);
    hid_apply_axis_input(gate(m.z, 2), input(map, 2), creep, false);
    // The enable buttons cover x, y and z only; from here on values pass without the gate.
    hid_apply_axis_input(static_cast<float>(m.rx), input(map, 3), creep, false);
    hid_apply_axis_input(static_cast<float>(m.ry), input(map, 4), creep, false);
    hid_apply_axis_input(static_cast<float>(m.rz), input(map, 5), creep, false);
    hid_apply_axis_input(m.vbrx, rotation(map, 0), creep, false);
    hid_apply_axis_input(m.vbry, rotation(map, 1), creep, false);
    hid_apply_axis_input(m.vbrz, rotation(map, 2), creep, false);
    hid_apply_axis_input(static_cast<float>(m.slider), input(map, 6), creep, false);
    hid_apply_axis_input(0.0f, input(map, 7), creep, false);  // no report feeds the second slider
    // The order must match assignments 8 to 11 of the profile, where Vy comes before Vx.
    static constexpr std::array<HidCounter, 4> kDials{kCounterDial, kCounterVy, kCounterVx, kCounterVz};
    for (std::size_t i = 0; i < kDials.size(); ++i) {
      const auto c = static_cast<std::size_t>(kDials[i]);
      hid_apply_axis_input(static_cast<float>(wrapped_difference(m.counter[c], m.previous[c])), input(map, 8 + i),
                           creep, true);
    }
    const auto w = static_cast<std::size_t>(kCounterWheel);
    hid_apply_axis_input(static_cast<float>(wrapped_difference(m.counter[w], m.previous[w])), wheel(map), creep, true);
  }
  // 6. The jog wheel applies through the shuttle's settings, which no
  // profile holds: it drives nothing.
}

void hid_apply_axis_input(float a, const HidAssignment& as, bool creep, bool relative) {
  // The special targets are sorted out first; numbers from kDrivesFirstAxis up are axes, counted
  // from there.
  if (as.drives == JoystickMap::kDrivesNothing) return;
  if (as.drives == JoystickMap::kDrivesSpeed) return apply_speed(a, as.invert, creep);
  if (as.drives == JoystickMap::kDrivesHeadSelect) return apply_head_select(a, as.invert);
  if (as.drives < JoystickMap::kDrivesFirstAxis) return;
  int axis = as.drives - JoystickMap::kDrivesFirstAxis;
  const int axes = std::min(seam::ask(svc().axis_count, "HidServices::axis_count", 0), kHidAxes);
  if (axis >= axes) return;
  bool zoom_follows = false;
  axis = head_role_axis(axis, zoom_follows);
  // Checked again because the head mapping may have replaced the axis, and it indexes the arrays
  // below.
  if (axis < 0 || axis >= kHidAxes) return;
  HidState& st = hid_state();
  float lo = 0, hi = 0;

  if (relative) {
    // An encoder at rest sends nothing, so it does not hold the axis in place against other
    // inputs. Without limits there is no move either.
    if (a == 0.0f || !seam::ask(svc().axis_limits, "HidServices::axis_limits", false, axis, &lo, &hi)) return;
    float pos = 0;
    const int kind = seam::ask(svc().motor_type, "HidServices::motor_type", 0, axis) == 8 ? 0 : 1;
    if (!seam::ask(svc().axis_position, "HidServices::axis_position", false, kind, axis, &pos)) return;
    log_level(6, "Axis: %d, Actual Pos: %f", axis, static_cast<double>(pos));
    const float step = a * as.scale;
    // The limits may come in either order, but clamp needs the lower one first. From position 10,
    // 3 steps at a scale of 0.5 aim at 11.5.
    const float target = std::clamp(pos + step, std::min(lo, hi), std::max(lo, hi));
    // A position or scale that is not a number would pass through the clamp, so the move is
    // dropped here.
    if (!std::isfinite(target)) return;
    (void)move_axis(3, axis, target);
    mark_driven(axis);
    log_level(6, "Axis: %d, EDiff: %f, SDiff: %f, Pos: %f", axis, static_cast<double>(a), static_cast<double>(step),
              static_cast<double>(target));
    return;
  }

  if (!as.position) {
    // The deadband is a full width, half of it on each side of the centre; with none set, 50 each
    // side is used.
    const float w = as.deadband > 0 ? static_cast<float>(as.deadband) / 2.0f : 50.0f;
    float r = 0;
    // Speed starts from zero at the deadband's edge, without a jump: with 50 each side, 525 gives
    // 475 / 950 = 0.5.
    if (a > w) r = (a - w) / (1000.0f - w);
    if (a < -w) r = (a + w) / (1000.0f - w);
    if (as.log && r != 0.0f) {
      // Flattens the curve near the centre and keeps its ends: 0.5 becomes about 0.26, while 1
      // stays 1.
      const float mag = 1.0f - std::log10((1.0f - std::fabs(r)) * 9.0f + 1.0f);
      r = r < 0 ? -mag : mag;
    }
    const JoystickMap map = seam::ask_else(svc().profile, "HidServices::profile", [] { return JoystickMap{}; });
    if (zoom_follows && map.speed_follows_zoom != 0) {
      float f = 1.0f;
      const int master = seam::ask(svc().master_head, "HidServices::master_head", 0);
      const int zoom = seam::ask(svc().head_axis, "HidServices::head_axis", -1, 3, master);
      float zlo = 0, zhi = 0, zpos = 0;
      if (zoom >= 0 && seam::ask(svc().axis_limits, "HidServices::axis_limits", false, zoom, &zlo, &zhi) && zhi != zlo &&
          seam::ask(svc().axis_position, "HidServices::axis_position", false, 1, zoom, &zpos)) {
        // Falls from 1 at the low zoom limit to 0 at the high one. With limits 0 and 100, position
        // 75 gives 0.25, which a minimum of 40 percent raises to 0.4. If the zoom cannot be read,
        // the factor stays 1.
        f = (zhi - zpos) / (zhi - zlo);
      }
      const float least = static_cast<float>(std::clamp(map.min_hhb_percent, 1, 100)) / 100.0f;
      r *= std::max(f, least);
    }
    if (as.invert) r = -r;
    r = std::clamp(r, -1.0f, 1.0f);
    auto& stopped = st.stopped[static_cast<std::size_t>(axis)];
    // The stop is sent once on entering the deadband, not with each report, so a resting stick
    // does not interrupt moves from elsewhere. A value exactly on the edge sends nothing.
    if (a > -w && a < w) {
      if (!stopped) {
        (void)move_axis(0, axis, 0.0f);
        stopped = true;
        st.driven[static_cast<std::size_t>(axis)] = false;
      }
    } else if (a > w || a < -w) {
      (void)move_axis(1, axis, r);
      stopped = false;
      mark_driven(axis);
    }
    return;
  }

  // Absolute position: the kept value moves only by more than the deadband,
  // and the target is the mean of the last kept samples.
  if (std::fabs(a - st.kept) > static_cast<float>(as.deadband)) st.kept = a;
  // Shifted to 0..2000, the range the fraction below is worked out from.
  st.samples.push_back(st.kept + 1000.0f);
  while (st.samples.size() > static_cast<std::size_t>(kHidFilterSamples)) st.samples.pop_front();
  // Dividing by the samples present, not by the full filter length, keeps the first means from
  // being pulled towards zero.
  const float mean = std::accumulate(st.samples.begin(), st.samples.end(), 0.0f) / static_cast<float>(st.samples.size());
  // The direction is reversed: 1000 leads to the first limit and -1000 to the second. A steady 500
  // gives 0.25, so limits 0 and 80 lead to 20.
  const float fraction = std::clamp((2000.0f - mean) / 2000.0f, 0.0f, 1.0f);
  if (!seam::ask(svc().axis_limits, "HidServices::axis_limits", false, axis, &lo, &hi)) return;
  const float target = lo + (hi - lo) * fraction;
  (void)move_axis(3, axis, target);
  mark_driven(axis);
  log_level(6, "Move axis %d to pos: %f", axis, static_cast<double>(target));
}

// Returns how many axes and functions were ended. A second call in a row finds no marks and
// returns 0.
int hid_stop_held() {
  HidState& st = hid_state();
  int n = 0;
  for (int a = 0; a < kHidAxes; ++a) {
    const auto i = static_cast<std::size_t>(a);
    if (!st.driven[i]) continue;
    st.driven[i] = false;
    (void)move_axis(1, a, 0.0f);
    (void)move_axis(2, a, 0.0f);
    // A stick inside its deadband afterwards sends no further stop.
    st.stopped[i] = true;
    ++n;
  }
  for (int f = 0; f < kHidFunctions; ++f) {
    auto& h = st.function_held[static_cast<std::size_t>(f)];
    if (h == 0) continue;
    h = 0;
    // The release goes out here because the button states are wiped below, so the button's own
    // release would no longer be seen as a change.
    seam::run(svc().hhb_button, "HidServices::hhb_button", f, false);
    ++n;
  }
  // The buttons start again from released.
  st.last_buttons.fill(0);
  // Together with last_buttons this makes a button that is still down count as a new press at its
  // next applied report.
  st.pressed_function.fill(-1);
  for (HidDevice& d : st.devices) {
    d.buttons.fill(0);
    d.consumer.fill(0);
  }
  st.merged.buttons.fill(0);
  st.merged.consumer.fill(0);
  st.driving_device = -1;
  return n;
}

// In this code a speed input clears its axis mark on returning to the deadband, while position and
// encoder moves leave theirs set until hid_stop_held.
bool hid_motion_running() {
  const HidState& st = hid_state();
  for (const bool d : st.driven) {
    if (d) return true;
  }
  for (const std::uint8_t h : st.function_held) {
    if (h != 0) return true;
  }
  return false;
}

// The rows have an order of their own, with the rotation speeds ahead of the slider. Rows 10 to 13
// give the raw counters, not their steps, and an unknown row reads 0.
int hid_input_value(int row) {
  const HidMerged& m = hid_state().merged;
  switch (row) {
    case 0: return m.x;
    case 1: return m.y;
    case 2: return m.z;
    case 3: return m.rx;
    case 4: return m.ry;
    case 5: return m.rz;
    case 6: return static_cast<int>(m.vbrx);
    case 7: return static_cast<int>(m.vbry);
    case 8: return static_cast<int>(m.vbrz);
    case 9: return m.slider;
    case 10: return m.counter[kCounterDial];
    case 11: return m.counter[kCounterVy];
    case 12: return m.counter[kCounterVx];
    case 13: return m.counter[kCounterVz];
    default: return 0;
  }
}

// Gives the merged state over all devices, before any function is looked up; a number outside the
// range reads as released.
int hid_button_value(int button) {
  if (button < 0 || button >= kHidButtons) return 0;
  return hid_state().merged.buttons[static_cast<std::size_t>(button)];
}

}  // namespace tavix::hid
