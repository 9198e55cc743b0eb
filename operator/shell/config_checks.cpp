/*
 * Brings the loaded settings into a consistent state before start-up goes on. The check corrects
 * values in place, counts its corrections and fills DerivedConfig with the axis and board counts
 * and the job's start values; a fatal result returns early and leaves the later fields unset.
 * Folder resolution is a separate step that looks at the disk, creates two of the folders if
 * needed, and writes most results both to the settings and to ResolvedFolders.
 */
#include "operator/shell/config_checks.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "common/log.h"
#include "operator/shell/messages.h"
#include "operator/storage/paths.h"

namespace tavix::shell {
namespace fs = std::filesystem;
using storage::MainSettings;

void apply_job_defaults(JobStartValues& job) {
  job.run_flags[0] = job.run_flags[1] = job.run_flags[2] = 1;
}

namespace {

// Works in two passes. The first turns every value below -1 into -1, so that the second can treat
// -1 as the one mark for "no board".
void check_mimic_boards(MainSettings& s, int& bad) {
  std::int32_t* boards[4] = {&s.MimicBoard1, &s.MimicBoard2, &s.MimicBoard3, &s.MimicBoard4};
  for (int i = 0; i < 4; ++i) {
    if (*boards[i] < -1) {
      log_info("Ini file error, MimicBoard%d set to %d, corrected to -1\n", i + 1, *boards[i]);
      *boards[i] = -1;
      ++bad;
    }
  }
  // The lower-numbered board keeps a disputed number. With 2, 2, -1, 2 the second and fourth
  // boards become -1, and the first stays 2.
  for (int i = 1; i < 4; ++i) {
    if (*boards[i] == -1) continue;
    for (int j = 0; j < i; ++j) {
      if (*boards[i] == *boards[j]) {
        log_info("Ini file error, MimicBoard%d set to %d, conflicts with exisiting mimic board; corrected to -1\n",
                 i + 1, *boards[i]);
        *boards[i] = -1;
        ++bad;
        // One clash is enough; going on would compare the corrected value and could count the same
        // board twice.
        break;
      }
    }
  }
}

// With only_when_set an empty value stays empty, so a key that was left out does not turn into the
// path of the home folder.
void make_absolute(std::string& value, const std::string& home, bool only_when_set) {
  if (only_when_set && value.empty()) return;
  value = storage::make_absolute_path(value, home);
}

}  // namespace

ConfigCheck check_configuration(MainSettings& s, DerivedConfig& d, int& bad_lines, bool started_with_job,
                                const std::string& home) {
  check_mimic_boards(s, bad_lines);
  d.timing_test = s.TestTimings;

  // Must come before the axis sum below, which would otherwise count -1 as a number of axes. The
  // hard count logged here is still the one the caller passed in, 0 for a new DerivedConfig.
  if (s.SoftAxes == -1) {
    ask_ok_cancel("Tavix",
                  "No valid axes count (hard and soft) found in file 'Tavix.ini' found - fatal\n see output "
                  "file for details");
    log_error("No valid axes count (hard %d soft %d) found in file 'Tavix.ini' found - fatal", d.hard_axis_count,
              s.SoftAxes);
    return ConfigCheck::NoAxisCount;
  }

  if (started_with_job) {
    for (std::string* v : {&s.Rcode, &s.Tcode, &s.Acode, &s.Xcode, &s.ConfigDir, &s.LensDir, &s.LensStoreDir,
                           &s.TextDir, &s.DataDir, &s.IconicDir, &s.MultiCamDir}) {
      make_absolute(*v, home, false);
    }
    for (std::string* v : {&s.Scode, &s.Acode1, &s.Acode2, &s.Acode3, &s.Acode4, &s.Acode5, &s.Acode6, &s.Acode7,
                           &s.Acode8, &s.Acode9, &s.Xcode1, &s.Xcode2, &s.Xcode3, &s.Xcode4}) {
      make_absolute(*v, home, true);
    }
  }

  JobStartValues& job = d.job;
  if (s.VTRs == 0) {
    job.frame_rate = job.frame_rate_copy = s.DefaultFps;
    // A rate of 25 gives 0.04 seconds; a rate of 0 cannot be divided by and gives 0.02.
    job.frame_time = job.frame_rate != 0.0f ? 1.0f / job.frame_rate : 0.02f;
  } else {
    s.DefaultFps = 25.0f;
    job.frame_rate = job.frame_rate_copy = 25.0f;
  }

  job.auto_export = s.AutoExport ? 1 : 0;
  job.auto_store = s.AutoStoreJobs ? 1 : 0;
  job.read_cgi_settings = 1;
  job.frame_increment = static_cast<std::int16_t>(s.DefaultFrameInc);
  // The cast drops the fraction: 29.97 becomes 29.
  job.whole_fps = static_cast<std::int16_t>(job.frame_rate);
  job.use_holds = s.UseHolds ? 1 : 0;
  job.holding_mode = s.HoldingWaypoints;
  job.stereo_axis = job.stereo_value = -1;
  d.target_tracking = s.TargetTracking;
  if (s.FramesPerFoot < 1.0f) s.FramesPerFoot = 1.0f;
  job.percent = 100.0f;

  // Hard axes: soft axes, the camera, four per mimic board, the take-up axis.
  std::int32_t n = s.SoftAxes + (s.CamInternal ? 1 : 0);
  d.mimic_board_count = 0;
  for (std::int32_t b : {s.MimicBoard1, s.MimicBoard2, s.MimicBoard3, s.MimicBoard4, s.AuxMimicBoard1,
                         s.AuxMimicBoard2}) {
    if (b > -1) {
      ++d.mimic_board_count;
      n += 4;
    }
  }
  d.nwd_mimic_board_count = (s.VYQMimicBoards == 1 || s.VYQMimicBoards == 2) ? d.mimic_board_count : -1;
  if (s.TuAxNo > -1) ++n;
  // For example, 12 soft axes, the camera, one mimic board and the take-up axis give 12 + 1 + 4 +
  // 1 = 18. A sum of 10 is raised to 16.
  d.hard_axis_count = std::max(n, kMinHardAxes);

  // Four axes to a board, rounded up: 18 axes need (18 + 3) / 4 = 5 boards.
  std::int32_t needed = (d.hard_axis_count + 3) / 4;
  if (s.Boards < needed) {
    log_level(0, "Not enough boards assigned for this system. Assigned %d increased to %d\n", s.Boards, needed);
    s.Boards = needed;
    ++bad_lines;
  }
  // Tested after the raise above, so 36 axes first lift the boards to 9 and then fail here, adding
  // two to bad_lines. Exactly 32 axes pass.
  if (s.Boards > kMaxBoards || d.hard_axis_count > kMaxAxes) {
    log_level(0,
              "Error. More than 8 boards or 32 Axes needed for system will not work.  Maximum axis number is 32\n");
    ++bad_lines;
    message_box("Tavix", "Fatal Configuration file error \n More than 8 Boards required for this \n set up.  "
                         "Maximum axes is 32");
    return ConfigCheck::TooManyAxes;
  }

  d.lists.mimic_modes = s.Developer ? 9 : 6;
  d.lists.hhb_modes = s.Developer ? 4 : 3;
  d.lists.cart_modes = s.RTScaling ? 10 : 9;
  return ConfigCheck::Ok;
}

void set_timecode_list_length(const MainSettings& s, OptionListLengths& lists) {
  lists.timecode_modes = (s.TCReader == 2 || s.Hardware == 0) ? 5 : 4;
}

void fill_timecode_rates(float& rate_a, float& rate_b, float job_frame_rate) {
  if (rate_a == 0.0f) rate_a = job_frame_rate;
  if (rate_b == 0.0f) rate_b = job_frame_rate;
}

// ---- folders ------------------------------------------------------------------

namespace {

// A configured folder as a path of this machine: absolute values stay,
// relative ones are taken in the home folder; names are matched without case.
fs::path local_folder(const std::string& value, const std::string& home) {
  std::string native = storage::native_path(value);
  // The search starts at the root, so the leading slash is cut off and the rest is passed as a
  // relative path.
  if (!native.empty() && native[0] == '/') return storage::find_path_nocase("/", native.substr(1));
  return storage::find_path_nocase(home.empty() ? "." : home, native);
}

// The closing slash is a promise to callers, which append file names directly. Normalising works
// on the text alone and does not follow links.
std::string as_folder_text(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec).lexically_normal();
  std::string s = abs.string();
  if (s.empty() || s.back() != '/') s.push_back('/');
  return s;
}

// The folder exists (a missing probe file in it still counts as success).
bool probe(const std::string& value, const std::string& home, std::string& resolved) {
  fs::path folder = local_folder(value, home);
  std::error_code ec;
  // An empty value stands for the home folder itself. With the error code, a folder that cannot be
  // examined counts as missing instead of throwing, and `resolved` is written only on success.
  if (!fs::is_directory(value.empty() ? fs::path(home.empty() ? "." : home) : folder, ec)) return false;
  resolved = as_folder_text(value.empty() ? fs::path(home.empty() ? "." : home) : folder);
  return true;
}

// Creates a folder; true when it exists afterwards.
bool create_folder(const fs::path& p) {
  std::error_code ec;
  // The return value is of no use here: it is false for a folder that already exists. The test
  // after it decides.
  fs::create_directories(p, ec);
  return fs::is_directory(p, ec);
}

// Tries whether a file can be created in the folder and deleted again. O_EXCL makes the open fail
// if the name is already there, so the unlink is reached only for a file made by this call.
void probe_lens_store(const std::string& folder) {
  std::string file = folder + "Dummy.lns";
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
  if (fd < 0) return;
  ::close(fd);
  if (::unlink(file.c_str()) == 0) {
    log_level(4, "File %s deleted\n", file.c_str());
  } else {
    log_error("Failed to delete file %s error %s\n", file.c_str(),
              errno == ENOENT ? "File/Path doesn't exit" : "Access Denied");
  }
}

}  // namespace

// The order matters: the config folder is settled first because the lens store and text folders
// fall back to it. A non-empty `home` must end in a slash, as names are joined to it directly.
// Call it once per load of the settings, since ModelsDir gets `home` put in front each time.
void resolve_folders(MainSettings& s, const std::string& home, ResolvedFolders& out) {
  const std::string home_dir = home.empty() ? as_folder_text(".") : home;
  std::string r;

  out.config = probe(s.ConfigDir, home, r) ? r : home_dir;
  s.ConfigDir = out.config;
  out.lens = probe(s.LensDir, home, r) ? r : home_dir;
  s.LensDir = out.lens;
  if (probe(s.LensStoreDir, home, r)) {
    out.lens_store = r;
    probe_lens_store(r);
  } else {
    // Logged before the key is overwritten below, so that the message shows the value as
    // configured.
    log_error("Lens storage dir --%s-- invalid using default --%s-- \n", s.LensStoreDir.c_str(), out.config.c_str());
    out.lens_store = out.config;
  }
  s.LensStoreDir = out.lens_store;
  out.text = probe(s.TextDir, home, r) ? r : out.config;
  s.TextDir = out.text;
  out.data = probe(s.DataDir, home, r) ? r : home_dir;
  out.data_copy = out.data;
  s.DataDir = out.data;

  if (probe(s.JobsDir, home, r)) {
    out.jobs = r;
    // A path of one character or none counts as not set. A longer one is made absolute but not
    // looked up on disk.
    out.auto_store = s.AutoStorePath.size() > 1
                         ? storage::native_path(storage::make_absolute_path(s.AutoStorePath, home))
                         : out.jobs;
  } else {
    out.jobs = out.auto_store = home_dir;
  }
  s.JobsDir = out.jobs;

  // The move archiver's folder: the first entry of the home folder named
  // qrd*, else "qrd/" in the home folder (made at the archiver's first scan):
  // never the home folder itself, whose other folders would be listed as
  // sessions and could be deleted as one.
  out.archiver = as_folder_text(fs::path(home_dir) / "qrd");
  {
    std::vector<fs::directory_entry> matches;
    std::error_code ec;
    // An unreadable home folder ends the loop through `ec`, and the default set above stays.
    for (fs::directory_iterator it(home_dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (storage::istarts_with(it->path().filename().string(), "qrd")) matches.push_back(*it);
    }
    // Directory order is unspecified, so sorting makes the choice repeatable. Only the first name
    // counts: a file "qrd.ini" sorted ahead of a folder "qrd2" leaves the default in force.
    std::sort(matches.begin(), matches.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    if (!matches.empty()) {
      if (matches.front().is_directory(ec)) {
        out.archiver = as_folder_text(matches.front().path());
      } else {
        log_error("Found file %s, but it is not a directory\n", (home_dir + "qrd*").c_str());
      }
    }
  }

  if (s.IconicDir.empty() || (s.IconicDir.back() != '\\' && s.IconicDir.back() != '/')) {
    log_error("The IconicDir %s specified in the ini file MUST end in a '\\' or a /", s.IconicDir.c_str());
    // "iconjobs" becomes "iconjobs\", which later resolves to "iconjobs/" in the home folder.
    s.IconicDir += "\\";
  }
  // This folder and the next are created when missing, so the home folder is used only if creation
  // fails. Their keys are not replaced by the resolved path.
  out.iconic = create_folder(local_folder(s.IconicDir, home))
                   ? storage::native_path(storage::make_absolute_path(s.IconicDir, home_dir))
                   : home_dir;
  out.multicam = create_folder(local_folder(s.MultiCamDir, home))
                     ? storage::native_path(storage::make_absolute_path(s.MultiCamDir, home_dir))
                     : home_dir;
  out.positions_log = home.empty() ? std::string("posns.log") : home + "posns.log";
  s.ModelsDir = home + s.ModelsDir;
  out.models = storage::native_path(s.ModelsDir);
}

}  // namespace tavix::shell
