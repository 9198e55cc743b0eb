#pragma once
// XML settings files: the screen layout ("Layout.xml"), the axis setups
// ("Axes.Xml"), the rig kinematics ("Kinematics.Xml") in the configuration
// folder, and the spin-rig tool's files. Every value is printed and read
// with the typed routines of the resource tables, so it looks in XML as in
// the text configuration files. Element names are made from the settings'
// labels. Files are written whole through a temporary file and a rename.
//
// What lives outside storage (the axes in use, the kinematics parameters,
// the numeric editor's layout) is reached through `XmlHooks`; an empty hook
// is a part this build does not hold.
//
// Everything here runs on the operator program's window thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operator/storage/kine_param_text.h"

namespace tavix::storage {

inline constexpr std::size_t kXmlNameMax = 50;

// A label as an XML element name: the first 50 characters without blanks,
// '+', ',', '\' and '/'; any character an XML name cannot hold becomes '_',
// and a name that would not start with a letter or '_' gets a leading '_'.
std::string xml_name(std::string_view label);

// A kinematics or spin-rig parameter: its label and its value.
struct XmlParam {
  std::string label;
  KineParamValue value;
};

// One button of a numeric-editor layout or one side-menu entry.
struct LayoutItem {
  std::string label;
  bool on_top = false;
  bool show = false;
};

// The screen layout the numeric editor keeps.
struct ScreenLayout {
  int* run_control_bar = nullptr;               // command id, 10600 ..
  std::vector<LayoutItem>* numeric_layout1 = nullptr;  // entry 0 is not saved
  std::vector<LayoutItem>* numeric_layout2 = nullptr;
  std::vector<LayoutItem>* side_menu = nullptr;        // entry 0 is not saved
  int* footage_counters = nullptr;
};

using AxisRecord = std::array<std::byte, 636>;

struct XmlHooks {
  // The configuration folder (ends in '/').
  std::function<std::string()> config_folder;
  // The screen layout; null when the numeric editor is not part of the build.
  std::function<ScreenLayout()> screen_layout;
  // The number of axes (SoftAxes) and each axis's setup record as it is now.
  std::function<int()> soft_axes;
  std::function<std::optional<AxisRecord>(int axis)> axis_record;
  // The index of the system axis with this name (without case), or -1.
  std::function<int(const std::string& name)> find_axis;
  // Stores a record as axis `index`'s and sends it to the controller.
  std::function<void(int index, const AxisRecord& record)> store_axis;
  // The kinematics parameters in table order (the model first).
  std::function<std::vector<XmlParam>()> kine_params;
  std::function<int()> kine_model;                       // the model in use
  std::function<std::string(int model)> kine_model_name;
  std::function<void()> redownload_kinematics;
  // The local time of saving, as 24 characters ("Mon Dec 14 12:00:00 2026").
  std::function<std::string()> now_text;
};
XmlHooks& xml_hooks();
// The local time now, in the form of `XmlHooks::now_text`.
std::string local_time_text();
void reset_xml_hooks();

// Screen layout: true when saved / loaded.
bool save_layout_xml();
bool load_layout_xml();
// Axes and kinematics: true when written / read.
bool save_axes_xml();
bool load_axes_xml();
bool save_kinematics_xml();
bool load_kinematics_xml();

// The spin-rig tool's files: the whole form, the spin part and the lift part.
enum class SpinRigForm { Whole, Spin, Lift };
struct SpinRigLists {
  std::vector<std::string> spin_angles;
  std::vector<std::string> lift_angles;
  std::vector<std::string> heights;
};
bool save_spinrig_xml(SpinRigForm form, const std::string& path, const std::vector<XmlParam>& params,
                      const SpinRigLists& lists);
bool load_spinrig_xml(SpinRigForm form, const std::string& path, const std::vector<XmlParam>& params,
                      SpinRigLists& lists);

// The text the XML parser is given for a file's bytes: the bytes, then
// kXmlParserPad NULs before the string's own. The parser steps over a whole
// UTF-8 character at once (up to four bytes) by its first byte, also when
// the character is cut off by the end of the file: without the padding a
// file ending in such a byte led it past the end of the text.
inline constexpr std::size_t kXmlParserPad = 3;
std::string xml_parser_text(std::span<const std::uint8_t> bytes);

// The main menu's default settings: 171 reads the axes file, 174 the
// kinematics file; 151 saves the axes file, 154 the kinematics file; any
// other says it is not implemented.
void read_default_setups(int id);
void save_default_configs(int id);

}  // namespace tavix::storage
