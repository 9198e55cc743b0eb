#include "operator/exchange/cgi_text.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

#include "common/angles.h"
#include "common/blank.h"

namespace tavix::exchange {

namespace {
bool in(int t, std::initializer_list<int> set) {
  for (int v : set) {
    if (v == t) return true;
  }
  return false;
}

bool is_separator(char c) {
  switch (c) {
    case ' ': case ',': case '?': case ';': case ':': case '!': case '=': case '\n': case '\r': case '\t': case '"':
      return true;
    default:
      return false;
  }
}
}  // namespace

int is_raw_data_type(int t) { return in(t, {0, 1, 2, 3, 4, 5, 6, 10, 11, 12, 14, 15}) ? 1 : 0; }
int is_3node_data_type(int t) { return in(t, {1, 8, 12}) ? 1 : 0; }
int is_2node_data_type(int t) { return in(t, {0, 7, 11, 14}) ? 1 : 0; }
int is_fbx_data_type(int t) { return in(t, {10, 11, 12}) ? 1 : 0; }
int is_euler_data_type(int t) { return in(t, {2, 4, 6, 9, 10, 15}) ? 1 : 0; }
int is_lightwave_data_type(int t) { return t == 6 ? 1 : 0; }
int is_cartesian_data_type(int t) { return t >= 0 && t < kDataTypeCount && !in(t, {3, 5, 13}) ? 1 : 0; }
int is_kuper_data_type(int t) { return in(t, {4, 5}) ? 1 : 0; }

const char* coords_word(int coords) {
  static constexpr std::array<const char*, kCoordsCount> kWords = {
      "ZOLT_COORDS ", "SOFT_COORDS ", "KUPER_COORDS ", "MAYAZ_COORDS ", "MAYAY_COORDS ",
      "LIGHTW_COORDS ", "3DMAX_COORDS ", "MB_COORDS ", "BLACKBOX_COORDS "};
  return coords >= 0 && coords < kCoordsCount ? kWords[static_cast<std::size_t>(coords)] : "UNKNOWN_COORDS ";
}

const char* units_word(int units) {
  static constexpr std::array<const char*, 4> kWords = {"IN_METRES ", "IN_INCHES ", "IN_FEET ", "IN_CENTIMETRES "};
  return units >= 0 && units < 4 ? kWords[static_cast<std::size_t>(units)] : "IN_METRES ";
}

float units_factor_of(int units) {
  static constexpr std::array<float, kUnitsCount> kFactors = {1.0f, 39.370079f, 3.2808399f, 100.0f,
                                                              0.001f, 1000.0f, 0.9144f};
  return units >= 0 && units < kUnitsCount ? kFactors[static_cast<std::size_t>(units)] : 1.0f;
}

std::string column_name(std::string_view axis_name) {
  std::string out;
  for (char c : axis_name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    out += is_separator(c) ? '_' : c;
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> out;
  split_fields(line, out);
  return out;
}

void split_fields(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_separator(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
}

std::optional<float> parse_checked_field(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return blank_float();
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (!std::isalnum(c) && c != '-') return blank_float();
  // strtod needs a terminated copy; a field is at most one line long.
  char copy[kMaxCgiLine + 2];
  const std::size_t n = std::min(text.size() - i, sizeof copy - 1);
  std::memcpy(copy, text.data() + i, n);
  copy[n] = '\0';
  const double d = std::strtod(copy, nullptr);
  if (std::isnan(d) || std::isinf(d) || std::fabs(d) > static_cast<double>(FLT_MAX)) return std::nullopt;
  return static_cast<float>(d);
}

float parse_float_field(std::string_view text) {
  const std::optional<float> v = parse_checked_field(text);
  return v ? *v : blank_float();
}

bool present(float v) { return !is_blank_value(v) && !std::isnan(v); }
void scale_present(float& v, float factor) {
  if (present(v)) v *= factor;
}
void add_present(float& v, float offset) {
  if (present(v)) v += offset;
}

float file_to_metres(float v, int units, float factor) {
  if (!present(v) || units == 0) return v;
  // Yards carry metres per yard; every other unit file units per metre.
  return units == kUnitsYards ? v * factor : v / factor;
}

float round_frame(float t) {
  if (!present(t)) return t;
  return t >= 0 ? std::floor(t + 0.5f) : std::ceil(t - 0.5f);
}

namespace {
struct Xyz {
  float x, y, z;
};
float neg(float v) { return present(v) ? -v : blank_float(); }

// Applies a row mapping to slots base..base+2, reading from the copy.
template <class F>
void map_row(CartSlot& s, const CartSlot& o, int base, F f) {
  const auto b = static_cast<std::size_t>(base);
  const Xyz r = f(Xyz{o[b], o[b + 1], o[b + 2]});
  s[b] = r.x;
  s[b + 1] = r.y;
  s[b + 2] = r.z;
}
template <class F>
void map_all(CartSlot& s, const CartSlot& o, F f) {
  map_row(s, o, kCamX, f);
  map_row(s, o, kTgtX, f);
  map_row(s, o, kUpX, f);
}
float sum(float a, float b) { return present(a) && present(b) ? a + b : blank_float(); }
}  // namespace

void convert_coordinates(int mode, CartSlot& s) {
  const CartSlot o = s;
  switch (mode) {
    case 0:
    case 6:
      map_all(s, o, [](Xyz p) { return Xyz{neg(p.y), p.z, neg(p.x)}; });
      break;
    case 1:
    case 7:
      map_all(s, o, [](Xyz p) { return Xyz{neg(p.z), neg(p.x), p.y}; });
      break;
    case 2:
    case 3:
      map_row(s, o, kCamX, [](Xyz p) { return Xyz{neg(p.x), neg(p.y), p.z}; });
      s[kPan] = neg(o[kPan]);
      s[kRoll] = neg(o[kRoll]);
      break;
    case 4:
      map_all(s, o, [](Xyz p) { return Xyz{neg(p.y), p.x, p.z}; });
      add_present(s[kTilt], 90.0f);
      break;
    case 5:
      map_all(s, o, [](Xyz p) { return Xyz{p.y, neg(p.x), p.z}; });
      add_present(s[kTilt], -90.0f);
      break;
    case 8:
      map_row(s, o, kCamX, [](Xyz p) { return Xyz{neg(p.y), p.z, p.x}; });
      map_row(s, o, kTgtX, [](Xyz p) { return Xyz{neg(p.y), p.z, p.x}; });
      s[kPan] = neg(o[kPan]);
      s[kTilt] = neg(o[kTilt]);
      break;
    case 9:
      map_row(s, o, kCamX, [](Xyz p) { return Xyz{p.z, neg(p.x), p.y}; });
      map_row(s, o, kTgtX, [](Xyz p) { return Xyz{p.z, neg(p.x), p.y}; });
      s[kPan] = neg(o[kPan]);
      s[kTilt] = neg(o[kTilt]);
      break;
    case 10:
      map_all(s, o, [](Xyz p) { return Xyz{p.y, neg(p.x), p.z}; });
      break;
    case 11:
      map_all(s, o, [](Xyz p) { return Xyz{neg(p.y), p.x, p.z}; });
      break;
    case 12:
      map_all(s, o, [](Xyz p) { return Xyz{p.x, p.z, neg(p.y)}; });
      s[kRoll] = neg(o[kRoll]);
      break;
    case 14: {
      // Blackbox's axes as the reader takes them (15): target and up point
      // relative to the camera, angles in radians.
      map_row(s, o, kCamX, [](Xyz p) { return Xyz{neg(p.y), neg(p.z), p.x}; });
      for (int base : {static_cast<int>(kTgtX), static_cast<int>(kUpX)}) {
        const auto b = static_cast<std::size_t>(base);
        s[b] = sum(o[1], neg(o[b + 1]));
        s[b + 1] = sum(o[2], neg(o[b + 2]));
        s[b + 2] = sum(o[b], neg(o[0]));
      }
      scale_present(s[kPan], 1.0f / kDegPerRad);
      scale_present(s[kTilt], 1.0f / kDegPerRad);
      scale_present(s[kRoll], -1.0f / kDegPerRad);
      break;
    }
    case 13:
      map_all(s, o, [](Xyz p) { return Xyz{p.x, neg(p.z), p.y}; });
      s[kRoll] = neg(o[kRoll]);
      break;
    case 15: {
      // The file's target and up point are relative to the camera.
      map_row(s, o, kCamX, [](Xyz p) { return Xyz{p.z, neg(p.x), neg(p.y)}; });
      for (int base : {static_cast<int>(kTgtX), static_cast<int>(kUpX)}) {
        const auto b = static_cast<std::size_t>(base);
        s[b] = sum(o[2], o[b + 2]);
        s[b + 1] = sum(neg(o[0]), neg(o[b]));
        s[b + 2] = sum(neg(o[1]), neg(o[b + 1]));
      }
      scale_present(s[kPan], kDegPerRad);
      scale_present(s[kTilt], kDegPerRad);
      scale_present(s[kRoll], -kDegPerRad);
      break;
    }
    default:
      break;
  }
}

}  // namespace tavix::exchange
