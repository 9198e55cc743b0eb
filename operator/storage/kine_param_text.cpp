#include "operator/storage/kine_param_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"

namespace tavix::storage {

int set_kine_param_from_text(const KineParamValue& p, std::string_view text) {
  std::string t(text);
  if (p.type == kKineParamInt) {
    std::int32_t v = static_cast<std::int32_t>(std::strtol(t.c_str(), nullptr, 10));
    std::memcpy(p.value, &v, sizeof v);
  } else if (p.type == kKineParamReal) {
    float v = t.empty() ? blank_float() : std::strtof(t.c_str(), nullptr);
    std::memcpy(p.value, &v, sizeof v);
  } else if (p.type == kKineParamLast) {
    log_error("Trying to extract a kine param of type F_LAST %d\n", p.type);
  } else {
    log_error("Trying to extract a kine param of illegal type %d\n", p.type);
  }
  return 0;
}

std::string kine_param_to_text(const KineParamValue& p) {
  char buf[64] = "";
  if (p.type == kKineParamInt) {
    std::int32_t v;
    std::memcpy(&v, p.value, sizeof v);
    std::snprintf(buf, sizeof buf, "%d", v);
  } else if (p.type == kKineParamReal) {
    float v;
    std::memcpy(&v, p.value, sizeof v);
    if (is_blank_value(v)) return " ";
    std::snprintf(buf, sizeof buf, "%12.6f", static_cast<double>(v));
  } else if (p.type == kKineParamLast) {
    log_error("Trying to print a kine param of type F_LAST %d\n", p.type);
  } else {
    log_error("Trying to print a kine param of illegal type %d\n", p.type);
  }
  return buf;
}

}  // namespace tavix::storage
