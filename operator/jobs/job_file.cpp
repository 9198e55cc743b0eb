/*
 * Carries a job between the running program and its file, by way of a JobImage in both directions.
 * write_job gathers an image and streams its encoding into an atomic file write; check_job,
 * read_job and Read_move decode bytes into a local image, and the last two then apply it. How a
 * decode ended becomes a return code with windows and log lines, while lesser damage travels as
 * notes in the image. The job state supplies the hooks and the hard axis count used throughout.
 */
#include "operator/jobs/job_file.h"

#include <cstring>
#include <ctime>
#include <string>
#include <system_error>

#include "common/log.h"
#include "common/seam.h"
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
  return st.hooks.now_text ? st.hooks.now_text() : calendar_now_text();
}

}  // namespace

std::string calendar_now_text() {
  std::time_t t = std::time(nullptr);
  char buf[64] = {};
  std::tm tm{};
  localtime_r(&t, &tm);
  // %e pads the day with a space, so the 4th takes as much room as the 14th. With three-letter
  // names the text is 3+1+3+1+2+1+8+1+4 = 24 characters before the newline.
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &tm);
  return buf;
}

namespace {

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

// The SoftAxes setting wins when positive, else the engine's count stands: SoftAxes 0 with naxes 8
// gives 8.
int system_axes() {
  const int soft = storage::main_settings().SoftAxes;
  return soft > 0 ? soft : engine::move_state().naxes;
}

}  // namespace

void report_kinematics_end() {
  storage::storage_warning_box("File Corruption at end of kinematics parameters \n  - Subsequent data is lost");
  log_error(
      "File Corruption at end of kinematics parameters \n  - Subsequent data is lost\nThis may not affect your move if "
      "it is not a target tracking move");
}

void remove_stale_job_temporaries(const std::filesystem::path& folder) {
  if (const int n = storage::remove_stale_temporaries(folder, ".job"); n > 0) {
    log_info("Removed %d unfinished job file(s) of stopped stores in %s\n", n, folder.c_str());
  }
}

int write_job(const std::filesystem::path& path, bool move_only, int format, JobCreateError* create) {
  JobState& st = job_state();
  // A bare file name such as move.job has an empty parent path, so the current folder is named
  // explicitly.
  remove_stale_job_temporaries(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
  JobImage im = gather_job_image(move_only);
  // The logged code holds soft axes in the low six bits and hard axes from bit 8 up: 5 and 7 give
  // 0x705, or 0x745 for a move alone.
  log_level(6, "Storing a job with %d soft axes, %d hardaxes and code is %4x\n", im.axes, im.hard_axes,
            (im.axes & 0x3f) | (im.hard_axes << 8) | (move_only ? kMoveOnlyBit : 0));
  log_level(6, "This job has %d waypoints\n", static_cast<int>(im.waypoints.size()));
  // Needs a start hook and more than 400 waypoints: 400 show no progress, 401 do. The step and end
  // calls hang on the same flag.
  const bool progress = st.hooks.progress_start && im.waypoints.size() > 400;
  if (progress) st.hooks.progress_start("Storing a job", static_cast<long>(im.waypoints.size()));
  // The file is streamed into a temporary file beside the old one; a user
  // Stop (asked before the new file replaces the old) leaves the old one whole.
  bool stopped = false;
  // Still false after an error, it means the callback never ran, so the failure came before there
  // was a file to fill.
  bool created = false;
  const std::error_code ec = storage::write_file_atomic_from(path, [&](const storage::ChunkWriter& write) {
    created = true;
    // A format other than kFormat434 is written as 5.41. An encoder failure leaves stopped false,
    // so it is not reported as a user stop.
    if (!encode_job_to(im, format == kFormat434 ? kFormat434 : kFormat541, now_text(), write)) return false;
    // The step hook is called once, after the whole encoding, with the full count; false from it
    // means Stop. Without progress the user is not asked.
    stopped = progress && st.hooks.progress_step && !st.hooks.progress_step(static_cast<long>(im.waypoints.size()));
    return !stopped;
  });
  if (progress) seam::run(st.hooks.progress_end, "JobHooks::progress_end");
  // Tested before ec, so a stop gets its own message whatever error the refused callback produced.
  if (stopped) {
    storage::storage_inform_box("Job Storage stopped by user ");
    return 1;
  }
  if (ec) {
    const int err = storage::file_error_number(ec);
    // With create given, the failure is left to the caller without a window; without it, the
    // general messages below are used.
    if (!created && create != nullptr) {
      create->error = err;
      return 1;
    }
    log_error("Error occurred writing data to file.\n Job write aborted.");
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
  // Blocks after the lens are not looked at, so a file that passes here can still give read_job
  // notes about later damage.
  opt.stop_after_lens = true;
  // Without a known hard axis count the soft count stands in. read_job makes the same choice, so
  // both decode with the same number.
  opt.system_hard_axes = job_state().hard_axes > 0 ? job_state().hard_axes : system_axes();
  opt.trace = [](const char* block) {
    const std::string b = block;
    if (b == "axes") {
      log_level(6, "CRJ Read in axes size %d \n ", system_axes() * static_cast<int>(Axisdata::kSize));
    } else if (b == "lens") {
      log_level(6, "CRJ Read in lens\n ");
    } else if (b == "Flags" || b == "VExpdn") {
      log_level(6, "CRJ %s \n", block);
    } else {
      log_level(6, "CRJ %s ", block);
    }
  };
  JobImage im;
  const DecodeResult r = decode_job(file, opt, im);
  // Comes before the switch so that a 3.71 file counts as an old version even if its decode was
  // cut short or found corrupt; an invalid one still gets the failure messages.
  if (version == 3.71f && r.end != DecodeEnd::Invalid) {
    log_info("Job Check Error occurred - version 3.70 !");
    return kJobOldVersion;
  }
  switch (r.end) {
    case DecodeEnd::Ok:
      if (im.axes != system_axes()) {
        // Going through uint16 keeps a code with its top bit set from being sign-extended: 0x8005
        // prints as 8005, not ffff8005.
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
      // A file that ends within these three blocks is worded as a read error, elsewhere as
      // corruption. The match relies on the decoder's exact block names.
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

// The reader's lines and windows for what the decode met, in file order.
// Kinematics damage is worded where the rig is applied (it names models).
void report_notes(const JobImage& im) {
  for (const JobNoteEntry& n : im.notes) {
    switch (n.note) {
      case JobNote::kMimicFlagsStamp: log_error("Read Job Errored after jump forwards \n"); break;
      case JobNote::kMimic3dStamp: log_error("Read job in fail after Mimic3D data\n"); break;
      case JobNote::kJobRecordShort: log_error("Read in fail after job data\n"); break;
      case JobNote::kMimicSegmentShort:
        log_error("Reading is a cseg for axis %d, but error was %d\n", n.a, storage::kErrEndOfFile);
        break;
      case JobNote::kVirtualSegmentShort:
        log_error("Reading is a cseg for virt axis %d, but error was %d\n", n.a, storage::kErrEndOfFile);
        break;
      case JobNote::kMimicEndStamp:
        // With equal axis counts the missing marker passes without a line; only a mismatch makes
        // it worth logging.
        if (im.axes != system_axes()) log_error("Error after/during mimic data read in with mismatch in axes!\n");
        break;
      case JobNote::kSpeedPathStamp:
        storage::storage_warning_box("File Corruption at end of variable camera speed path \n  - Subsequent data is lost");
        storage::console_line("Camera speed storage corruption\n");
        break;
      case JobNote::kBezierStamp:
        storage::storage_warning_box("File Corruption at end of bezier 3D path \n  - Subsequent data is lost");
        log_error("Bezier 3D path storage corruption\n");
        break;
      case JobNote::kVelocityPathStamp:
        log_error("Bezier Vel path storage corruption\n");
        storage::storage_warning_box("  Velocity Path corruption \n   Subsequent data lost \n");
        break;
      case JobNote::kVelocityEndStamp: log_error("Read Job After Bezier Vel path storage corruption\n"); break;
      case JobNote::kScalingShort:
        log_error("Error reading scaling data from file vect %d, ax %d \n", n.a, n.b);
        storage::storage_warning_box("  Scaling Vector corruption \n   Subsequent data lost \n");
        break;
      case JobNote::kScalingStamp:
        storage::storage_warning_box(
            "File Corruption at end of scaling data \n  - Subsequent data is lost\nThis may not affect your move if it "
            "is not a target tracking scaled move");
        log_error("Probable mismatch in hardaxes between your system and stored job\n");
        break;
      case JobNote::kKinematics52: log_info("This is a 5.2 kinematics type job\n"); break;
      case JobNote::kKinematicsDamaged:
        // Worded with the models where the rig is applied; without tracking
        // the block is not looked into and only its end is missed.
        if (!storage::main_settings().TargetTracking) report_kinematics_end();
        break;
      case JobNote::kKinematicsEndStamp: report_kinematics_end(); break;
      case JobNote::kCartsShort: log_error("Error reading carts data from file. Error, possibly later file version??\n"); break;
      case JobNote::kCgiShort: log_error("Error reading CGI data from file. Ignored, possibly later file version??\n"); break;
      case JobNote::kActiveShort:
        log_error("Error reading active data from file. Ignored, possibly later file version????\n");
        break;
      case JobNote::kGotoShort:
        log_error("Error reading goto positions from file. Ignored, possibly later file version????\n");
        break;
      case JobNote::kDmxPeriodShort: log_error("Error reading DMX setup data!\n"); break;
      case JobNote::kDmxCountShort: log_error("Error reading DMX number of channel!\n"); break;
      case JobNote::kDmxChannelShort:
        // b tells which field of channel a was cut short; 7 takes the default line.
        switch (n.b) {
          case 0: log_error("Error reading DMX channel %d\n", n.a); break;
          case 1: log_error("Error reading DMX channel %d copy axis!\n", n.a); break;
          case 2: log_error("Error reading DMX axis channel %d!\n", n.a); break;
          case 3: log_error("Error reading DMX repeat frames channeel %d!\n", n.a); break;
          case 4: log_error("Error reading DMX nIndex num frames!\n"); break;
          case 5: log_error("Error reading DMX Frame number %d!\n", n.a); break;
          case 6: log_error("Error reading DMX frame value! %d\n", n.a); break;
          default: log_error("Error reading DMX Fade Frame %d!\n", n.a); break;
        }
        break;
      case JobNote::kFinalStamp: log_error("Final Job Stamp Error. Ignored, possibly later file version??\n"); break;
    }
  }
}

// Called only for a decode that did not end Ok. Notes go out first, since they were met before the
// point of failure. Corrupt and OldVersion share the default window.
int fail_read(const DecodeResult& r, const JobImage& im) {
  report_notes(im);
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
  // The high byte of the code is the hard axis count, so 0x0705 gives 7; 0 means the file names
  // none and nothing is compared. The mask also drops sign bits from shifting a negative code.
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
  if (r.end != DecodeEnd::Ok) return fail_read(r, im);
  if (im.version < 5.0f) log_info("Job file is version %4.2f\n", static_cast<double>(im.version));
  log_level(4, "Reading in a job with %d softaxes and %d hard Sys %d soft %d hard\n", im.axes, im.hard_axes,
            system_axes(), job_state().hard_axes);
  axis_count_messages(im);
  if (im.waypoints.empty()) log_error("The job you are reading in has no waypoints ??\n");
  // The old lock is lifted in both places, engine field and job flag, before clearing, as a lock
  // left standing would shut out the new waypoints. Without replace_move neither is touched at
  // this point.
  if (replace_move) {
    engine::move_state().movelocked = 0;
    engine::move_state().jobflags[engine::kFlagMoveLocked] = 0;
    if (std::uint16_t rc = engine::clearjob(); rc != 0) {
      storage::storage_error_box("Error occurred writing data to Transputer.\n     Job retrieval aborted.");
      return kJobFailed;
    }
  }
  // An Ok decode can still carry notes: damage in the later blocks costs those blocks, not the
  // whole read.
  report_notes(im);
  // The image's flag decides here, not the argument, because a move-only image has no settings
  // blocks to apply.
  if (!im.move_only) apply_job_settings(im);
  if (int rc = apply_waypoints(im); rc != 0) {
    storage::storage_error_box("Error occurred writing data to Transputer.\n     Job retrieval aborted.");
    return kJobFailed;
  }
  // The lock comes last: a locked move takes no further waypoints.
  if (!im.move_only) apply_move_lock(im);
  const storage::MainSettings& s = storage::main_settings();
  // This test uses the argument instead, so the warning appears only when the caller asked for the
  // move alone.
  if (move_only && s.MulticamControl == 0 && s.API == 0) {
    storage::storage_warning_box(" Only the Move has been read in, \n  no configuration data etc");
  }
  seam::run(job_state().hooks.refresh_windows, "JobHooks::refresh_windows");
  return kJobOk;
}

int Read_move(Bytes file, int count, std::size_t first, float version) {
  // The records are decoded as a move-only file of the same layout would be.
  if (count <= 0) {
    log_error("The job you are reading in has no waypoints ??\n");
    // A count of 0 goes on rather than failing, but the 4-byte closing marker must still be there.
    count = 0;
  }
  std::int16_t code = 0;
  if (!read_i16le_at(file, kHeaderBytes, code)) return 3;
  const int axes = code & 0x3f;
  const int carts = version >= 5.1f ? kCarts : kCartsOld;
  // With 8 axes, 24 virtual axes give 394 + 1408 + 480 = 2282 bytes and 13 give 2062.
  const std::size_t rec = waypoint_record_bytes(axes, carts);
  // Testing first on its own keeps the subtraction from wrapping, and dividing avoids a product
  // that could overflow. With 5000 bytes, first 268 and rec 2282, 4732 / 2282 = 2, so a count of 3
  // is refused.
  if (first > file.size() || static_cast<std::size_t>(count) > (file.size() - first) / rec) return 3;
  JobImage im;
  im.axes = axes;
  im.carts = carts;
  im.fast_store = (code & kFastStoreBit) != 0;
  im.waypoints.resize(static_cast<std::size_t>(count));
  // Re-use the decoder on a view that starts with a synthetic move-only head.
  std::vector<std::uint8_t> head(kHeaderBytes + 12, '#');
  // After the header come code (2 bytes), marker (4), count (2) and marker (4), hence the 12 extra
  // bytes and offsets 0, 2, 6 and 8. The move-only bit says that no settings blocks follow. The
  // count has to fit its 16 bits.
  store_i16le(head.data() + kHeaderBytes, static_cast<std::int16_t>(code | kMoveOnlyBit));
  store_i32le(head.data() + kHeaderBytes + 2, Teststamp);
  store_i16le(head.data() + kHeaderBytes + 6, static_cast<std::int16_t>(count));
  store_i32le(head.data() + kHeaderBytes + 8, Teststamp);
  std::vector<std::uint8_t> view = head;
  // The extra 4 bytes are the marker that closes the run of waypoints. The earlier test covered
  // only the records, so the length is checked again.
  const std::size_t body = static_cast<std::size_t>(count) * rec + 4;
  if (file.size() - first < body) return 3;
  view.insert(view.end(), file.begin() + static_cast<std::ptrdiff_t>(first),
              file.begin() + static_cast<std::ptrdiff_t>(first + body));
  // Only the waypoint layout matters here, so versions from 5.1 up are labelled 5.41 and older
  // ones 5.0. Both texts are six characters, as the copy below expects.
  const char* hdr = version >= 5.1f ? "# 5.41" : "# 5.0 ";
  std::memcpy(view.data(), hdr, 6);
  view[6] = '\n';
  DecodeOptions opt;
  opt.move_only = true;
  const DecodeResult r = decode_job(view, opt, im);
  // Only Corrupt gives 2; other failed ends, Invalid included, give 3, and an apply_waypoints
  // error becomes 4 whatever its code.
  if (r.end == DecodeEnd::Corrupt) return 2;
  if (r.end != DecodeEnd::Ok) return 3;
  return apply_waypoints(im) == 0 ? 0 : 4;
}

int read_old_job() {
  storage::storage_inform_box("Cannot read in old job versions yet!");
  return kJobOk;
}

}  // namespace tavix::jobs
