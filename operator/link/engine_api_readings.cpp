/*
 * Keeps one readings object and one services object for the process; a reset assigns over the
 * readings in place, so references taken earlier stay valid.
 */
#include "operator/link/engine_api_readings.h"

#include "common/seam.h"
#include "operator/link/engine_setup.h"

namespace tavix::link {

namespace {
EngineReadings g_readings;
EngineApiServices g_services;
}  // namespace

EngineReadings& engine_readings() { return g_readings; }
EngineApiServices& engine_api_services() { return g_services; }

void reset_engine_api_state() {
  g_readings = EngineReadings{};
  seam::reset_reports();
  reset_engine_setup_state();
}

}  // namespace tavix::link
