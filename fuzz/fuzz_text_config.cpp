// Text configuration files: the input is imported as a text configuration
// file (sections of key lines under titles) over three axes and a small
// kinematics model, the file is refreshed in place with the current values,
// and the same bytes are read as a single-axis file, "Frameout.ini" and
// "Timecoder.ini".
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/text_config.h"

using namespace tavix;
using namespace tavix::storage;

namespace {

struct Fakes {
  std::vector<std::string> names{"Track", "Pan", "Tilt"};
  std::array<Axisdata, 3> axes{};
  std::vector<KineParam> kine;

  void reset() {
    for (int n = 0; n < 3; ++n) {
      axes[static_cast<std::size_t>(n)] = default_axis_record(n);
      set_fixed_text(axes[static_cast<std::size_t>(n)].name, names[static_cast<std::size_t>(n)]);
    }
    kine = {{"Arm Rig", 0, 3}, {"Jib Length", 128, 2.5}, {"Column Lift Flag", 96, 0}};
  }
  void install() {
    auto& s = text_config_services();
    s.axis_names = [this] { return names; };
    s.fetch_axis = [this](int n, Axisdata& out) {
      if (n < 0 || n >= 3) return false;
      out = axes[static_cast<std::size_t>(n)];
      return true;
    };
    s.store_axis = [this](int n, const Axisdata& rec) {
      if (n >= 0 && n < 3) axes[static_cast<std::size_t>(n)] = rec;
    };
    s.fetch_misc_settings = [] {};
    s.apply_misc_settings = [] {};
    s.get_kine_param = [this](int j, KineParam& p) {
      if (j < 0 || j >= static_cast<int>(kine.size())) return 3;
      p = kine[static_cast<std::size_t>(j)];
      return 0;
    };
    s.set_kine_param = [this](int j, const KineParam& p) {
      if (j < 0 || j >= static_cast<int>(kine.size())) return 3;
      kine[static_cast<std::size_t>(j)] = p;
      return 0;
    };
    s.redownload_kinematics = [] {};
    s.set_axis_work = [](const Axisdata&) {};
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fakes fakes;
  static const bool ready = [] {
    fuzz::quiet_logs();
    fakes.install();
    for (const char* name : {"Frameout.ini", "Timecoder.ini"}) {
      std::filesystem::create_symlink("import.txt", fuzz::scratch_folder() / name);
    }
    return true;
  }();
  (void)ready;
  const auto dir = fuzz::scratch_folder();
  reset_settings_state();
  settings_state().config_dir = dir;
  misc_settings() = MiscSettings{};
  frameout_settings() = FrameoutSettings{};
  fakes.reset();

  const std::string_view text = fuzz::as_text(data, size);
  const auto file = dir / "import.txt";
  fuzz::write_bytes(file, text);
  if (import_config_file(file) != 0) {
    (void)update_config_file(file);  // the import only read the file
    fuzz::write_bytes(file, text);   // as the update may have left it otherwise
  }
  read_axis_text_file(file);
  // "Frameout.ini" and "Timecoder.ini" are links to the same file.
  read_frameout_ini();
  read_timecoder_ini();
  return 0;
}
