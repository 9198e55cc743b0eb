/*
 * Turns the configured model name into a model class, loads that class's rig record from disk and
 * puts it in force on the controller. select_kinematics_model has to come first, because it sets
 * the class, sub-type and file path that read_kinematics uses; init_kinematics_carts then sends
 * what was read. All of it works on the one g_state: the indexed parameter calls edit rig_setup,
 * and download_kinematics validates that record, makes it rig_active and sends it with the axes it
 * touched. The indexed calls answer "no model" until select_kine_module has accepted a class.
 */
#include "operator/setup/kinematics/kinematics.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "common/seam.h"
#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/link/axis_records.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/link/engine_setup.h"
#include "operator/link/engine_status.h"
#include "operator/setup/kinematics/rig_validate.h"
#include "operator/shell/messages.h"
#include "operator/shell/startup.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

// The Cartesian axes of a rig's kinematics (6..8 the angles), sent at
// start-up.
constexpr int kKinematicsCarts = 9;

// The parameter calls, the file reading and the download share this one object; the setup page
// reaches it through kinematics_state().
KinematicsState g_state;

// The field a descriptor edits: descriptor 0 reads the parameter count.
void* param_field(KinematicsState& st, const storage::KineDescriptor& d) {
  // A negative offset means the parameter has no place in the record. Other offsets count bytes
  // while the record is held in four-byte words, so offset 8 is word 2.
  if (d.offset < 0) return &st.kine_param_count;
  return &st.rig_setup.words[static_cast<std::size_t>(d.offset) / 4];
}

// Checks shared by the value, name and set calls: the selection, then the index.
int check_param(KinematicsState& st, std::int16_t n) {
  // Without a selection the count and class may be left over from an earlier one, so the index is
  // not looked at.
  if (!st.module_selected) return kKineNoModel;
  // Both limits are needed: kine_param_count can be changed by the setup page or by a set call on
  // a descriptor with a negative offset, and the table size then still keeps the index inside the
  // descriptors.
  if (n < 0 || n >= st.kine_param_count ||
      static_cast<std::size_t>(n) >= storage::kine_descriptors(st.kine_module_class).size()) {
    return kKineBadIndex;
  }
  return 0;
}

// Stores only the low byte but hands back the whole status. A value call returning 24576 (type 96
// in the second byte) therefore leaves 0, success, in kine_status.
int kept(KinematicsState& st, int status) {
  st.kine_status = static_cast<std::int16_t>(status & 0xFF);
  return status;
}

// Searching backwards from position 0 can only match at the start, so "OFFHEAD" does not count as
// "HEAD".
bool prefix(const std::string& name, const char* p) { return name.rfind(p, 0) == 0; }

}  // namespace

KinematicsState& kinematics_state() { return g_state; }

void reset_kinematics(bool all) {
  // The services are moved out before the state is overwritten, otherwise the callbacks set at
  // start-up would be lost with the old state.
  KinematicsServices kept_services = std::move(g_state.services);
  g_state = KinematicsState{};
  if (!all) g_state.services = std::move(kept_services);
}

// Reads the record in force, so a class that is selected or edited but not yet applied does not
// show here.
int kinematic_model_class() { return g_state.rig_active.model(); }

int kine_type_size(int type) {
  switch (type) {
    case 32: return 1;
    case 64: return 2;
    case 96:
    case 128: return 4;
    case 160: return 8;
    default: return 0;
  }
}

// ---- Parameter calls ----

void init_kinems_counts() {
  for (int c = 0; c < kKineClassCount; ++c) {
    g_state.kinems_counts[static_cast<std::size_t>(c)] =
        static_cast<std::int16_t>(storage::kine_descriptors(c).size());
  }
  // The last class must have parameters and the index after it none; together they show that the
  // table ends where kKineClassCount says.
  if (storage::kine_descriptors(kKineClassCount - 1).empty() || !storage::kine_descriptors(kKineClassCount).empty()) {
    shell::error_box("Not the right number of kinemodels in the kinems array, please check.");
  }
}

int select_kine_module(const std::int16_t* cls) {
  KinematicsState& st = g_state;
  // A null or out-of-range class clears the selection, so every indexed call after it returns
  // kKineNoModel. That is also what happens with class -1, when no model was matched.
  if (cls == nullptr || *cls < 0 || *cls >= kKineClassCount) {
    st.module_selected = false;
    return kept(st, kKineNoModel);
  }
  st.kine_module_class = *cls;
  st.module_selected = true;
  st.kine_param_count = static_cast<std::int32_t>(storage::kine_descriptors(*cls).size());
  return kept(st, 0);
}

// On success the low byte is 0 and the second byte is the type code, so type 96 comes back as 96 *
// 256 = 24576. A null `out` asks for the type alone.
int get_kine_param_value(std::int16_t n, void* out) {
  KinematicsState& st = g_state;
  if (const int bad = check_param(st, n); bad != 0) return kept(st, bad);
  const storage::KineDescriptor& d = storage::kine_descriptors(st.kine_module_class)[static_cast<std::size_t>(n)];
  st.kine_reply_kind = d.type;
  const int size = kine_type_size(d.type);
  if (size == 0) return kept(st, kKineBadSize);
  // A type 160 parameter counts as eight bytes, but a field is one four-byte word, so at most four
  // bytes are copied.
  if (out != nullptr) std::memcpy(out, param_field(st, d), static_cast<std::size_t>(std::min(size, 4)));
  return kept(st, (d.type & 0xFF) << 8);
}

int get_kine_param_name(std::int16_t n, char* out) {
  KinematicsState& st = g_state;
  if (const int bad = check_param(st, n); bad != 0) return kept(st, bad);
  const storage::KineDescriptor& d = storage::kine_descriptors(st.kine_module_class)[static_cast<std::size_t>(n)];
  if (out != nullptr) {
    // Longer labels are cut at 30 characters; with the terminator the call writes at most 31
    // bytes.
    const std::size_t len = std::min<std::size_t>(std::strlen(d.label), 30);
    std::memcpy(out, d.label, len);
    out[len] = '\0';
  }
  st.kine_reply_kind = kKineReplyName;
  return kept(st, 0);
}

// Writes into rig_setup only, so a new value takes effect with the next download_kinematics. A
// null `in` still goes through the checks and returns 0, but changes nothing.
int set_kine_param(std::int16_t type, std::int16_t n, const void* in) {
  KinematicsState& st = g_state;
  if (const int bad = check_param(st, n); bad != 0) return kept(st, bad);
  const storage::KineDescriptor& d = storage::kine_descriptors(st.kine_module_class)[static_cast<std::size_t>(n)];
  // The caller must name the descriptor's own type exactly; a float is not converted to an integer
  // here. set_kine_param_by_value does that conversion beforehand.
  if (type != d.type) return kept(st, kKineBadType);
  const int size = kine_type_size(type);
  if (size == 0) return kept(st, kKineBadSize);
  // Every field of the table is four bytes wide: a wider copy would run
  // into the next field.
  if (in != nullptr) std::memcpy(param_field(st, d), in, static_cast<std::size_t>(std::min(size, 4)));
  st.kine_reply_kind = 0;
  return kept(st, 0);
}

int kine_param_by_value(std::int16_t n, char* name32, int* type, float* value) {
  char name[32] = {};
  // The name is asked first, so a bad index or a missing selection ends here with name32 emptied
  // and type and value untouched.
  if (const int s = get_kine_param_name(n, name); s != 0) {
    if (name32 != nullptr) name32[0] = '\0';
    return s;
  }
  // Starts at zero because one-byte and two-byte types fill only part of it.
  std::uint32_t raw = 0;
  const int r = get_kine_param_value(n, &raw);
  if ((r & 0xFF) != 0) return r & 0xFF;
  // Takes the type code back out of the second byte: 24576 >> 8 is 96.
  const int t = (r >> 8) & 0xFF;
  // The caller's buffer holds the label and its end (31 bytes).
  if (name32 != nullptr) std::memcpy(name32, name, std::strlen(name) + 1);
  if (type != nullptr) *type = t;
  // A real's bits are taken as they are. An integer goes through a signed type first, so
  // 0xFFFFFFFF arrives as -1.0 and not as about 4.29e9.
  if (value != nullptr) {
    *value = t == storage::kKineParamReal ? std::bit_cast<float>(raw) : static_cast<float>(static_cast<std::int32_t>(raw));
  }
  return 0;
}

int set_kine_param_by_value(std::int16_t n, int type, float value) {
  std::uint32_t raw = std::bit_cast<std::uint32_t>(value);
  // An integer parameter is cut towards zero, so 2.9 is stored as 2. The clamp limit is the
  // largest float below 2^31; beyond it the cast to a 32-bit integer would be undefined.
  // Infinities and NaN become 0.
  if (type == storage::kKineParamInt) {
    // A whole number held as a float; anything else is no axis number.
    const float v = std::isfinite(value) ? std::clamp(value, -2147483520.0f, 2147483520.0f) : 0.0f;
    raw = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  }
  return set_kine_param(static_cast<std::int16_t>(type), n, &raw) & 0xFF;
}

// ---- Model selection ----

ModelChoice match_kinematics_model(const std::string& n, int sub) {
  // Left as it is when no row matches, so the caller sees cls -1.
  ModelChoice m;
  auto pick = [&](int cls, int axes, const char* file, int subtype) {
    m = ModelChoice{cls, subtype, axes, file};
    return true;
  };
  // The _OLD names are tested first, because they also begin with the plain names further down and
  // would otherwise be taken for class 1.
  if (prefix(n, "PANTHER_OLD") || prefix(n, "SARVIK_OLD") || prefix(n, "ORBEK_OLD")) {
    pick(0, 6, "Kine.pnt", prefix(n, "SARVIK") ? 1 : prefix(n, "ORBEK") ? 2 : 0);
  } else if (prefix(n, "FENK_OLD") || prefix(n, "LUSTREL_OLD") || prefix(n, "TECHNOCRANE_OLD")) {
    pick(8, 8, "Kine.qfv",
         prefix(n, "LUSTREL") ? 2 : (prefix(n, "TECHNOCRANE") || prefix(n, "CRANE")) ? 1 : 0);
  } else if (prefix(n, "HELDANE") || prefix(n, "TOSK") || prefix(n, "LUSTREL") || prefix(n, "TECHNOCRANE") ||
             prefix(n, "CRANE") || prefix(n, "PANTHER") || prefix(n, "SARVIK") || prefix(n, "ORBEK") ||
             prefix(n, "FENK")) {
    // Class 1 covers all these rigs; the sub-type tells them apart and the file name differs by
    // family. The sub-types follow the order of the page's kRigTypes list.
    if (prefix(n, "HELDANE")) pick(1, 9, "Kine.hkq", 1);
    else if (prefix(n, "FENK")) pick(1, 9, "Kine.qfv", 2);
    else if (prefix(n, "LUSTREL")) pick(1, 9, "Kine.qfv", 3);
    else if (prefix(n, "TECHNOCRANE") || prefix(n, "CRANE")) pick(1, 9, "Kine.qfv", 4);
    else if (prefix(n, "SARVIK")) pick(1, 9, "Kine.pnt", 6);
    else if (prefix(n, "ORBEK")) pick(1, 9, "Kine.pnt", 7);
    else if (prefix(n, "PANTHER")) pick(1, 9, "Kine.pnt", 5);
    else pick(1, 9, "Kine.hkq", 0);
  } else if (prefix(n, "SIMPLEDOLLY") || prefix(n, "SLIDINGHEAD")) {
    const bool sliding = prefix(n, "SLIDINGHEAD");
    pick(2, sliding ? 4 : 5, "Kine.vod", sliding ? 1 : 0);
  } else if (prefix(n, "ORTHOGONAL")) {
    // This row and others that pass `sub` on keep the sub-type the caller already had, since the
    // name alone does not decide it.
    pick(3, 5, "Kine.ort", sub);
  } else if (prefix(n, "HEAD")) {
    pick(4, 3, "Kine.hed", sub);
  } else if (prefix(n, "OFFHEAD")) {
    pick(5, 6, "Kine.ohd", sub);
  } else if (prefix(n, "OVERHEAD")) {
    pick(6, 9, "Kine.ovh", sub);
  } else if (prefix(n, "TABLE")) {
    pick(7, 4, "Kine.tbl", sub);
  } else if (prefix(n, "MVIRUDAVA")) {
    // Needs no axes of its own, so the soft axis check in select_kinematics_model has nothing to
    // object to.
    pick(9, 0, "Kine.mul", sub);
  } else if (n == "HEXAPOD") {
    pick(10, 8, "Kine.hex", sub);
  } else if (n == "ROBOT") {
    pick(11, 7, "Kine.stb", 0);
  } else if (prefix(n, "KUKA")) {
    // A name with none of the listed prefixes gets sub-type 8, the same as the first of them.
    pick(11, 7, "Kine.stb", prefix(n, "KUKA_KR16_") ? 8 : prefix(n, "KUKA_KR30_") ? 9 : prefix(n, "KUKA_KR360") ? 11 : 8);
  } else if (prefix(n, "STAUBLI")) {
    int s = 0;
    // Names where one is the beginning of another are compared whole, and the open TX90 prefix
    // stands last so that it does not swallow TX90L and TX90XL. A name that matches nothing keeps
    // sub-type 0.
    if (prefix(n, "STAUBLI_RX6")) s = 0;
    else if (n == "STAUBLI_RX160") s = 1;
    else if (n == "STAUBLI_RX160L") s = 2;
    else if (n == "STAUBLI_RX130") s = 3;
    else if (n == "STAUBLI_RX130L") s = 4;
    else if (n == "STAUBLI_TX90L") s = 6;
    else if (n == "STAUBLI_TX90XL") s = 7;
    else if (prefix(n, "STAUBLI_TX90")) s = 5;
    pick(11, 7, "Kine.stb", s);
  } else if (n == "SPINRIG" || n == "MUSEUM1") {
    pick(12, 5, "Kine.stb", n == "MUSEUM1" ? 1 : 0);
  }
  return m;
}

void select_kinematics_model() {
  KinematicsState& st = g_state;
  storage::MainSettings& s = storage::main_settings();
  // The counts must be filled before the end of this function, which takes kine_param_total from
  // them.
  init_kinems_counts();
  // Starts again from the bare folder, since the file name is appended below; otherwise a second
  // call would append to the previous file's path.
  st.kine_file_path = storage::settings_state().config_dir;
  // The match is against upper-case names, and the setting itself is changed, so later readers see
  // the upper-case form too.
  std::transform(s.KineModel.begin(), s.KineModel.end(), s.KineModel.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const ModelChoice m = match_kinematics_model(s.KineModel, st.kine_subtype);
  if (m.cls < 0) {
    if (s.TargetTracking) {
      shell::error_box("No/illegal kinematics model %s. Target Tracking disabled\n", s.KineModel.c_str());
      s.TargetTracking = false;
      st.kine_class = -1;
    }
  } else {
    st.kine_class = m.cls;
    st.kine_subtype = m.subtype;
    st.kine_axes_needed = m.axes_needed;
    st.kine_file_name = m.file;
    st.kine_file_path /= m.file;
    if (m.cls == 2 && s.Scaling) {
      shell::warning_box("Warning - scaling will not work with the simple dolly kinematics\n");
    } else if (m.cls == 4 && s.Scaling) {
      log_error("Warning - scaling will not work with the head kinematics\n");
    }
  }
  // Class -1 has no entry in the counts, and indexing with it would read outside the array.
  if (st.kine_class != -1) st.kine_param_total = st.kinems_counts[static_cast<std::size_t>(st.kine_class)];
  // Class 1, or a rig just one axis short, is accepted by lowering the need to what exists: seven
  // axes needed and six configured gives six. With five configured the message appears and the
  // need stays at seven.
  if (s.TargetTracking && st.kine_axes_needed > s.SoftAxes) {
    if (st.kine_class == 1 || st.kine_axes_needed == s.SoftAxes + 1) {
      st.kine_axes_needed = s.SoftAxes;
    } else {
      shell::error_box("Serious Warning, not enough softaxes (%d) to support your Kinematics model \n", s.SoftAxes);
    }
  }
}

// ---- The record's files ----

namespace {

void log_open_failure(const std::filesystem::path& path, int err) {
  log_error("Kinematics File %s could not be opened.\n\rPlease contact your programmer.\n", path.c_str());
  // Adds the likely cause after the general line above; codes without wording of their own are
  // logged as numbers.
  switch (err) {
    case ENOENT: log_error("File not found."); break;
    case ENOTDIR: log_error("Path not found. Check DATA environment variable"); break;
    case EACCES: log_error("Access disallowed."); break;
    case EINVAL: log_error("Invalid Argument."); break;
    case EMFILE: log_error("Ran out of handles\n Check config.sys 'Files ='"); break;
    default: log_error("Something else wrong? Error value returned %d\n", err); break;
  }
}

// The old per-model file, its name matched without case in its folder.
std::filesystem::path find_kine_file(const KinematicsState& st) {
  // kine_file_path already ends in the file name, so its parent is the folder to look through.
  const std::filesystem::path folder = st.kine_file_path.parent_path();
  std::string wanted = st.kine_file_name;
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::tolower(c); });
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives no entries instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == wanted) return entry.path();
  }
  // With no match the expected path is returned, so the read that follows fails on it and the log
  // names that file.
  return st.kine_file_path;
}

// Validation works on rig_setup before the copy, so both records end up with the same validated
// values.
void put_in_force(KinematicsState& st) {
  validate_rigdata(st.rig_setup, false);
  st.rig_active = st.rig_setup;
}

}  // namespace

int read_kine_file() {
  KinematicsState& st = g_state;
  const std::filesystem::path folder = storage::settings_state().config_dir;
  // Read into a copy, so a failed read leaves rig_setup as it was.
  Rigdata from_dbf = st.rig_setup;
  if (storage::read_kine_dbf(folder, from_dbf)) {
    st.rig_setup = from_dbf;
    put_in_force(st);
    return 1;
  }
  // Reached only when KINE.DBF could not be read.
  const std::filesystem::path path = find_kine_file(st);
  std::vector<std::uint8_t> bytes;
  if (const std::error_code ec = storage::read_file_bytes(path, bytes)) {
    log_open_failure(path, ec.value());
    return 0;
  }
  Rigdata rec = st.rig_setup;
  // Bytes beyond the record's size are ignored.
  const std::size_t n = std::min(bytes.size(), Rigdata::kSize);
  if (n < Rigdata::kSize) {
    log_error("Kinematics read in failed code %d\n", 0);
    // An empty file counts as a failure and neither record changes.
    if (n == 0) return 0;
    // The file fills the beginning of the record; the rest keeps its values.
    std::vector<std::uint8_t> image(Rigdata::kSize);
    (void)encode_rigdata(rec, image);
    // The current record is encoded first and the file's bytes laid over its start, so fields the
    // file does not reach keep their present values.
    std::copy_n(bytes.begin(), n, image.begin());
    (void)decode_rigdata(image, rec);
    // The bytes just copied may have carried another model, so the selected class and sub-type are
    // set again.
    rec.set_i32(rig::kModel, st.kine_class);
    rec.set_i32(rig::kSubType, st.kine_subtype);
    // A file more than 400 bytes short is treated as version 4 and converted from its raw bytes. A
    // smaller shortfall is taken as the same layout with its end missing.
    if (n < Rigdata::kSize - 400) {
      if (storage::read_kine_params_v4(st.kine_class, bytes, rec, false)) {
        shell::inform_box("Kinematics file converted from version 4 \nto version 5; Save Settings required");
      } else {
        shell::warning_box("Old Version Kinematics file could not be converted, \n please check kinematics settings");
      }
    }
  } else {
    (void)decode_rigdata(std::span<const std::uint8_t>(bytes.data(), Rigdata::kSize), rec);
  }
  // Written to KINE.DBF as well, so the next read can find it there and need not go back to the
  // old file.
  st.rig_setup = rec;
  (void)storage::write_kine_dbf(folder, st.rig_setup);
  put_in_force(st);
  return 1;
}

void read_kinematics() {
  KinematicsState& st = g_state;
  storage::MainSettings& s = storage::main_settings();
  // The unit is only logged here; an unknown one is reported and reading goes on.
  switch (s.MeasureType) {
    case 0: log_info("Measure targets in Metres\n"); break;
    case 1: log_info("Measure targets in Centimetres\n"); break;
    case 2: log_info("Measure targets in Feet\n"); break;
    case 3: log_info("Measure targets in Inches\n"); break;
    case 4: log_info("Measure targets in Feet & Inches\n"); break;
    default: log_error("Illegal measure type %d\n", s.MeasureType); break;
  }
  // Set before the file is read so that the class is in the record even when Target Tracking is
  // off and no file is read.
  st.rig_active.set_i32(rig::kModel, st.kine_class);
  st.rig_active.set_i32(rig::kSubType, st.kine_subtype);
  seam::run(st.services.scaling_start_values, "KinematicsServices::scaling_start_values", st.kine_axes_needed);
  log_level(10, "Read in the Kinematics Params\n");
  // The record is read only for Target Tracking. If that fails, tracking is switched off and the
  // function returns before a module is selected for the parameter calls.
  if (s.TargetTracking && read_kine_file() != 1) {
    log_error("Reading in the kineparams failed\n");
    shell::error_box("Could not read in kinematics data from file\n %s\n Target Tracking disabled",
                     st.kine_file_path.c_str());
    s.TargetTracking = false;
    return;
  }
  const auto cls = static_cast<std::int16_t>(st.kine_class);
  (void)select_kine_module(&cls);
  // Set a second time because a successful read replaced the whole of rig_active with the file's
  // record.
  st.rig_active.set_i32(rig::kModel, st.kine_class);
  st.rig_active.set_i32(rig::kSubType, st.kine_subtype);
}

void init_kinematics_carts() {
  KinematicsState& st = g_state;
  // The nine Cartesian axes of the rig, each with its own number.
  // They go as the table holds them (already in the controller's form).
  auto& carts = link::cart_table();
  for (int n = 0; n < kKinematicsCarts; ++n) {
    Cartdata& cart = carts[static_cast<std::size_t>(n)];
    // The number is set from the loop index, whatever the table held before.
    cart.number = n;
    (void)link::keep_status(link::ctl_send_cart_data(n, &cart));
  }
  const auto descs = storage::kine_descriptors(st.kine_class);
  // Bounded by both the total and the table; with no model the total is 0 after a reset and
  // nothing is logged.
  for (int n = 0; n < st.kine_param_total && static_cast<std::size_t>(n) < descs.size(); ++n) {
    log_level(12, "Kine number %d is %s ---\n", n, descs[static_cast<std::size_t>(n)].label);
  }
  // Only a cold start sends the rig; after a hot boot both records stay as they are.
  if (shell::startup_state().hot_boot.hotboot_is == 0) {
    // download_kinematics sends rig_setup, while read_kinematics set the class and sub-type in
    // rig_active. Without this copy the download could put an older class back in force.
    st.rig_setup = st.rig_active;
    // Sending the rig at start-up changes nothing of the job: its
    // "changed" mark stays as the job left it.
    const bool modified = jobs::job_state().modified;
    download_kinematics({});
    if (!modified) jobs::clear_job_modified();
  }
  seam::run(st.services.reset_rig_view, "KinematicsServices::reset_rig_view");
}

void download_kinematics(const std::function<void()>& repaint) {
  KinematicsState& st = g_state;
  // Refused before anything is changed, so a running system keeps its record, axis table and view.
  if (const int run = widgets::widget_state().run_active; run != 0) {
    shell::error_box("Illegal Tavix state %d for downloading\n Kinematics ", run);
    return;
  }
  seam::run(st.services.mark_job_modified, "KinematicsServices::mark_job_modified");
  seam::run(st.services.leave_live_control, "KinematicsServices::leave_live_control");
  // The axis types the validation marks (master and slave) go to the
  // controller with the record, so both see the same rig.
  link::AxisTableState& axes = link::axis_table_state();
  // Taken before validation, which may change axis types; the comparison at the end needs the old
  // table to find the axes that changed.
  const auto before = axes.table;
  // The edited record goes into force, is validated there and is copied back, so the page
  // repainted next shows the validated values and not the ones typed in.
  st.rig_active = st.rig_setup;
  validate_rigdata(st.rig_active, storage::main_settings().TargetTracking);
  st.rig_setup = st.rig_active;
  if (repaint) repaint();
  seam::run(st.services.copy_rig_to_view, "KinematicsServices::copy_rig_to_view", st.rig_active);
  seam::run(st.services.rig_view_rebuild, "KinematicsServices::rig_view_rebuild");
  seam::run(st.services.set_needmove, "KinematicsServices::set_needmove");
  (void)link::ctl_send_rig_data(&st.rig_active);
  // A setting that is negative or larger than the axis table cannot take the loops below outside
  // it.
  const int soft_axes = std::clamp(storage::main_settings().SoftAxes, 0, static_cast<int>(axes.table.size()));
  if (st.rig_active.model() == 9) {
    // For class 9 each head can name its own focus and zoom axis: head index 2 uses entries 18 and
    // 26 counted from kMultiHeadFirst. A -1 leaves the present assignment alone.
    for (std::size_t h = 0; h < axes.focus.size(); ++h) {
      const std::int32_t f = st.rig_active.i32(rig::kMultiHeadFirst + 16 + h);
      const std::int32_t z = st.rig_active.i32(rig::kMultiHeadFirst + 24 + h);
      if (f != -1) axes.focus[h] = f;
      if (z != -1) axes.zoom[h] = z;
    }
    // Class 9 sends each soft axis whether or not it changed; the other classes send only those
    // that validation altered.
    for (int a = 0; a < soft_axes; ++a) (void)link::ctl_send_axis_data(a, &axes.table[static_cast<std::size_t>(a)]);
  } else {
    for (int a = 0; a < soft_axes; ++a) {
      const auto i = static_cast<std::size_t>(a);
      if (std::memcmp(&before[i], &axes.table[i], sizeof(Axisdata)) != 0) (void)link::ctl_send_axis_data(a, &axes.table[i]);
    }
  }
  seam::run(st.services.iconic_toggle_head_mode, "KinematicsServices::iconic_toggle_head_mode",
            static_cast<std::uint16_t>(st.rig_active.words[rigw::kHeadCount] & 0xFFFF));
}

// Takes rig_setup as it stands, so edits made on the page but not yet applied go into force with
// it.
void redownload_kinematics() { download_kinematics({}); }

}  // namespace tavix::setup
