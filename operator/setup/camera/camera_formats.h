#pragma once
// The built-in camera formats by medium and camera type, the custom format
// of each type, and the page values of the "Camera Format Setup" page: the
// choice of medium, type, format and unit, the custom dimensions, and Apply
// and Save of the aperture into the external camera record.
//
// Window thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/cameradata.h"

namespace tavix::setup {

struct CameraFormat {
  std::int32_t medium = 0;  // 0 film, 1 high def, 2 stills, 3 standard def; 4 ends the table
  std::int32_t type = 0;
  std::int32_t number = 0;  // within its type
  std::int32_t inches = 0;  // 1 the dimensions are inches, 0 millimetres
  // Full sensor, aperture and inner lines, width and height each. A negative
  // aperture or inner-lines width is a safe area of (100 + width) percent.
  std::array<float, 6> dims{};
  std::string description;
  std::string name;
};

inline constexpr int kFormatRows = 42;
inline constexpr int kMedia = 4;
// The built-in rows (the custom rows as the program starts) and the end row.
const std::array<CameraFormat, kFormatRows + 1>& builtin_camera_formats();

extern const std::array<const char*, kMedia> kMediumNames;
// The type names of medium m, counted up to its "LAST" entry.
std::vector<std::string> camera_type_names(int medium);

// The page's choice and values.
struct FormatPage {
  std::array<CameraFormat, kFormatRows + 1> rows;  // the custom rows change as the program runs
  int medium = 0;
  int type = 0;
  int format = 0;
  int unit = 0;  // 0 mm, 1 inches
  std::vector<std::string> type_names;
  std::vector<std::string> format_names;
  CameraFormat shown;             // the row the drawing shows
  std::array<float, 6> values{};  // the six dimensions in the page's unit
  bool editable = false;          // format 0: the custom format
};
FormatPage& format_page();
void reset_format_page();

// The list callbacks; each works on `cameradata_work` and the page.
void select_camera_medium(int medium);
void select_camera_type(int type);
void select_camera_format(int format);
void select_format_units(int unit);
// One of the six dimension fields changed to `value` (page unit).
void on_format_dimension_change(int which, float value);

// Opening the page: unit clamped, the lists filled from `cameradata_work`.
void load_format_page();
// The custom format's dimensions of the record (millimetres).
std::array<float, 6> custom_dimensions(const Cameradata& c);

// Apply (refused during a run): the page's aperture in metres into the
// working copy (`with_page`), the copy into the record, sent; the job's
// aperture follows the record. 0 or the send's status.
std::int16_t apply_camera_format(bool with_page);
// Save (privileged users only): aperture in metres, the copy into the
// record, config.dbf section 0x4 written. True when written.
bool save_camera_format();
// Reload: the stored record's format words into the working copy.
void reset_camera_format();

}  // namespace tavix::setup
