#pragma once
// The parameters of one pan-and-tile job between the tool and disk: the
// ".dvj" job file of key and value lines (the last job kept as
// "LastJob.Dvj" in the jobs folder), the fixed limits of the parameters,
// and the camera gates read from "GateDefs.ini" in the configuration folder.
//
// Readers trust nothing: a bad line is skipped and named, the rest is read;
// each file gives at most one message box, listing its bad lines. A job is
// written whole (a temporary file renamed over the old one), so a failed
// save never leaves half a file.
//
// Window thread only.

#include <string>
#include <string_view>
#include <vector>

namespace tavix::tools {

struct CGate {
  std::string name;
  float pan = 0.0f;
  float tilt = 0.0f;
};

// What reading one file found wrong: one text a bad line.
struct ReadProblems {
  std::vector<std::string> lines;
  bool empty() const { return lines.empty(); }
  std::string text() const;
};

inline constexpr const char* kLastJobName = "LastJob.Dvj";
inline constexpr const char* kGateDefsName = "GateDefs.ini";

class CDrovaneData {
 public:
  CDrovaneData();

  // The job's values.
  std::vector<CGate> gates;
  std::string job_name;
  float field_size_pan = 8.3f;
  float field_size_tilt = 6.1f;
  float total_area_pan = 179.2f;
  float total_area_pan_origin = 0.0f;
  float total_area_pan_end = 100.0f;
  float total_area_tilt = 168.94f;
  float total_area_tilt_origin = 1.0f;
  float total_area_tilt_end = 101.0f;
  float focal_length = 17.3f;
  float overlap = 10.0f;
  int num_tiles_pan = 9;
  int num_tiles_tilt = 11;
  std::string gate = "Widescreen";
  float custom_gate_pan = 8.3f;
  float custom_gate_tilt = 6.1f;
  int origin_position = 0;

  // Fixed limits, never stored.
  static constexpr float kOverlapMin = 0.0f, kOverlapMax = 99.0f;
  static constexpr float kFocalMin = 0.1f, kFocalMax = 110.0f;
  static constexpr float kGatePanMin = 0.46f, kGatePanMax = 15.12f;
  static constexpr float kGateTiltMin = 0.37f, kGateTiltMax = 13.56f;

  // The job file's text (16 lines, CR LF).
  std::string Write() const;
  // Reads a job file's text over the present values.
  ReadProblems Read(std::string_view text);
  // Reads a gate list's text in place of the present list.
  ReadProblems ReadGates(std::string_view text, const std::string& path);

  // Files. Each failure is shown in one message box; the result says
  // whether the file was read or written.
  bool ReadGateDefs(const std::string& config_folder);
  bool LoadLastJob(const std::string& jobs_folder);
  bool SaveLastJob(const std::string& jobs_folder) const;
  bool Load(const std::string& path);
  bool Save(const std::string& path);
};

// The one set of data of the program (null until the tool is made).
CDrovaneData* drovane_data();
void set_drovane_data(CDrovaneData* data);

// Writes `text` whole to `path` through a temporary name beside it.
bool write_file_whole(const std::string& path, std::string_view text);

}  // namespace tavix::tools
