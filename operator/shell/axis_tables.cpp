#include "operator/shell/axis_tables.h"

#include <algorithm>
#include <cstdio>

#include "common/blank.h"
#include "common/le_bytes.h"
#include "common/seam.h"
#include "operator/storage/config_keys.h"
#include "operator/shell/poll.h"

namespace tavix::shell {

namespace {
AxisTables& tables() {
  static AxisTables t;
  return t;
}
}  // namespace

AxisTables& axis_tables() { return tables(); }
AxisTableServices& axis_table_services() {
  static AxisTableServices s;
  return s;
}
void reset_axis_tables() { tables() = AxisTables{}; }

void compile_goto_positions(int axis_fields) {
  AxisTables& t = tables();
  const auto n = static_cast<std::size_t>(std::max(axis_fields, 0));
  for (auto& set : t.stored_positions) set.assign(n, blank_float());
  t.records.assign(n, Axisdata{});
  t.names.assign(n, std::string());
  t.fields.assign(n, widgets::NumericDesc{});  // zeroed: no field reads a stale word
  for (std::size_t a = 0; a < n; ++a) {
    Axisdata& r = t.records[a];
    r.display_scale = 15.625f;
    r.internal_scale = 15.625f;
    r.type = 0;
    char name[Axisdata::kNameLen];
    std::snprintf(name, sizeof name, "Axis %d\n", static_cast<int>(a) + 1);
    set_fixed_text(r.name, name);
    t.names[a] = name;
  }
  t.focus_axis = t.zoom_axis = t.iris_axis = -1;
  t.first_mimic_axis = t.take_up_axis = -1;
  // The controller is idle until the first poll says otherwise.
  poll_state().last_run_status = 1;
  seam::run(axis_table_services().create_fairing_widgets, "AxisTableServices::create_fairing_widgets",
            storage::main_settings().SoftAxes);
}

}  // namespace tavix::shell
