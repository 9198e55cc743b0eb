#include "operator/link/engine_api_readings.h"

#include <set>
#include <string>

#include "common/log.h"
#include "operator/link/engine_setup.h"

namespace tavix::link {

namespace {
EngineReadings g_readings;
EngineApiServices g_services;
std::set<std::string> g_not_built;
}  // namespace

void engine_api_not_built(const char* what) {
  if (g_not_built.insert(what).second) log_level(5, "Engine API: %s is not part of this build\n", what);
}

EngineReadings& engine_readings() { return g_readings; }
EngineApiServices& engine_api_services() { return g_services; }

void reset_engine_api_state() {
  g_readings = EngineReadings{};
  g_not_built.clear();
  reset_engine_setup_state();
}

}  // namespace tavix::link
