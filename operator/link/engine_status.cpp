#include "operator/link/engine_status.h"

#include <cmath>
#include <cstdio>

#include "common/engine_error.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_api_support.h"
#include "operator/link/engine_entries.h"
#include "operator/link/link_host.h"
#include "operator/link/link_state.h"
#include "operator/link/link_transact.h"
#include "operator/moveengine/move_state.h"

namespace tavix::link {

namespace {

constexpr float kCm = 0.01f;
constexpr float kFoot = 0.3048f;
constexpr float kInch = 0.0254f;

int current_run_state() {
  std::int16_t rs = 0;
  (void)ctl_get_run_state(&rs);
  return rs;
}

void feet_inches_trace(int feet, int inches) {
  if (log_verbosity() > 3) log_level(-1, "Feet %d, Inches %d\n", feet, inches);
}

}  // namespace

std::int32_t ctl_last_status() { return link_state().last_status; }

std::uint16_t keep_status(std::uint16_t status) { return api::kept(status); }

void print_engine_error(int code) {
  const int rs = code == E_RUNSTATE ? current_run_state() : 0;
  log_error("%s", ::tavix::engine_error_line(code, rs).c_str());
  if (code == E_LOCKED) link_host().beep(600, 200);
}

std::string engine_error_text(int code) {
  const int rs = code == E_RUNSTATE ? current_run_state() : 0;
  return ::tavix::engine_error_text(code, rs);
}

float units_to_internal(float v) {
  switch (link_state().settings.measure_type) {
    case 0: return v;
    case 1: return v * kCm;
    case 2: return v * kFoot;
    case 3: return v * kInch;
    case 4: {
      const float feet = std::trunc(v);
      const float inches = (v - feet) * 100.0f;
      feet_inches_trace(static_cast<int>(feet), static_cast<int>(inches));
      return (feet * 12.0f + inches) * kInch;
    }
    default:
      std::fprintf(stderr, "Illegal Measure type \n");
      return 0.0f;
  }
}

float units_from_internal(float m) {
  switch (link_state().settings.measure_type) {
    case 0: return m;
    case 1: return m / kCm;
    case 2: return m / kFoot;
    case 3: return m / kInch;
    case 4: {
      const float total = m / kInch;
      const float feet = std::trunc(total / 12.0f);
      const float inches = total - feet * 12.0f;
      feet_inches_trace(static_cast<int>(feet), static_cast<int>(inches));
      return feet + inches / 100.0f;
    }
    default:
      std::fprintf(stderr, "Illegal Measure type \n");
      return m;
  }
}

bool is_valid_axis(int n) { return n >= 0 && n < link_state().settings.configured_axes; }

std::int16_t getnthaxis(int n) { return static_cast<std::int16_t>(api::select_axis(n)); }

int tio_set_link_timeout(int seconds) { return link_set_timeout(seconds); }

int tio_true() {
  link_state().last_status = 0;
  return 1;
}

int tio_false() {
  link_state().last_status = 0;
  return 0;
}

}  // namespace tavix::link
