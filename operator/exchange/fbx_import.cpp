/*
 * Reads a camera move out of an FBX scene in two steps that share one program-wide table and the
 * library's open scene. open_fbx_import_scene opens the file, lists its cameras and takes, and
 * leaves the scene open. import_fbx_move then samples the chosen camera and take at each frame,
 * writes the samples as text lines, and passes them to the CGI text importer with a header made up
 * to match. It must therefore run after a successful open. The settings are changed for the
 * importer and put back afterwards.
 */
#include "operator/exchange/fbx_import.h"

#include <fenv.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "common/blank.h"
#include "common/log.h"
#include "operator/exchange/scene_library.h"
#include "sceneexchange/quobel_records.h"

namespace tavix::exchange {

namespace {

constexpr int kNoRecordedTakes = -6;
// A take longer than this many frames is not a camera move the importer
// can hold (about 270 MB of data lines).
constexpr float kMaxTakeFrames = 2.0e6f;
// The slots listed by kind_columns index into a record of this size, so each of them must stay
// below 24.
constexpr std::size_t kRecordFloats = 24;

std::string fmt(const char* f, auto... args) {
  char buf[600];
  std::snprintf(buf, sizeof buf, f, args...);
  return buf;
}

// The floating-point control word in force (MXCSR on x86).
unsigned fp_control_word() {
  fenv_t env;
  if (fegetenv(&env) != 0) return 0;
#if defined(__x86_64__) || defined(__i386__)
  return env.__mxcsr;
#else
  return 0;
#endif
}

// Errors inside the library's arithmetic give special values, never traps.
void mask_fp_exceptions() { (void)fedisableexcept(FE_ALL_EXCEPT); }

// NaN and infinity are written as the same star as a blank, so the text holds only plain numbers.
// The largest float needs 48 characters with its sign and decimals, plus two for the separator,
// which fits the buffer.
void column(std::string& out, float v, bool last) {
  char buf[64];
  if (is_blank_value(v) || !std::isfinite(v)) {
    out += "       *  ";
    out += last ? " \n" : " ,";
    return;
  }
  std::snprintf(buf, sizeof buf, last ? "%10.7f\n" : "%10.7f ,", static_cast<double>(v));
  out += buf;
}

// The CGI data type and the Cartesian slot of each column, by camera kind.
struct KindColumns {
  int data_type;
  // The position in the list is the column number and the value is the slot in the library's
  // record, so this one list drives both the text written and the column map in the header.
  std::vector<int> slots;
};
KindColumns kind_columns(int kind) {
  switch (kind) {
    case 1: return {kCartsRaw, {0, 1, 2, 3, 4, 5, kRoll, kLens}};
    case 2: return {k3NodeRaw, {0, 1, 2, 3, 4, 5, 9, 10, 11, kLens}};
    // Kind 0 and unknown kinds are read as a camera with pan, tilt and roll.
    default: return {kEulerRaw, {0, 1, 2, kPan, kTilt, kRoll, kLens}};
  }
}

// A unique file in `folder` for the sampled take; removed when done.
class TempFile {
 public:
  explicit TempFile(const std::filesystem::path& folder) {
    std::string name = (folder / "FBX-XXXXXX.tmp").string();
    // The 4 is the length of the ".tmp" ending, which mkstemps must leave alone while it replaces
    // the six X characters.
    fd_ = mkstemps(name.data(), 4);
    // The path is kept only if the file was created, so the destructor removes nothing that this
    // object did not make.
    if (fd_ >= 0) path_ = name;
    error_ = errno;
  }
  ~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool open() const { return fd_ >= 0; }
  int error() const { return error_; }
  // Writes `text` whole, then reads the file back.
  bool write_and_read(const std::string& text, std::string& back) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd_, 0, SEEK_SET) != 0) return false;
    back.assign(text.size(), '\0');
    std::size_t got = 0;
    while (got < back.size()) {
      const ssize_t n = ::read(fd_, back.data() + got, back.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes that a short read left at the end.
    back.resize(got);
    return got == text.size();
  }

 private:
  int fd_ = -1;
  int error_ = 0;
  std::string path_;
};

void failed_move_data(CgiMoveSeam& move, int rc) {
  switch (rc) {
    case kNoRecordedTakes: move.error_box("FBX - Apparently there are not recorded takes in this scene?\n"); break;
    case quobel::kBadCamera: move.error_box("FBX - Bad Camera Selected\n"); break;
    case quobel::kNoScene: move.error_box("FBX Scene did not open correctly\n"); break;
    default:
      move.error_box(fmt("FBX - File read failed code %d\n Contact Zolt for assistance\n also try importing this file "
                         "into a\n CGI platform to see if it is working",
                         rc));
  }
}

}  // namespace

// Stops at the end of the array, so a name without a terminating zero is still read within bounds.
std::string FbxSceneTables::text(const Name& n) { return std::string(n.data(), strnlen(n.data(), n.size())); }

// Created on first use and then kept for the whole run, so the tables filled on opening are still
// there when the import looks up the chosen camera.
FbxSceneTables& fbx_scene_tables() {
  static FbxSceneTables t;
  return t;
}

bool open_fbx_import_scene(CGIdata& cgi, const SceneLibrary& lib, CgiMoveSeam& move) {
  move.inform_box("Opening FBX file.  This can take some \ntime depending on the size of the file");
  if (lib.pOpenFBXScene == nullptr) {
    move.error_box("Could not call the FBX code, pOpenFBXScene was NULL\n");
    return false;
  }
  FbxSceneTables& t = fbx_scene_tables();
  // Clears the previous scene's names first, so that a file that fails to open does not leave old
  // cameras on offer.
  t = FbxSceneTables{};
  // Shared by the failures from here on. The close call is made even when the open itself was
  // refused.
  const auto fail = [&] {
    if (lib.pCloseFBXScene != nullptr) (void)lib.pCloseFBXScene();
    return false;
  };
  mask_fp_exceptions();
  if (lib.pOpenFBXScene(cgi.path().c_str()) != 0) {
    log_error("The FBX file %s could not be read\n", cgi.path().c_str());
    move.error_box("FBX Scene did not open correctly\n");
    return fail();
  }
  int count = 0;
  if (int rc = lib.pCountFBXCameras != nullptr ? lib.pCountFBXCameras(&count) : quobel::kNoScene; rc != 0) {
    move.error_box(fmt("Count FBX Cameras failed, code %d\n", rc));
    return fail();
  }
  // The tables hold 20 entries: a scene with 25 cameras lists the first 20, and a negative count
  // becomes 0. This bound keeps the loop below inside the arrays.
  t.camera_count = std::clamp(count, 0, FbxSceneTables::kMaxEntries);
  cgi.set_i32(CGIdata::kFbxCameraCount, t.camera_count);
  for (int i = 0; i < t.camera_count; ++i) {
    auto& name = t.camera_names[static_cast<std::size_t>(i)];
    int& kind = t.camera_kinds[static_cast<std::size_t>(i)];
    if (lib.pGetFBXCamera != nullptr && lib.pGetFBXCamera(i, name.data(), &kind) == 0) {
      // Forces an end on a name that fills the whole entry, at the cost of its last character.
      name.back() = '\0';
      log_info("Camera %d is %s type %d\n", i, FbxSceneTables::text(name).c_str(), kind);
    }
  }
  log_info("There are %d cameras\n", t.camera_count);
  // Reset so that the number of cameras cannot pass for the number of takes if the library leaves
  // the count untouched.
  count = 0;
  if (int rc = lib.pCountFBXTakes != nullptr ? lib.pCountFBXTakes(&count) : quobel::kNoScene; rc != 0) {
    move.error_box(fmt("Count FBX Takes failed, code %d\n", rc));
    return fail();
  }
  if (count > FbxSceneTables::kMaxEntries)
    log_info("The FBX scene has %d takes; the first %d are listed\n", count, FbxSceneTables::kMaxEntries);
  t.take_count = std::clamp(count, 0, FbxSceneTables::kMaxEntries);
  cgi.set_i32(CGIdata::kFbxTakeCount, t.take_count);
  for (int i = 0; i < t.take_count; ++i) {
    auto& name = t.take_names[static_cast<std::size_t>(i)];
    if (lib.pGetFBXTake != nullptr && lib.pGetFBXTake(i, name.data()) == 0) {
      name.back() = '\0';
      log_info("Take %d is %s \n", i, FbxSceneTables::text(name).c_str());
    }
  }
  log_info("There are %d Takes\n", t.take_count);
  return true;
}

std::string fbx_frame_columns(const float* record, int kind) {
  std::string out;
  const std::vector<int>& slots = kind_columns(kind).slots;
  for (std::size_t i = 0; i < slots.size(); ++i) column(out, record[slots[i]], i + 1 == slots.size());
  return out;
}

int import_fbx_move(CGIdata& cgi, CgiMoveSeam& move, const SceneLibrary& lib, const std::filesystem::path& cgi_folder,
                    const std::vector<long>& frame_filter) {
  const FbxSceneTables& t = fbx_scene_tables();
  mask_fp_exceptions();
  log_info("Fp State starts as 0x%8x\n", fp_control_word());
  TempFile tmp(cgi_folder);
  if (!tmp.open()) {
    log_error("Cannot open input file '%s' - Aborting err %d\n", "FBX.tmp", tmp.error());
    move.error_box("Internal error importing FBX data - Contact Zolt");
    return 0;
  }
  const int camera = cgi.i32(CGIdata::kFbxCamera);
  const int take = cgi.i32(CGIdata::kFbxTake);
  // A camera number outside the table falls back to kind 0 instead of reading past the array.
  const int kind = camera >= 0 && camera < t.camera_count ? t.camera_kinds[static_cast<std::size_t>(camera)] : 0;
  const KindColumns columns = kind_columns(kind);
  // Every setting changed below is put back from this copy.
  const CGIdata saved = cgi;

  float start = 0.0f, end = 0.0f, rate = 0.0f;
  // Nothing in the settings has changed yet, so the failure returns up to this check need no
  // restore.
  int rc = lib.pGetFBXMoveData != nullptr ? lib.pGetFBXMoveData(take, camera, &start, &end, &rate) : quobel::kNoScene;
  // A take that leaves the rate untouched has no recorded animation: a move
  // at 0 frames per second is no move.
  if (rc == 0 && !(rate > 0.0f && std::isfinite(rate))) rc = kNoRecordedTakes;
  const float length = end - start;
  // The comparisons are written so that NaN fails them. An infinite end also fails, through the
  // length limit, which keeps the cast to int below in range.
  if (rc == 0 && !(std::isfinite(start) && length >= 0.0f && length <= kMaxTakeFrames)) rc = quobel::kNotImported;
  if (rc != 0) {
    log_error("Getting the FBX Move start, stop and direction failed code %d\n", rc);
    failed_move_data(move, rc);
    return 0;
  }
  // Both end frames are sampled: a take from 10 to 109 has length 99 and 100 points.
  const int points = static_cast<int>(length) + 1;
  log_info("This FilmBox move has %d frames code %d\n", static_cast<int>(length), rc);
  log_level(1, "Setting the move speed to %4.3f fps ", static_cast<double>(rate));

  // The settings a header would have given.
  CgiHeader h;
  h.data_type = columns.data_type;
  h.coords = 7;  // Motion Builder
  h.units = 0;
  h.units_factor = units_factor_of(0);
  h.lens_form = 2;  // focal length
  h.curve_kind = 4;
  h.head_mode = 0;
  h.time_kind = 0;  // a frame-number column
  h.has_target_column = 0;
  h.points = points;
  h.speed = rate;
  // Inverts the column list: the map is indexed by slot and gives the column, with -1 for slots
  // that have none. For kind 0, kPan maps to column 3 and kLens to column 6.
  h.cart_column_map.fill(-1);
  for (std::size_t c = 0; c < columns.slots.size(); ++c)
    h.cart_column_map[static_cast<std::size_t>(columns.slots[c])] = static_cast<std::int16_t>(c);
  // The importer receives both the header and the settings, so the two must agree. The times keep
  // the take's own numbering while the last frame counts from zero: a take from 10 to 109 has last
  // time 109 and last frame 99.
  cgi.set_i32(CGIdata::kDataType, h.data_type);
  cgi.set_i32(CGIdata::kUnits, 0);
  cgi.set_i32(CGIdata::kSetSpeed, 1);
  cgi.set_f32(CGIdata::kUnitsFactor, h.units_factor);
  cgi.set_i32(CGIdata::kCurveKind, h.curve_kind);
  cgi.set_i32(CGIdata::kCoords, h.coords);
  cgi.set_i32(CGIdata::kLensForm, h.lens_form);
  cgi.set_i32(CGIdata::kTimeKind, 0);
  cgi.set_i32(CGIdata::kHasTargetColumn, 0);
  cgi.set_i32(CGIdata::kHeadMode, 0);
  cgi.set_f32(CGIdata::kSpeed, rate);
  cgi.set_f32(CGIdata::kFirstTime, start);
  cgi.set_f32(CGIdata::kLastTime, end);
  cgi.set_i32(CGIdata::kPoints, points);
  cgi.set_f32(CGIdata::kLastFrame, length);

  std::string text;
  int written = 0;
  for (int i = 0; i < points; ++i) {
    // Computed from the index instead of by repeated addition, so rounding errors do not build up
    // over a long take.
    const float frame = start + static_cast<float>(i);
    // A fresh zeroed record for each frame keeps a value the library leaves unset from carrying
    // over from the frame before.
    std::array<float, kRecordFloats> record{};
    if (lib.pGetFBXFrameData == nullptr || lib.pGetFBXFrameData(frame, record.data()) != 0) continue;
    // The frame column holds whole numbers, so a take starting at 0.5 is sampled at 0.5 but
    // labelled 0.
    text += fmt("%5d ,", static_cast<int>(frame));
    text += fbx_frame_columns(record.data(), kind);
    ++written;
  }
  std::string back;
  const bool kept = tmp.write_and_read(text, back);
  // Masked again so that the text import below runs without traps, whatever the library calls did
  // to the floating-point state.
  mask_fp_exceptions();
  log_info("Fp State ends as 0x%8x\n", fp_control_word());
  // The samples are now held as text, so the scene is no longer needed, whether or not the file
  // step worked.
  if (lib.pCloseFBXScene != nullptr) (void)lib.pCloseFBXScene();
  int ok = 0;
  if (!kept) {
    log_error("Cannot write the FBX samples to the CGI folder %s\n", cgi_folder.string().c_str());
    move.error_box("Internal error importing FBX data - Contact Zolt");
  } else {
    // A frame the library could not evaluate has no line: the importer
    // then refuses the short take and the move stays as it was.
    if (written < points) log_error("FBX import: %d of %d frames could not be evaluated\n", points - written, points);
    // A channel the rig cannot follow (a lateral travel on a rig without
    // one) is named, with the most it loses, before the move is taken.
    ok = read_cgi_move(back, h, cgi, move, frame_filter, true);
  }
  // Runs after success and failure alike, and also discards any change the importer made to the
  // settings.
  cgi = saved;
  return ok;
}

}  // namespace tavix::exchange
