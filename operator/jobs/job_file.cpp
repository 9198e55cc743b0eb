#include "operator/jobs/job_file.h"

#include <cstring>
#include <ctime>
#include <system_error>

#include "common/log.h"
#include "operator/jobs/job_move.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/clearjob.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/storage_messages.h"

namespace tavix::jobs {

namespace {

std::string now_text() {
  JobState& st = job_state();
  if (st.hooks.now_text) return st.hooks.now_text();
  std::time_t t = std::time(nullptr);
  char buf[64] = {};
  std::tm tm{};
  localtime_r(&t, &tm);
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
  return buf;
}

const char* store_error_text(int err) {
  switch (err) {
    case 2: return "Store - Job File not found.";
    case 3: return "Store - Path not found.";
    case 13: return "Store - Access disallowed.";
    case 17: return "Store - File already exists.";
    case 22: return "Store - Invalid Argument.";
    case 24: return "Store - Ran out of handles\n Check config.sys 'Files ='";
    default: return nullptr;
  }
}

int system_axes() {
  const int soft = storage::main_settings().SoftAxes;
  return soft > 0 ? soft : engine::move_state().naxes;
}

}  // namespace

int write_job(const std::filesystem::path& path, bool move_only, int format) {
  JobState& st = job_state();
  JobImage im = gather_job_image(move_only);
  log_level(6, "Storing a job with %d soft axes, %d hardaxes and code is %4x\n", im.axes, im.hard_axes,
            (im.axes & 0x3f) | (im.hard_axes << 8) | (move_only ? kMoveOnlyBit : 0));
  log_level(6, "This job has %d waypoints\n", static_cast<int>(im.waypoints.size()));
  const bool progress = st.hooks.progress_start && im.waypoints.size() > 400;
  if (progress) st.hooks.progress_start("Storing a job", static_cast<long>(im.waypoints.size()));
  // The file is streamed into a temporary file beside the old one; a user
  // Stop (asked before the new file replaces the old) leaves the old one whole.
  bool stopped = false;
  const std::error_code ec = storage::write_file_atomic_from(path, [&](const storage::ChunkWriter& write) {
    if (!encode_job_to(im, format == kFormat434 ? kFormat434 : kFormat541, now_text(), write)) return false;
    stopped = progress && st.hooks.progress_step && !st.hooks.progress_step(static_cast<long>(im.waypoints.size()));
    return !stopped;
  });
  if (progress && st.hooks.progress_end) st.hooks.progress_end();
  if (stopped) {
    storage::storage_inform_box("Job Storage stopped by user ");
    return 1;
  }
  if (ec) {
    log_error("Error occurred writing data to file.\n Job write aborted.");
    const int err = storage::file_error_number(ec);
    if (const char* text = store_error_text(err)) {
      storage::storage_error_box("%s", text);
    } else {
      storage::storage_error_box("Store - Something else wrong?");
      storage::console_line("Error value returned %d\n", err);
    }
    return 1;
  }
  return 0;
}

int check_job(Bytes file, bool move_only) {
  log_level(6, "Check Retrieve Job header size is %d\n", static_cast<int>(kHeaderBytes));
  if (file.empty()) {
    storage::storage_error_box("Job Check Error occurred reading data from file.\n Job retrieval aborted.");
    return 1;
  }
  if (file[0] != '#') return 1;
  const float version = header_version(file);
  if (version < 5.0f) storage::storage_inform_box("Job file is version %4.2f", static_cast<double>(version));
  DecodeOptions opt;
  opt.move_only = move_only;
  opt.stop_after_lens = true;
  opt.system_hard_axes = job_state().hard_axes > 0 ? job_state().hard_axes : system_axes();
  opt.trace = [](const char* block) { log_level(6, "CRJ %s \n", block); };
  JobImage im;
  const DecodeResult r = decode_job(file, opt, im);
  if (version == 3.71f && r.end != DecodeEnd::Invalid) {
    log_info("Job Check Error occurred - version 3.70 !");
    return kJobOldVersion;
  }
  switch (r.end) {
    case DecodeEnd::Ok:
      if (im.axes != system_axes()) {
        log_info("I am using %ld axes, but the job has %ld axes n - 0x%4x\n", static_cast<long>(system_axes()),
                 static_cast<long>(im.axes), static_cast<unsigned>(static_cast<std::uint16_t>(im.axes_code)));
      }
      log_level(6, "CRJ Final Teststamp on this job was OK \n");
      return kJobOk;
    case DecodeEnd::OldVersion:
      return kJobOldVersion;
    case DecodeEnd::Invalid:
      log_error("Illegal Job, not valid Data %d\n", -1);
      storage::storage_error_box("Job Check Error occurred - invalid job file. \n Job retrieval aborted.");
      return kJobFailed;
    case DecodeEnd::Corrupt:
      storage::storage_error_box("Job Check Error occurred - file corrupted, please re-load program.");
      return kJobFailed;
    case DecodeEnd::ReadError:
      if (std::strcmp(r.block, "axes code") == 0 || std::strcmp(r.block, "waypoint count") == 0 ||
          std::strcmp(r.block, "header") == 0) {
        storage::storage_error_box("Job Check Error occurred reading data from file.\n Job retrieval aborted.");
      } else {
        storage::storage_error_box("Job Check Error occurred - file corrupted, please re-load program.");
      }
      return kJobFailed;
  }
  return kJobFailed;
}

namespace {

int fail_read(const DecodeResult& r) {
  switch (r.end) {
    case DecodeEnd::Invalid:
      log_error("Illegal Job, not valid Data\n");
      storage::storage_error_box("Error occurred - invalid job file. \n     Job retrieval aborted.");
      break;
    case DecodeEnd::ReadError:
      storage::storage_error_box("Error occurred reading data from file.\n     Job retrieval aborted.");
      storage::console_line("Error value returned %d\n", storage::kErrEndOfFile);
      break;
    default:
      storage::storage_error_box("Error occurred - file corrupted, please re-load program.");
      break;
  }
  log_error("Job file refused at byte %zu (%s)\n", r.offset, r.block);
  return kJobFailed;
}

void axis_count_messages(const JobImage& im) {
  const int sys = system_axes();
  if (sys < im.axes) {
    storage::storage_inform_box(
        "Job has more axes than system, not all data can be read in\n move repeatability cannot be guaranteed");
  } else if (sys > im.axes) {
    storage::storage_inform_box(
        "Job has fewer axes than system, not all axes can be read in\n move repeatability cannot be guaranteed");
  }
  const int hard = job_state().hard_axes > 0 ? job_state().hard_axes : sys;
  if ((im.axes_code >> 8 & 0xff) != 0 && im.hard_axes != hard) {
    log_error("Warning: Mismatch in system hard axes %d compared to job %d \n", hard, im.hard_axes);
  }
}

}  // namespace

int read_job(Bytes file, bool move_only, bool replace_move) {
  DecodeOptions opt;
  opt.move_only = move_only;
  opt.system_hard_axes = job_state().hard_axes > 0 ? job_state().hard_axes : system_axes();
  JobImage im;
  const DecodeResult r = decode_job(file, opt, im);
  if (r.end != DecodeEnd::Ok) return fail_read(r);
  if (im.version < 5.0f) log_info("Job file is version %4.2f\n", static_cast<double>(im.version));
  log_level(4, "Reading in a job with %d softaxes and %d hard Sys %d soft %d hard\n", im.axes, im.hard_axes,
            system_axes(), job_state().hard_axes);
  axis_count_messages(im);
  if (im.waypoints.empty()) log_error("The job you are reading in has no waypoints ??\n");
  if (replace_move) {
    engine::move_state().movelocked = 0;
    engine::move_state().jobflags[engine::kFlagMoveLocked] = 0;
    if (std::uint16_t rc = engine::clearjob(); rc != 0) {
      storage::storage_error_box("Error occurred writing data to Transputer.\n     Job retrieval aborted.");
      return kJobFailed;
    }
  }
  if (!im.move_only) apply_job_settings(im);
  if (int rc = apply_waypoints(im); rc != 0) {
    storage::storage_error_box("Error occurred writing data to Transputer.\n     Job retrieval aborted.");
    return kJobFailed;
  }
  if (im.damaged) {
    storage::storage_warning_box("File Corruption in the later job data \n  - Subsequent data is lost");
  }
  const storage::MainSettings& s = storage::main_settings();
  if (move_only && s.MulticamControl == 0 && s.API == 0) {
    storage::storage_warning_box(" Only the Move has been read in, \n  no configuration data etc");
  }
  if (job_state().hooks.refresh_windows) job_state().hooks.refresh_windows();
  return kJobOk;
}

int Read_move(Bytes file, int count, std::size_t first, float version) {
  // The records are decoded as a move-only file of the same layout would be.
  if (count <= 0) {
    log_error("The job you are reading in has no waypoints ??\n");
    count = 0;
  }
  std::int16_t code = 0;
  if (!read_i16le_at(file, kHeaderBytes, code)) return 3;
  const int axes = code & 0x3f;
  const int carts = version >= 5.1f ? kCarts : kCartsOld;
  const std::size_t rec = waypoint_record_bytes(axes, carts);
  if (first > file.size() || static_cast<std::size_t>(count) > (file.size() - first) / rec) return 3;
  JobImage im;
  im.axes = axes;
  im.carts = carts;
  im.fast_store = (code & kFastStoreBit) != 0;
  im.waypoints.resize(static_cast<std::size_t>(count));
  // Re-use the decoder on a view that starts with a synthetic move-only head.
  std::vector<std::uint8_t> head(kHeaderBytes + 12, '#');
  store_i16le(head.data() + kHeaderBytes, static_cast<std::int16_t>(code | kMoveOnlyBit));
  store_i32le(head.data() + kHeaderBytes + 2, Teststamp);
  store_i16le(head.data() + kHeaderBytes + 6, static_cast<std::int16_t>(count));
  store_i32le(head.data() + kHeaderBytes + 8, Teststamp);
  std::vector<std::uint8_t> view = head;
  const std::size_t body = static_cast<std::size_t>(count) * rec + 4;
  if (file.size() - first < body) return 3;
  view.insert(view.end(), file.begin() + static_cast<std::ptrdiff_t>(first),
              file.begin() + static_cast<std::ptrdiff_t>(first + body));
  const char* hdr = version >= 5.1f ? "# 5.41" : "# 5.0 ";
  std::memcpy(view.data(), hdr, 6);
  view[6] = '\n';
  DecodeOptions opt;
  opt.move_only = true;
  const DecodeResult r = decode_job(view, opt, im);
  if (r.end == DecodeEnd::Corrupt) return 2;
  if (r.end != DecodeEnd::Ok) return 3;
  return apply_waypoints(im) == 0 ? 0 : 4;
}

int read_old_job() {
  storage::storage_inform_box("Cannot read in old job versions yet!");
  return kJobOk;
}

}  // namespace tavix::jobs
