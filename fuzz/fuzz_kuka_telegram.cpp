// The KUKA robot's telegrams: any bytes as a telegram (the robot link's
// reader and its reply to it), then the tick taking the angles into a robot
// rig's joint axes. The input is a sequence of steps: an operation byte, two
// length bytes and that many bytes. Nothing may read or write outside a
// buffer, and every reply must fit its buffer.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common/rigdata.h"
#include "platform/rtk/clock.h"
#include "root/core/state/run_vars_core.h"
#include "root/hardware/devices/device_ports.h"
#include "root/hardware/robots/kuka_robot.h"
#include "root/hardware/robots/kuka_telegram.h"

using namespace tavix;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static root::CoreState* s = [] {
    auto* st = new root::CoreState;
    st->reset();
    st->start_system(8, 1);
    st->rec.rig.set_i32(rig::kModel, 11);
    const std::size_t fields[] = {rig::kAxisRotate, rig::kAxisLift, rig::kAxisOuterArm,
                                  rig::kAxisPan,    rig::kAxisTilt, rig::kAxisRoll};
    for (std::size_t j = 0; j < 6; ++j) st->rec.rig.set_i32(fields[j], static_cast<std::int32_t>(j));
    for (auto& a : st->axes.axis) a.display_scale = 0.001f;
    return st;
  }();
  static hw::DevicePorts ports;
  static rtk::VirtualClock clock;
  hw::KukaRobot robot(ports, clock);
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t op = data[at];
    const std::size_t want = static_cast<std::size_t>(data[at + 1]) | static_cast<std::size_t>(data[at + 2]) << 8;
    const std::size_t n = std::min(want, size - at - 3);
    const auto* p = reinterpret_cast<const char*>(data + at + 3);
    at += 3 + n;
    switch (op % 4) {
      case 0: {
        const hw::KukaTelegram t = hw::kuka_read_telegram(p, n);
        if (t.values < 0 || t.values > hw::kKukaJoints) std::abort();
        std::array<char, hw::kKukaBuffer> out{};
        const std::size_t len = hw::kuka_build_reply(out.data(), out.size(), t.degrees, t.ipoc.data());
        if (len >= out.size()) std::abort();
        break;
      }
      case 1: {
        robot.kuka_take_telegram(p, n);
        std::array<char, hw::kKukaBuffer> out{};
        if (robot.kuka_build_reply(out.data(), out.size()) >= out.size()) std::abort();
        break;
      }
      case 2:
        (void)robot.robot_axis_switch(*s, op & 0x10 ? 1 : 0, (op >> 5) % 8);
        break;
      default:
        robot.tick_step(*s);
        break;
    }
  }
  return 0;
}
