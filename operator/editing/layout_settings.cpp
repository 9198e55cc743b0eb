#include "operator/editing/layout_settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "operator/editing/run_bar.h"
#include "operator/editing/run_bar_table.h"
#include "operator/editing/side_menu_table.h"
#include "operator/storage/config_keys.h"

namespace tavix::editing {

namespace {

struct Items {
  std::vector<storage::LayoutItem> bar1, bar2, side;
};

Items& items() {
  static Items i;
  return i;
}

void from_bar(std::vector<storage::LayoutItem>& out, const BarTable& t) {
  out.assign(t.size(), storage::LayoutItem{});
  for (std::size_t i = 0; i < t.size(); ++i) {
    out[i].label = t[i].name;
    out[i].on_top = t[i].upper_row != 0;
    out[i].show = t[i].shown != 0;
  }
}

void to_bar(const std::vector<storage::LayoutItem>& in, BarTable& t) {
  for (std::size_t i = 1; i < t.size() && i < in.size(); ++i) {
    // An entry the bar keeps in its row keeps it whatever the file says.
    if (t[i].row_fixed == 0) t[i].upper_row = in[i].on_top ? 1 : 0;
    t[i].shown = in[i].show ? 1 : 0;
  }
}

}  // namespace

storage::ScreenLayout screen_layout_items() {
  Items& it = items();
  const storage::MainSettings& ms = storage::main_settings();
  if (!run_bar_tables().initialised) init_run_control_bars(current_bar_layout(), ms.CamInternal, ms.CamExternal);
  from_bar(it.bar1, bar_table(kBarCustom1));
  from_bar(it.bar2, bar_table(kBarCustom2));
  const SideMenuTable& side = side_menu_table();
  it.side.assign(side.size(), storage::LayoutItem{});
  for (std::size_t i = 0; i < side.size(); ++i) {
    it.side[i].label = side[i].name;
    it.side[i].show = side[i].shown != 0;
  }
  return storage::ScreenLayout{&current_bar_layout(), &it.bar1, &it.bar2, &it.side,
                               &run_bar_tables().footage_counter_display};
}

void take_screen_layout_items() {
  Items& it = items();
  to_bar(it.bar1, bar_table(kBarCustom1));
  to_bar(it.bar2, bar_table(kBarCustom2));
  SideMenuTable& side = side_menu_table();
  for (std::size_t i = 1; i < side.size() && i < it.side.size(); ++i) {
    // A feature the configuration lacks stays hidden whatever the file says.
    side[i].shown = side[i].available != 0 && it.side[i].show ? 1 : 0;
  }
  current_bar_layout() = std::clamp(current_bar_layout(), static_cast<int>(kBarDefault), static_cast<int>(kBarCustom2));
  int& footage = run_bar_tables().footage_counter_display;
  if (footage < kFootageNone || footage > kFootageTriggers) footage = kFootageNone;
}

bool load_screen_layout() {
  const storage::MainSettings& ms = storage::main_settings();
  if (!run_bar_tables().initialised) init_run_control_bars(current_bar_layout(), ms.CamInternal, ms.CamExternal);
  SideMenuFeatures f;
  f.target_tracking = ms.TargetTracking;
  f.crane_tracking = ms.CraneTracking;
  f.table_focus = ms.TableFocus;
  f.tc_reader = ms.TCReader != 0;
  f.cam_internal = ms.CamInternal;
  f.cam_has_tus = ms.CamHasTus;
  f.cam_has_rack = ms.CamHasRack;
  f.cam_has_cap = ms.CamHasCap;
  init_side_menu(f);
  if (!storage::xml_hooks().screen_layout) return false;
  if (!storage::load_layout_xml()) return false;
  take_screen_layout_items();
  return true;
}

}  // namespace tavix::editing
