// The XML settings files: the input is "Layout.xml", "Axes.Xml",
// "Kinematics.Xml" and a spin-rig file, cut at kFileMark, in a configuration
// folder of their own. Each is loaded into a small rig of four axes, a
// screen layout and a kinematics table; whatever loads is saved back.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/xml_rig.h"
#include "operator/storage/xml_settings.h"

using namespace tavix;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::quiet_logs();
    std::filesystem::create_directories(fuzz::scratch_folder() / "configs");
    fuzz::install_xml_hooks();
    return true;
  }();
  (void)ready;
  fuzz::reset_rig();
  static const auto configs = fuzz::scratch_folder() / "configs";
  static const std::filesystem::path files[] = {configs / "Layout.xml", configs / "Axes.Xml",
                                                configs / "Kinematics.Xml", configs / "spin.xml"};
  static const std::string spin = files[3].string();
  const auto parts = fuzz::split_parts(fuzz::as_text(data, size), fuzz::kFileMark, 4);
  for (std::size_t i = 0; i < 4; ++i) {
    std::error_code ec;
    if (i < parts.size()) {
      fuzz::write_bytes(files[i], parts[i]);  // replaces the last input's file
    } else {
      std::filesystem::remove(files[i], ec);
    }
  }
  if (storage::load_layout_xml()) (void)storage::save_layout_xml();
  if (storage::load_axes_xml()) (void)storage::save_axes_xml();
  if (storage::load_kinematics_xml()) (void)storage::save_kinematics_xml();
  const std::vector<storage::XmlParam> params = storage::xml_hooks().kine_params();
  storage::SpinRigLists lists;
  (void)storage::load_spinrig_xml(storage::SpinRigForm::Whole, spin, params, lists);
  return 0;
}
