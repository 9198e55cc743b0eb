/*
 * Turns a choice of medium, camera type and format into six sensor dimensions in the user's unit,
 * and carries the resulting aperture into the camera record. Each selection writes its index into
 * the working record, refreshes g_page and runs the next one down: medium, type, format, displayed
 * values. An edited dimension is stored in the working record in millimetres, then format 0 is
 * selected again to read it back. Apply and Save convert the aperture to metres and copy the
 * working record over the stored one; Reload copies the page's words the other way.
 */
#include "operator/setup/camera/camera_formats.h"

#include <algorithm>
#include <cmath>
#include <strings.h>

#include "common/log.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/camera/camera_setup_env.h"
#include "operator/setup/camera/external_camera.h"
#include "operator/setup/common/setup_form.h"
#include "operator/shell/messages.h"
#include "operator/storage/dbf_config.h"
#include "operator/storage/settings_state.h"
#include "operator/widgets/window_metrics.h"

namespace tavix::setup {

namespace {

constexpr float kMmPerInch = 25.4f;
// Both caps cut a longer list off without a message; entries past them cannot be chosen by name.
constexpr int kMaxTypeEntries = 40;
constexpr int kMaxFormatNames = 50;

// Per medium the type names, ended by "LAST".
const std::array<std::vector<const char*>, kMedia> kTypeNames{{
    {"Custom", "35mm", "Vista", "16mm", "65mm", "LAST"},
    {"Custom", "Alexa", "Red", "Phantom", "F35", "F23", "Genesis", "Viper", "LAST"},
    {"Custom", "Canon", "Nikon", "LAST"},
    {"Custom", "1/2\" Chip", "2/3\" Chip", "LAST"},
}};

// medium, type, number within the type, inches, the six dimensions, description, name
const std::array<CameraFormat, kFormatRows + 1> kRows{{
    {0, 0, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 0
    {1, 0, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 1
    {3, 0, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 2
    {2, 0, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 3
    {0, 1, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 4
    {0, 1, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Super 35mm", "Big TV"},  // 5
    {0, 1, 0, 1, {0.981f, 0.735f, 0.792f, 0.594f, 0.0f, 0.0f}, "Super 35mm", "SMPTE TV Trans"},  // 6
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.394f, 0.0f, 0.0f}, "Super 35mm", "2.40"},  // 7
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.402f, 0.0f, 0.0f}, "Super 35mm", "2.35"},  // 8
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.402f, 0.945f, 0.394f}, "Super 35mm", "2.40//2.35"},  // 9
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.532f, 0.0f, 0.0f}, "Super 35mm", "1.78"},  // 10
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.532f, 0.708f, 0.532f}, "Super 35mm", "1.78 & 4x3"},  // 11
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.511f, 0.0f, 0.0f}, "Super 35mm", "1.85"},  // 12
    {0, 1, 0, 1, {0.981f, 0.735f, 0.945f, 0.569f, 0.0f, 0.0f}, "Super 35mm", "1.66"},  // 13
    {0, 2, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 14
    {0, 2, 1, 1, {1.465f, 0.991f, 1.407f, 0.586f, 0.945f, 0.394f}, "Vista Vision", "2.40 + S35 2.40"},  // 15
    {0, 3, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 16
    {0, 3, 1, 1, {0.493f, 0.292f, 0.463f, 0.251f, 0.338f, 0.251f}, "Super 16mm", "1.85"},  // 17
    {1, 2, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 18
    {1, 2, 1, 0, {26.46f, 13.93f, 22.12f, 12.44f, 15.59f, 12.44f}, "Red", "Red One 4K 16:9"},  // 19
    {1, 2, 1, 0, {26.46f, 13.93f, 20.74f, 11.66f, 15.55f, 11.66f}, "Red", "Red One 2xHD 16:9"},  // 20
    {1, 2, 1, 0, {26.46f, 13.93f, 11.06f, 6.221f, 8.3f, 6.221f}, "Red", "Red One 2K 16:9"},  // 21
    {1, 2, 3, 0, {30.0f, 15.0f, 25.92f, 14.5f, 19.33f, 14.5f}, "Red", "Epic 5K 16:9"},  // 22
    {1, 2, 3, 0, {30.0f, 15.0f, 20.736f, 11.664f, -10.0f, -10.0f}, "Red", "Epic 4kHD 16:9"},  // 23
    {1, 2, 3, 0, {30.0f, 15.0f, 22.12f, 12.44f, 15.59f, 12.44f}, "Red", "Epic 4K  16:9"},  // 24
    {1, 3, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 25
    {1, 3, 2, 0, {25.6f, 14.4f, -10.0f, 0.0f, 0.0f, 0.0f}, "Phantom", "HD Gold 2048x1152"},  // 26
    {1, 3, 3, 0, {24.0f, 13.5f, -10.0f, 0.0f, 0.0f, 0.0f}, "Phantom", "HD Gold 1920x1080"},  // 27
    {1, 3, 4, 0, {25.6f, 14.4f, -10.0f, 0.0f, 0.0f, 0.0f}, "Phantom", "Flex 2560x1440"},  // 28
    {1, 3, 5, 0, {19.2f, 10.8f, -10.0f, 0.0f, 0.0f, 0.0f}, "Phantom", "Flex 1920x1080"},  // 29
    {1, 1, 0, 0, {27.98f, 18.15f, 0.0f, 0.0f, 0.0f, 0.0f}, "Alexa", "Custom"},  // 30
    {1, 1, 1, 0, {27.98f, 18.15f, 26.14f, 14.7f, 23.76f, 13.37f}, "Alexa", "Full Sensor"},  // 31
    {1, 1, 2, 0, {26.14f, 14.7f, 23.76f, 13.37f, 17.83f, 13.37f}, "Alexa", "2K 16x9 4x3"},  // 32
    {1, 4, 0, 0, {23.6f, 13.0f, 0.0f, 0.0f, 0.0f, 0.0f}, "Custom", "Custom"},  // 33
    {1, 4, 1, 0, {23.6f, 13.3f, -10.0f, 0.0f, -20.0f, 0.0f}, "F35", "1080p 10% safe"},  // 34
    {1, 5, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 35
    {1, 5, 1, 1, {0.378f, 0.212f, 0.34f, 0.191f, 0.0f, 0.0f}, "F23", "2/3\" 10% Safe"},  // 36
    {2, 1, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 37
    {2, 2, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 38
    {3, 1, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 39
    {3, 2, 0, 1, {0.378f, 0.212f, 0.34f, 0.191f, 0.0f, 0.0f}, "SD Video", "2/3\" 10% Safe"},  // 40
    {3, 2, 0, 1, {0.981f, 0.735f, 0.96f, 0.7f, 0.864f, 0.63f}, "Custom", "Custom"},  // 41
    {4, 0, 0, 0, {}, "", ""},  // the end row
}};

// The page gets its own copy of the table, because selecting a custom format overwrites a row;
// kRows stays as built in.
FormatPage fresh_page() {
  FormatPage p;
  p.rows = kRows;
  return p;
}
// Has to stay below kRows: objects in one source file are initialised in order of definition, and
// this one copies the table.
FormatPage g_page = fresh_page();

Cameradata& work() { return cameradata_work(); }

}  // namespace

// Indexed by the medium number used in kRows, so the order must match the first column there and
// the order of kTypeNames.
const std::array<const char*, kMedia> kMediumNames{"Film", "High Def", "Stills", "Standard Def"};

const std::array<CameraFormat, kFormatRows + 1>& builtin_camera_formats() { return kRows; }

std::vector<std::string> camera_type_names(int medium) {
  std::vector<std::string> names;
  if (medium < 0 || medium >= kMedia) return names;
  const auto& list = kTypeNames[static_cast<std::size_t>(medium)];
  for (std::size_t i = 0; i < list.size() && i < kMaxTypeEntries; ++i) {
    // Compares four characters without regard to case, so a type name that begins with "last"
    // would end the list too.
    if (::strncasecmp(list[i], "LAST", 4) == 0) break;
    names.emplace_back(list[i]);
  }
  return names;
}

FormatPage& format_page() { return g_page; }
void reset_format_page() {
  // Drops the custom rows and the choice but leaves the working record alone; load_format_page
  // fills the lists again from that record.
  g_page = fresh_page();
}

std::array<float, 6> custom_dimensions(const Cameradata& c) {
  std::array<float, 6> d{camera_f32(c, camword::kCustomFullWidth), camera_f32(c, camword::kCustomFullHeight), 0, 0,
                         0, 0};
  // A record the page never wrote its own full-sensor words into keeps them
  // where the format's first two words are. Apply and Save leave the
  // aperture there in metres (no sensor is under a millimetre): that is
  // the aperture, taken as the sensor in millimetres.
  if (d[0] == 0.0f && d[1] == 0.0f) {
    d[0] = camera_f32(c, camword::kCustomDims);
    d[1] = camera_f32(c, camword::kCustomDims + 4);
    // Both sides must be under 1 to count as metres: 0.02489 x 0.0187 becomes 24.89 x 18.7 mm,
    // while 24.0 x 13.5 is taken as millimetres already.
    if (std::fabs(d[0]) < 1.0f && std::fabs(d[1]) < 1.0f) {
      d[0] *= 1000.0f;
      d[1] *= 1000.0f;
    }
  }
  // The other four words sit at byte offsets 8 to 20 from kCustomDims and need no fallback, since
  // the aperture only displaces the first two.
  for (std::size_t i = 2; i < 6; ++i) d[i] = camera_f32(c, camword::kCustomDims + 4 * i);
  return d;
}

namespace {

// The sensor's width and height go to their own words and the first two words at kCustomDims are
// skipped, because Apply and Save put the aperture in metres there.
void set_custom_dimensions(Cameradata& c, const std::array<float, 6>& d) {
  set_camera_f32(c, camword::kCustomFullWidth, d[0]);
  set_camera_f32(c, camword::kCustomFullHeight, d[1]);
  for (std::size_t i = 2; i < 6; ++i) set_camera_f32(c, camword::kCustomDims + 4 * i, d[i]);
}

// The page's aperture in metres; a safe area is the share of the full sensor it names.
std::pair<float, float> aperture_metres() {
  const float f = g_page.unit == 1 ? 0.0254f : 0.001f;
  const auto& v = g_page.values;
  if (v[2] < 0.0f) {
    const float share = (100.0f + v[2]) / 100.0f;
    return {v[0] * share * f, v[1] * share * f};
  }
  return {v[2] * f, v[3] * f};
}

}  // namespace

// Clamps the medium first, so the names and the stored word agree. The stored type index is kept
// if the new medium's list is long enough, otherwise type 0 is taken: index 7 under High Def falls
// back to 0 under Film, which has five names.
void select_camera_medium(int medium) {
  g_page.medium = std::clamp(medium, 0, kMedia - 1);
  set_camera_i32(work(), camword::kMedium, g_page.medium);
  g_page.type_names = camera_type_names(g_page.medium);
  const int type = camera_i32(work(), camword::kCameraType);
  select_camera_type(type >= 0 && type < static_cast<int>(g_page.type_names.size()) ? type : 0);
}

void select_camera_type(int type) {
  g_page.type = type;
  set_camera_i32(work(), camword::kCameraType, type);
  g_page.format_names.clear();
  for (const CameraFormat& r : g_page.rows) {
    // Names are gathered in table order, and a name's position in this list is the format index
    // that select_camera_format counts up to. A type without rows, such as High Def "Genesis",
    // gives an empty list and ends on the end row.
    if (r.medium == g_page.medium && r.type == type && g_page.format_names.size() < kMaxFormatNames) {
      g_page.format_names.push_back(r.name);
    }
  }
  const int format = camera_i32(work(), camword::kFormat);
  select_camera_format(format >= 0 && format < static_cast<int>(g_page.format_names.size()) ? format : 0);
}

// The index counts the rows that match the page's medium and type; it is neither the table index
// nor the row's number field. Film, type 1, format 3 passes rows 4, 5 and 6 and stops at row 7,
// "2.40".
void select_camera_format(int format) {
  g_page.format = format;
  set_camera_i32(work(), camword::kFormat, format);
  std::size_t row = kFormatRows;  // the end row
  int seen = 0;
  for (std::size_t i = 0; i < kFormatRows; ++i) {
    const CameraFormat& r = g_page.rows[i];
    if (r.medium != g_page.medium || r.type != g_page.type) continue;
    if (seen++ == format) {
      row = i;
      break;
    }
  }
  // A reference into the page's table, so the custom dimensions written below stay in that row
  // until the page is reset.
  CameraFormat& r = g_page.rows[row];
  // The first matching row serves as the custom format whatever its name. Its dimensions come from
  // the working record in millimetres, hence inches is cleared, and the row check keeps the end
  // row from being overwritten.
  if (format == 0 && row < kFormatRows) {
    r.dims = custom_dimensions(work());
    r.inches = 0;
    set_camera_i32(work(), camword::kCustomRow, static_cast<std::int32_t>(row));
  }
  // Goes by way of millimetres: a row in inches shown in inches gets 25.4 / 25.4, a factor of 1.
  float d = r.inches != 0 ? kMmPerInch : 1.0f;
  if (g_page.unit == 1) d /= kMmPerInch;
  for (std::size_t i = 0; i < 6; ++i) g_page.values[i] = r.dims[i] * d;
  // A copy in the row's own unit, whereas values holds the page's unit.
  g_page.shown = r;
  g_page.editable = format == 0;
  log_info("Format %d  units %d user units %d\n", format, r.inches, g_page.unit);
}

void select_format_units(int unit) {
  g_page.unit = std::clamp(unit, 0, 1);
  set_camera_i32(work(), camword::kUnit, g_page.unit);
  // Selecting the same format again recomputes the values from the row, so switching units back
  // and forth does not accumulate rounding.
  select_camera_format(g_page.format);
}

// Stores all six displayed values, not just the changed one, so editing while a built-in format is
// shown makes its dimensions the custom format. The store has to come before the selection, which
// reads the values back from the working record. An index outside 0 to 5 changes no field.
void on_format_dimension_change(int which, float value) {
  if (which >= 0 && which < 6) g_page.values[static_cast<std::size_t>(which)] = value;
  const float f = g_page.unit == 1 ? kMmPerInch : 1.0f;
  std::array<float, 6> mm{};
  for (std::size_t i = 0; i < 6; ++i) mm[i] = g_page.values[i] * f;
  set_custom_dimensions(work(), mm);
  select_camera_format(0);
}

void load_format_page() {
  // The unit must be settled before the medium is selected, because that call runs down to the
  // values, which are scaled by it.
  g_page.unit = std::clamp(camera_i32(work(), camword::kUnit), 0, 1);
  set_camera_i32(work(), camword::kUnit, g_page.unit);
  select_camera_medium(camera_i32(work(), camword::kMedium));
}

// The run check comes before any write, so a refusal leaves working copy, record and job aperture
// as they were. Its 0 is not distinct from a send status of 0.
std::int16_t apply_camera_format(bool with_page) {
  if (widgets::widget_state().run_active != 0) {
    shell::error_box("Illegal run state for downloading camera axis setups");
    return 0;
  }
  if (with_page) {
    const auto [w, h] = aperture_metres();
    set_camera_f32(work(), camword::kApertureWidthM, w);
    set_camera_f32(work(), camword::kApertureHeightM, h);
  }
  Cameradata& record = storage::settings_state().config.camera;
  record = work();
  const std::int16_t status = download_external_camera(false);
  // The job's aperture is taken from the record whatever status the send returned.
  JobAperture& a = job_aperture();
  a.width_m = camera_f32(record, camword::kApertureWidthM);
  a.height_m = camera_f32(record, camword::kApertureHeightM);
  a.inches = camera_i32(record, camword::kUnit) == 1;
  return status;
}

// Without the privilege nothing is touched. Otherwise the record in memory is replaced before the
// write, so it holds the new values even when the result is false.
bool save_camera_format() {
  if (!may_save()) return false;
  const auto [w, h] = aperture_metres();
  set_camera_f32(work(), camword::kApertureWidthM, w);
  set_camera_f32(work(), camword::kApertureHeightM, h);
  storage::settings_state().config.camera = work();
  return storage::config_dbf_io(storage::kSectionCamera, storage::kConfigWrite) == 1;
}

// Copies back just the words this page works with, so changes to the rest of the working copy
// survive.
void reset_camera_format() {
  const Cameradata& record = storage::settings_state().config.camera;
  for (std::size_t at : {camword::kMedium, camword::kCameraType, camword::kFormat, camword::kUnit,
                         camword::kCustomRow}) {
    set_camera_i32(work(), at, camera_i32(record, at));
  }
  // Relies on kUnit lying after the dimension words: the loop takes each four-byte word from
  // kCustomDims up to but not including kUnit.
  for (std::size_t at = camword::kCustomDims; at < camword::kUnit; at += 4) set_camera_f32(work(), at, camera_f32(record, at));
  set_camera_f32(work(), camword::kCustomFullWidth, camera_f32(record, camword::kCustomFullWidth));
  set_camera_f32(work(), camword::kCustomFullHeight, camera_f32(record, camword::kCustomFullHeight));
  load_format_page();
}

}  // namespace tavix::setup
