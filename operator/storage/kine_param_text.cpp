#include "operator/storage/kine_param_text.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/blank.h"
#include "common/log.h"

namespace tavix::storage {
namespace {

// The text without surrounding blanks: a blank real is written as one space,
// so a value of only blanks reads back as blank.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// True when the text names a value that is not a number ("inf", "-inf",
// "nan"): a listing prints the blank value so, and it reads back as blank.
bool names_blank(const std::string& t) {
  std::size_t i = t[0] == '+' || t[0] == '-' ? 1 : 0;
  std::string word;
  for (; i < t.size() && word.size() < 3; ++i) {
    word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(t[i]))));
  }
  return word == "inf" || word == "nan";
}

// A finite decimal number; a number too large for a float is refused rather
// than taken as infinity.
bool parse_real(const std::string& t, float& out) {
  const char* q = t.c_str();
  if (*q == '+' || *q == '-') ++q;
  if (!(std::isdigit(static_cast<unsigned char>(*q)) ||
        (*q == '.' && std::isdigit(static_cast<unsigned char>(q[1])))))
    return false;
  char* end = nullptr;
  const float v = std::strtof(t.c_str(), &end);
  if (end == t.c_str() || !std::isfinite(v)) return false;
  out = v;
  return true;
}

bool parse_int(const std::string& t, std::int32_t& out) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end == t.c_str() || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

int set_kine_param_from_text(const KineParamValue& p, std::string_view text) {
  const std::string t = trimmed(text);
  if (p.type == kKineParamInt) {
    std::int32_t v = 0;
    if (!parse_int(t, v)) {
      log_error("Kine param value \"%s\" is not a whole number - not changed\n", t.c_str());
      return 0;
    }
    std::memcpy(p.value, &v, sizeof v);
  } else if (p.type == kKineParamReal) {
    // Whatever is not a number is stored as the blank value itself, never as
    // another NaN pattern that the rest of the system would take for a number.
    float v = blank_float();
    if (!t.empty() && !names_blank(t) && !parse_real(t, v)) {
      log_error("Kine param value \"%s\" is not a number - not changed\n", t.c_str());
      return 0;
    }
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
