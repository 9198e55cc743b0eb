#pragma once
// The range rules every axis record read from disk (axis.dbf or a job file)
// passes before the engine sees it.

#include "common/axisdata.h"

namespace tavix::storage {

// Forces the fields of a freshly read setup-form record into range: amplifier
// settings, pipe, type, scales, speeds, factors, backlash, motor type and its
// pulse and homing current; clears the words the controller owns at run time.
void sanitize_axis_record(Axisdata& rec);

}  // namespace tavix::storage
