#include "operator/link/engine_api_readings.h"

#include <string>

#include "common/seam.h"
#include "operator/link/engine_setup.h"

namespace tavix::link {

namespace {
EngineReadings g_readings;
EngineApiServices g_services;
}  // namespace

void engine_api_not_built(const char* what) { seam::not_built(std::string("Engine API: ") + what); }

EngineReadings& engine_readings() { return g_readings; }
EngineApiServices& engine_api_services() { return g_services; }

void reset_engine_api_state() {
  g_readings = EngineReadings{};
  seam::reset_reports();
  reset_engine_setup_state();
}

}  // namespace tavix::link
