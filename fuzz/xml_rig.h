#pragma once
// The small rig the XML settings target loads into, and the seed writer
// saves from: four axes, a screen layout and a kinematics table, reached
// through the settings files' hooks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "operator/storage/kine_param_text.h"
#include "operator/storage/xml_settings.h"

namespace tavix::fuzz {

inline constexpr int kAxes = 4;

struct Rig {
  std::array<storage::AxisRecord, kAxes> axes{};
  int run_bar = 10600;
  std::vector<storage::LayoutItem> layout1, layout2, side;
  int counters = 0;
  std::int32_t model = 3;
  std::array<float, 6> reals{};
  std::int32_t steps = 0;
};

inline Rig& rig() {
  static Rig r;
  return r;
}

// A fresh rig with its layout lists.
inline void reset_rig() {
  Rig& r = rig();
  r = Rig{};
  r.layout1.resize(8);
  r.layout2.resize(8);
  r.side.resize(6);
}

inline void install_xml_hooks() {
  storage::XmlHooks& h = storage::xml_hooks();
  h.config_folder = [] {
    static const std::string folder = (scratch_folder() / "configs").string() + "/";
    return folder;
  };
  h.screen_layout = [] {
    Rig& r = rig();
    return storage::ScreenLayout{&r.run_bar, &r.layout1, &r.layout2, &r.side, &r.counters};
  };
  h.soft_axes = [] { return kAxes; };
  h.axis_record = [](int a) -> std::optional<storage::AxisRecord> {
    if (a < 0 || a >= kAxes) std::abort();
    return rig().axes[static_cast<std::size_t>(a)];
  };
  h.find_axis = [](const std::string& name) {
    for (int a = 0; a < kAxes; ++a) {
      if (name == "Axis " + std::to_string(a + 1)) return a;
    }
    return -1;
  };
  h.store_axis = [](int index, const storage::AxisRecord& record) {
    if (index < 0 || index >= kAxes) std::abort();  // only axes the rig has
    rig().axes[static_cast<std::size_t>(index)] = record;
  };
  h.kine_params = [] {
    // The rig stays where it is (a reset assigns it): one list serves every call.
    static const std::vector<storage::XmlParam> params = [] {
      Rig& r = rig();
      std::vector<storage::XmlParam> p;
      p.push_back({"Kinematic Model", {storage::kKineParamInt, &r.model}});
      for (std::size_t i = 0; i < r.reals.size(); ++i) {
        p.push_back({"Arm length " + std::to_string(i + 1), {storage::kKineParamReal, &r.reals[i]}});
      }
      p.push_back({"Steps, per turn", {storage::kKineParamInt, &r.steps}});
      return p;
    }();
    return params;
  };
  h.kine_model = [] { return 3; };
  h.kine_model_name = [](int model) { return "model " + std::to_string(model); };
  h.now_text = [] { return std::string("Mon Dec 14 12:00:00 2026"); };
}


}  // namespace tavix::fuzz
