#include "operator/exchange/cgi_check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/cgi_read.h"
#include "operator/storage/atomic_file.h"

namespace tavix::exchange {

namespace {

constexpr int kFlagTracking = 0;
constexpr int kFlagRollMode = 10;

void add(std::string& out, const char* f, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, f, args...);
  if (n > 0) out.append(buf, static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)));
}

double d(float v) { return static_cast<double>(v); }

const char* data_type_text(int type) {
  switch (type) {
    case 0: return "File is Raw data Carts ";
    case 1: return "File is Raw data 3 Node ";
    case 2: return "File is Raw data Eulers ";
    case 3: return "File is Raw axes positions data ";
    case 4: return "File is Kuper virtual Format ";
    case 5: return "File is Kuper axes Format ";
    case 6: return "File is Lightwave mot file ";
    case 7: return "File is Curve data Carts ";
    case 8: return "File is Curve data 3 Node ";
    case 9: return "File is Curve data Eulers ";
    case 13: return "File is Curve axes positions data ";
    case 14: return "File is V 3.0 Carts Data ";
    case 15: return "File is v 3.0 Euler data ";
    default: return nullptr;
  }
}

const char* coords_text(int coords) {
  static constexpr std::array<const char*, 7> kTexts = {"Zolt coordinates ",    "Softimage coordinates ",
                                                        "Kuper coordinates ",   "Maya Z Up coordinates ",
                                                        "Maya Y Up coordinates ", "Lightwave coordinates ",
                                                        "3D Max coordinates "};
  return coords >= 0 && coords < static_cast<int>(kTexts.size()) ? kTexts[static_cast<std::size_t>(coords)]
                                                                  : "unknown coordinates ";
}

const char* unit_name(int units) {
  static constexpr std::array<const char*, 7> kNames = {"metres",     "inches",      "feet", "centimetres",
                                                        "kilometres", "millimetres", "yards"};
  return units >= 0 && units < static_cast<int>(kNames.size()) ? kNames[static_cast<std::size_t>(units)] : "unknown";
}

constexpr std::array<const char*, 16> kSlotNames = {"X Camera", "Y Camera", "Z Camera", "X Target", "Y Target",
                                                    "Z Target", "Pan",      "Tilt",     "Roll",     "X Up",
                                                    "Y Up",     "Z Up",     "Lens",     "I/O",      "Convrgnc",
                                                    "Target"};

bool is_fbx_name(const std::filesystem::path& p) {
  const std::string ext = p.extension().string();
  if (ext.size() < 4) return false;
  std::string head = ext.substr(0, 4);
  for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head == ".FBX";
}

class Check {
 public:
  Check(CGIdata& cgi, CgiMoveSeam& move, const CgiTestRig& rig) : cgi_(cgi), move_(move), rig_(rig) {
    r_.min.fill(1000000.0f);
    r_.max.fill(-1000000.0f);
    r_.speed.fill(0.0f);
  }

  CgiTestResult run(const std::filesystem::path& cgi_folder) {
    std::filesystem::path path = cgi_.path();
    if (rig_.fbx_support && is_fbx_name(path)) {
      move_.error_box("Test function not available for FBX files yet");
      return r_;
    }
    if (!path.empty() && path.is_relative()) path = cgi_folder / path;
    log_level(2, "Open the file %s \n", path.string().c_str());
    std::vector<std::uint8_t> bytes;
    const std::error_code ec = path.empty() ? std::make_error_code(std::errc::no_such_file_or_directory)
                                            : storage::read_file_bytes(path, bytes, kMaxCgiFileBytes);
    if (ec) {
      log_error("Cannot open input file '%s' - Aborting \n", path.string().c_str());
      log_error("File open error : %s\n", ec.message().c_str());
      move_.error_box("Could not open the designated input file");
      return r_;
    }
    CgiReadContext ctx{move_.axis_names(), move_.job_frame_rate(), true};
    CgiReadError err;
    const bool whole = read_cgi_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), ctx,
                                     file_, err);
    if (!whole && !err.header_read) {
      r_.report = " File header is not recognised ";
    } else {
      r_.read = true;
      describe();
      if (!whole) {
        r_.report += err.message;
      } else if (is_cartesian_data_type(file_.header.data_type)) {
        data_pass();
      }
    }
    add(r_.report, " First frame/time: %4.3f : Last frame/time %4.3f\n", d(cgi_.f32(CGIdata::kImportStart)),
        d(cgi_.f32(CGIdata::kImportEnd)));
    move_.inform_box(r_.report);
    return r_;
  }

 private:
  void describe() {
    const CgiHeader& h = file_.header;
    std::string& out = r_.report;
    if (const char* t = data_type_text(h.data_type)) {
      out += t;
    } else {
      add(out, "File is Illegal data type %d -unknown", h.data_type);
    }
    const bool cart = is_cartesian_data_type(h.data_type) != 0;
    if (cart) out += coords_text(h.coords);
    add(out, " and has %d points.\n", h.points);
    add(out, "The units are in %s, the move speed is %4.3f\n", unit_name(h.units), d(h.speed));
    add(out, "The Lens is a %s ", h.lens_form != 0 ? "Zoom" : "Prime");
    if (h.has_aperture != 0) {
      const float unit = rig_.apertures_in_inches ? 39.37f : 1000.0f;
      // With "Import Aperture" the file's aperture is the one an import
      // would give the camera; otherwise the camera keeps its own.
      std::array<float, 2> shown = {rig_.aperture_m[0] * unit, rig_.aperture_m[1] * unit};
      if (cgi_.i32(CGIdata::kImportAperture) != 0) {
        for (std::size_t i = 0; i < 2; ++i) {
          if (present(h.aperture[i])) shown[i] = h.aperture[i];
        }
      }
      add(out, "the aperture is %4.3f by %4.3f \n", d(shown[0]), d(shown[1]));
    } else {
      out += "\n";
    }
    const auto& m = h.cart_column_map;
    if (cart && !is_kuper_data_type(h.data_type)) {
      out += "Input Carts: ";
      for (std::size_t s = 0; s < kSlotNames.size(); ++s) {
        if (m[s] >= 0) add(out, "%s, ", kSlotNames[s]);
      }
      out += "\n";
      if (m[0] < 0 || m[1] < 0 || m[2] < 0) out += "Missing a vital data element - Camera Translation \n";
      if (is_euler_data_type(h.data_type)) {
        if (m[kPan] < 0 || m[kTilt] < 0) out += "Missing a vital data element - Pan or Tilt \n";
      } else if (m[3] < 0 || m[4] < 0 || m[5] < 0) {
        out += "Missing a vital data element - Target Translation \n";
      }
    }
    if (h.data_type == kKuperVirtual) {
      out += "Input Kuper Axes:";
      int found = 0;
      for (int s = 0; s < kCartSlots; ++s) {
        const char* name = kuper_column_name(s);
        if (name == nullptr || m[static_cast<std::size_t>(s)] < 0) continue;
        add(out, "%s, ", name);
        ++found;
      }
      out += "\n";
      if (found <= 5) add(out, "Only %d carts recognised. Need 6 for optimum results\n", found);
    }
    out += "Input Axes:";
    const std::vector<std::string> names = move_.axis_names();
    int listed = 0;
    for (std::size_t a = 0; a < h.axis_column_map.size() && a < names.size(); ++a) {
      if (h.axis_column_map[a] < 0) continue;
      add(out, "%s, ", names[a].c_str());
      if (++listed % 6 == 0) out += "\n";
    }
    out += "\n";
  }

  void data_pass() {
    const CgiHeader& h = file_.header;
    int tracking = move_.job_flag(kFlagTracking);
    if (tracking == 0) tracking = 1;  // as the import sets it for Cartesian files
    // Every line is read alike, without the translations of the last import.
    ImportTransforms t = ImportTransforms::from(cgi_, tracking, move_.job_flag(kFlagRollMode));
    std::array<float, 6> previous{};
    float previous_time = 0.0f;
    for (std::size_t u = 0; u < file_.lines.size(); ++u) {
      CgiLine& line = file_.lines[u];
      convert_cart_line(h, t, line, false, true);
      if (u == 0) cgi_.set_f32(CGIdata::kImportStart, line.time);
      cgi_.set_f32(CGIdata::kImportEnd, line.time);
      for (std::size_t k = 0; k < 6; ++k) {
        const float v = line.carts[k];
        if (!present(v)) continue;
        r_.min[k] = std::min(r_.min[k], v);
        r_.max[k] = std::max(r_.max[k], v);
        if (u > 0 && present(previous[k]) && present(previous_time) && present(line.time) && line.time != previous_time) {
          r_.speed[k] = std::max(r_.speed[k], std::fabs((v - previous[k]) / (line.time - previous_time)));
        }
      }
      for (std::size_t k = 0; k < 6; ++k) previous[k] = line.carts[k];
      previous_time = line.time;
      log_level(1, "Cart 0 min %6.3f max %6.3f  speed %6.3f pos %6.3f\n", d(r_.min[0]), d(r_.max[0]), d(r_.speed[0]),
                d(line.carts[0]));
    }
    r_.lines_read = static_cast<int>(file_.lines.size());
    for (std::size_t k = 0; k < 6; ++k) {
      log_level(1, "Cart %d min %6.3f max %6.3f  speed %6.3f \n", static_cast<int>(k), d(r_.min[k]), d(r_.max[k]),
                d(r_.speed[k]));
    }
    if (r_.lines_read < h.points) {
      log_info("Got an unexpected end in the file at line %d of %d\n", r_.lines_read, h.points);
      add(r_.report, " Ended unexpectedly at point %d ", r_.lines_read);
      return;
    }
    fit();
  }

  // The scale and shift that bring the camera inside the rig's limits.
  void fit() {
    std::array<bool, 3> limited{};
    std::array<float, 3> lo{}, hi{};
    bool exceeds = false;
    for (std::size_t k = 0; k < 3; ++k) {
      lo[k] = rig_.limits[k][0];
      hi[k] = rig_.limits[k][1];
      limited[k] = present(lo[k]) && present(hi[k]);
      if (limited[k] && r_.max[k] - r_.min[k] > hi[k] - lo[k]) exceeds = true;
    }
    if (exceeds) {
      std::array<float, 3> ratio{1.0f, 1.0f, 1.0f};
      for (std::size_t k = 0; k < 3; ++k) {
        const float file_range = r_.max[k] - r_.min[k];
        if (limited[k] && file_range > 0.0f) ratio[k] = (hi[k] - lo[k]) / file_range;
      }
      r_.scale = std::min({ratio[0], ratio[1], ratio[2]});
      log_info("Ratios are  x:%4.3f  y:%4.3f  z:%4.3f  %4.3f \n", d(ratio[0]), d(ratio[1]), d(ratio[2]), d(r_.scale));
      log_info("Move should be scaled down by at least %d percent \n", static_cast<int>(r_.scale * 100.0f));
    }
    for (std::size_t k = 0; k < 3; ++k) {
      if (!limited[k] || r_.min[k] > r_.max[k]) continue;  // no limit, or no value to place
      r_.best_shift[k] = (lo[k] + hi[k]) / 2.0f - r_.scale * (r_.min[k] + r_.max[k]) / 2.0f;
      const bool inside = r_.scale * r_.min[k] >= lo[k] && r_.scale * r_.max[k] <= hi[k];
      r_.shift[k] = inside ? 0.0f : r_.best_shift[k];
    }
    log_level(1, "X Shift calc import x centres %6.3f %6.3f %6.3f\n", d((r_.min[0] + r_.max[0]) / 2.0f),
              d((lo[0] + hi[0]) / 2.0f), d(r_.shift[0]));
    log_info("Shift move around by X: %6.3f Y: %6.3f Z: %6.3f \n", d(r_.shift[0]), d(r_.shift[1]), d(r_.shift[2]));
    log_info("But best shift is X: %6.3f Y: %6.3f Z: %6.3f \n", d(r_.best_shift[0]), d(r_.best_shift[1]),
             d(r_.best_shift[2]));
  }

  CGIdata& cgi_;
  CgiMoveSeam& move_;
  const CgiTestRig& rig_;
  CgiFile file_;
  CgiTestResult r_;
};

}  // namespace

CgiTestResult test_cgi_file(CGIdata& cgi, CgiMoveSeam& move, const CgiTestRig& rig,
                            const std::filesystem::path& cgi_folder) {
  return Check(cgi, move, rig).run(cgi_folder);
}

}  // namespace tavix::exchange
