#pragma once
// Setup data that passes through the engine API on its way to the engine and
// the controller: the Cartesian (virtual) axis records, the job flags, and
// the output trigger tables.
//
// Window thread only.

#include <array>
#include <cstdint>

#include "common/cartdata.h"
#include "common/config_records.h"

namespace tavix::link {

inline constexpr int kCartRecords = 24;

// Converts a Cartesian axis record to the controller's form (radians for the
// angles of Cartesian axes 6..8, +48 divided by 1,000,000, the mimic input
// offset by the first mimic board's), stores it and sends it. The send's
// status (also kept as the last status).
std::uint16_t tio_send_cart_data(int n, Cartdata record);
// The same conversion and store without sending (the start-up's load, before
// the controller is reached); false for n outside 0..23.
bool store_cart_record(int n, Cartdata record);
// Entry n of the table back in the operator's form; 2 for n outside 0..23.
std::uint16_t tio_get_cart_record(int n, Cartdata* record);
// The controller-form table.
std::array<Cartdata, kCartRecords>& cart_table();

// The job flags: the applied set is the one the settings and the job store
// (storage's config.jobflags); the job-type page edits this working set.
std::array<std::int32_t, JobFlags::kCount>& job_flags_working();
// The working set takes the applied set (after settings or a job are read).
void job_flags_take_applied();
// Applies the working flags to the engine (changed ones, every zero one, or
// all with `force`), the control modes last; with `start`, a control mode
// turned on shows the run views ready to shoot. 1 when the last status is 0.
int tio_apply_job_flags(int force, int start);
// The name the windows know it by: the same function.
inline constexpr auto& tio_set_cartesian_control = tio_apply_job_flags;

// Output triggers 0..10, kept in the settings' trigger records: an edit
// through these or through the trigger setup reaches the next download.
// Selects trigger *n for the value operations; 2 outside 0..10. `enable`
// sets or clears its bit in the enabled mask.
std::uint16_t tio_select_trigger(int enable, const int* n);
// Value `index` (0 on/off marker, 1 marker, 2.. the on and off frames) of
// the selected trigger; 2 for an index outside 0..31. A blank is written and
// read as blank (the controller's table keeps it as 999999).
std::uint16_t tio_set_trigger_value(int index, const float* value);
std::uint16_t tio_get_trigger_value(int index, float* value);
// The enabled mask (bit n for trigger n).
std::uint32_t trigger_enabled_mask();
// A whole trigger between a record and the store; 1 when the last status is 0.
int tio_get_trigger_data(TrigRecord* record, int n);
int tio_set_trigger_data(const TrigRecord* record, int n);

// The table, the working flags and the trigger selection back to their start.
void reset_engine_setup_state();

}  // namespace tavix::link
