#pragma once
// The start-up's per-axis tables that the job store reads and writes: one
// setup record and one name per axis field, and the eleven stored-position
// (go-to) sets. `compile_goto_positions` sizes and fills them once the hard
// axis count is known.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "common/axisdata.h"
#include "operator/widgets/numeric_desc.h"

namespace tavix::shell {

// Stored-position sets (the job file's go-to block holds up to 20).
inline constexpr int kStoredPositionSets = 11;

struct AxisTables {
  std::vector<Axisdata> records;    // one per axis field
  std::vector<std::string> names;   // one per axis field; "No Axis" stands for axis -1
  std::vector<widgets::NumericDesc> fields;  // one number-entry descriptor per axis field
  std::array<std::vector<float>, kStoredPositionSets> stored_positions;  // blank until set
  int focus_axis = -1, zoom_axis = -1, iris_axis = -1;
  int first_mimic_axis = -1;  // -1: no mimic axes
  int take_up_axis = -1;      // -1: none
};
AxisTables& axis_tables();
void reset_axis_tables();

inline constexpr const char* kNoAxisName = "No Axis";
// The readout format of axes without a descriptor of their own.
inline constexpr const char* kGenericReadoutFormat = "  %7.3f";

// What the tables' start-up calls outside the shell.
struct AxisTableServices {
  // Allocates the fairing pages' per-axis rows for the soft axes.
  std::function<void(int soft_axes)> create_fairing_widgets;
};
AxisTableServices& axis_table_services();

// Sizes every table for `axis_fields` axes: stored positions blank, each
// record with Display and Internal Scale 15.625, type 0 and the name
// "Axis %d\n" (axis number + 1; the line feed is part of the name); then
// the fairing pages' rows for the configured soft axes.
void compile_goto_positions(int axis_fields);

}  // namespace tavix::shell
