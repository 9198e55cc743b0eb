#include "operator/editing/side_menu_table.h"

#include <cstdio>

#include "common/log.h"

namespace tavix::editing {

namespace {

struct EntrySpec {
  const char* name;
  SideLocation location;
};

// Entries 2, 3, 18 and 19 are offered in the dialog but no control depends on them.
constexpr std::array<EntrySpec, kSideEntries> kEntries{{
    {"", kSideEditing},
    {"Add, Delete, Insert Line", kSideEditing},
    {"Start Move At", kSideEditing},
    {"Extend Move", kSideEditing},
    {"Make This 2D", kSideEditing},
    {"Make This 3D", kSideEditing},
    {"Scale Move", kSideEditing},
    {"Stretch Move", kSideEditing},
    {"Is Move Editable", kSideEditing},
    {"Lock Some Controls", kSideEditing},
    {"Browse Editing Dialog", kSideEditing},
    {"Stop Motion Controls", kSideControl},
    {"Crane Tracking", kSideControl},
    {"Scaling Master/Slave", kSideControl},
    {"Lookup Control", kSideControl},
    {"Table Auto Focus", kSideControl},
    {"Auto Exponentials", kSideControl},
    {"Alternate Mimic Display", kSideBottom},
    {"Alternate Time Lapse Display", kSideBottom},
    {"Remote Mode On/Off", kSideBottom},
    {"Timecode", kSideBottom},
    {"Camera Direction", kSideBottom},
    {"Take Ups On/Off", kSideBottom},
    {"Rack View/Take", kSideBottom},
    {"Cap Open/Shut", kSideBottom},
    {"High Speed Mode On/Off", kSideBottom},
}};

SideMenuTable make_table() {
  SideMenuTable t{};
  for (int i = 0; i < kSideEntries; ++i) {
    SideMenuEntry& e = t[static_cast<std::size_t>(i)];
    e.index = static_cast<std::int16_t>(i);
    std::snprintf(e.name, sizeof e.name, "%s", kEntries[static_cast<std::size_t>(i)].name);
    e.location = kEntries[static_cast<std::size_t>(i)].location;
  }
  return t;
}

}  // namespace

SideMenuTable& side_menu_table() {
  static SideMenuTable t = make_table();
  return t;
}

const char* side_location_name(int location) {
  switch (location) {
    case kSideEditing: return "Editing";
    case kSideControl: return "Control";
    case kSideBottom: return "Bottom";
    default: return "";
  }
}

void init_side_menu(const SideMenuFeatures& f) {
  SideMenuTable& t = side_menu_table();
  t = make_table();
  for (int i = 0; i < kSideEntries; ++i) {
    SideMenuEntry& e = t[static_cast<std::size_t>(i)];
    e.shown = 1;
    e.available = 1;
    if (e.index != i) log_error("Side menu entry %d holds index %d\n", i, e.index);
  }
  auto off = [&t](int entry) {
    t[static_cast<std::size_t>(entry)].shown = 0;
    t[static_cast<std::size_t>(entry)].available = 0;
  };
  if (!f.target_tracking) {
    off(kSideMake3D);
    off(kSideScaling);
  }
  if (!f.crane_tracking) off(kSideCraneTracking);
  if (!f.table_focus) {
    off(kSideTableFocus);
    off(kSideAutoExp);
  }
  if (!f.tc_reader) off(kSideTimecode);
  if (!f.cam_internal) off(kSideCameraDirection);
  if (!f.cam_has_tus) off(kSideTakeUps);
  if (!f.cam_has_rack) off(kSideRack);
  if (!f.cam_has_cap) off(kSideCap);
}

bool side_entry_shown(int entry) {
  if (entry <= 0 || entry >= kSideEntries) return true;
  const SideMenuEntry& e = side_menu_table()[static_cast<std::size_t>(entry)];
  return e.shown != 0 && e.available != 0;
}

}  // namespace tavix::editing
