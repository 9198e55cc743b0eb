// Writes the first inputs of every fuzz target into <corpus>/<target>/,
// made with the system's own encoders and copied from the test fixtures.
// Usage: fuzz_seeds <corpus folder>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/board_packet.h"
#include "common/host_packet.h"
#include "common/le_bytes.h"
#include "fuzz/fbx_seed_cut.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/xml_rig.h"
#include "operator/jobs/job_codec.h"
#include "operator/storage/kine_table.h"
#include "operator/storage/dbf_files.h"
#include "operator/storage/dbf_header.h"
#include "operator/storage/dbf_hhb.h"
#include "operator/storage/dbf_slots.h"
#include "operator/storage/dbf_version.h"
#include "operator/storage/fresh_settings.h"
#include "operator/storage/record_convert.h"
#include "operator/storage/xml_settings.h"
#include "platform/ethercat/ethercat.h"
#include "platform/ethercat/sim_bus.h"
#include "platform/ethercat/sim_drives.h"
#include "platform/fbx/fbx_read.h"
#include "platform/fbx/fbx_scene_build.h"
#include "platform/fbx/fbx_write_text6.h"
#include "root/curves/curve_blocks.h"
#include "testing/hid_devices.h"

namespace fs = std::filesystem;
using namespace tavix;

namespace {

fs::path g_root;

void seed(const char* target, const std::string& name, std::string_view bytes) {
  const fs::path dir = g_root / target;
  fs::create_directories(dir);
  fuzz::write_bytes(dir / ("seed-" + name), bytes);
}
template <class Bytes>
void seed_bytes(const char* target, const std::string& name, const Bytes& b) {
  seed(target, name, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
std::string read_whole(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
std::string join_files(std::initializer_list<std::string_view> files) {
  std::string out;
  for (std::string_view f : files) {
    if (!out.empty() || f != *files.begin()) out += fuzz::kFileMark;
    out += f;
  }
  return out;
}

void main_ini_seeds() {
  seed("fuzz_main_ini", "includes",
       join_files({"*Hardware: Buffer\r\n*Boards: 4\r\n*include a.ini\r\n", "*SoftAxes: 9\n*Bogus: 1\n*include b.ini\n",
                   "*include a.ini\n*DefaultFps: 25.0\n"}));
  seed("fuzz_main_ini", "comments",
       "# rig A\n*Hardware: None ; none here\n*include a.ini\n*Stray: 4\n*SoftAxes: 8\n");
  seed("fuzz_main_ini", "cr", "# rig B\r*Boards: 4\r*SoftAxes: 9\r*ScreenWidth: 1920\r");
}


void text_config_seeds() {
  seed("fuzz_text_config", "axes",
       "# Axis Configuration  - Track\nTrack\n*Maximum Velocity: 12.5\n*Minimum Limit: -100\n*Maximum Limit: 45\n"
       "*name: Track\n\n# Axis Configuration  - Pan\npan\n*Maximum Limit: 1\n");
  seed("fuzz_text_config", "sections",
       "# misc\nMiscellaneous\n*HHB Factor: 75\n*Browse Axis: 1\nKinematics\n*Jib Length: 3.5\n*Column Lift Flag: 1\n"
       "Internal_Camera\n*Max Fps: 24\nExternal_Camera\n*Max Fps: 25\nTilt\n*Maximum Velocity: 9\n");
  seed("fuzz_text_config", "frameout", "# Frame Overlay Resource File\n\n*FrameOut: TRUE\n*Port: 3\n");
}

// The data bases as start-up writes them fresh, and their 4.0 forms.
void dbf_seeds() {
  const fs::path dir = fuzz::scratch_folder() / "fresh";
  fs::create_directories(dir);
  if (!storage::write_fresh_settings(dir).empty()) std::fprintf(stderr, "fuzz_seeds: fresh settings not written\n");
  Rigdata rig{};
  (void)storage::write_kine_dbf(dir, rig);
  struct File {
    const char* target;
    storage::DbfId id;
  };
  for (const File f : {File{"fuzz_dbf_config", storage::DbfId::Config}, File{"fuzz_dbf_slots", storage::DbfId::Axis},
                       File{"fuzz_dbf_slots", storage::DbfId::Carts}, File{"fuzz_dbf_lens", storage::DbfId::Lens},
                       File{"fuzz_dbf_hhb", storage::DbfId::Hhb}, File{"fuzz_dbf_small", storage::DbfId::Vtrs},
                       File{"fuzz_dbf_small", storage::DbfId::Serial}, File{"fuzz_dbf_small", storage::DbfId::Cgi},
                       File{"fuzz_dbf_small", storage::DbfId::Kine}}) {
    const std::string bytes = read_whole(storage::dbf_path(dir, f.id));
    if (!bytes.empty()) seed(f.target, storage::dbf_spec(f.id).file_name, bytes);
  }
  // A 4.0 config.dbf and a 4.0 lens.dbf of one lens, converted at start-up.
  std::vector<std::uint8_t> config = storage::make_dbf_header(storage::DbfId::Config, "4.0  ");
  config.resize(storage::kConfig40Size, 0);
  seed_bytes("fuzz_dbf_config", "config-4.0", config);
  std::vector<std::uint8_t> lens(2 * storage::kOldLensSize, 0);
  const auto h = storage::make_dbf_header(storage::DbfId::Lens, "4.0  ");
  std::copy(h.begin(), h.end(), lens.begin());
  store_i32le(&lens[storage::kOldLensSize], 1);
  std::memcpy(&lens[storage::kOldLensSize + 4], "Zoom", 5);
  seed_bytes("fuzz_dbf_lens", "lens-4.0", lens);
  // Hand-held box profiles of the older layout (no names).
  storage::HhbProfiles profiles;
  storage::init_hhb_user_names(profiles);
  auto hhb = storage::hhb_image(profiles);
  hhb.resize(storage::kHhbOlderFileSize);
  seed_bytes("fuzz_dbf_hhb", "older", hhb);
}

// Job files in both written formats, and the same bytes under the version
// texts of the older layouts the reader takes. The first byte is the
// program's axis count less one and the read mode.
void job_seeds() {
  using namespace tavix::jobs;
  for (const int axes : {1, 4, 8}) {
    JobImage im;
    im.axes = axes;
    im.hard_axes = axes;
    im.mimic_flags.assign(static_cast<std::size_t>(axes), 0);
    im.mimic3d_flags.assign(kCarts, 0);
    im.axis_records.resize(static_cast<std::size_t>(axes));
    for (int k = 0; k < 3; ++k) {
      JobWaypoint& w = im.waypoints.emplace_back();
      w.time = 10.0f * static_cast<float>(k);
      w.axes.resize(static_cast<std::size_t>(axes));
    }
    im.jobflags.flags[0] = 1;
    im.jobflags.flags[17] = 1;
    for (auto& path : im.bezier) path.resize(3);
    im.velocity_paths.push_back({VelocityPathPoint{{0.0f, 0.0f, 0.7f, 0.3f}}, VelocityPathPoint{{1.0f, 1.0f, 0.7f, 0.3f}}});
    im.dmx.channels.push_back(DmxChannel{1, 0, 0, 0, {DmxKey{0, 10, 1}, DmxKey{25, 200, 0}}});
    im.jobflags.flags[6] = 1;
    im.speed_path = {SpeedPathPoint{0.0f, 24.0f, 0.5f}, SpeedPathPoint{50.0f, 12.0f, 0.5f}};
    // A pan/tilt head: its record, and its old-format parameter list.
    im.has_kinematics = true;
    im.rig.set_i32(0, 4);
    im.rig.set_i32(6, 1);
    im.kine_v4 = tavix::storage::write_kine_params_v4(4, im.rig);
    for (const int format : {kFormat541, kFormat434}) {
      std::vector<std::uint8_t> file = encode_job(im, format, "Mon Dec 14 09:47:34 2026\n");
      file.insert(file.begin(), static_cast<std::uint8_t>(axes - 1));
      const std::string name = "a" + std::to_string(axes) + "-f" + std::to_string(format);
      seed_bytes("fuzz_job", name, file);
      // The same file read with tracking, focus, FDX and a camera on, by a
      // program with a pan/tilt head (model 4): its last byte (the final
      // marker's high byte, 0) set.
      std::vector<std::uint8_t> tracked = file;
      tracked.back() = 0x5F;
      seed_bytes("fuzz_job", name + "-tracked", tracked);
      if (format != kFormat541 || axes != 4) continue;
      std::vector<std::uint8_t> moves = file;
      moves[0] = static_cast<std::uint8_t>((axes - 1) | (1 << 5));
      seed_bytes("fuzz_job", name + "-move-only", moves);
      std::vector<std::uint8_t> lens = file;
      lens[0] = static_cast<std::uint8_t>((axes - 1) | 0x80);
      seed_bytes("fuzz_job", name + "-to-lens", lens);
      for (const char* v : {"4.5", "4.34", "5.0", "5.1", "5.2"}) {
        std::vector<std::uint8_t> older = file;
        char text[16];
        std::snprintf(text, sizeof text, "%8s", v);
        std::memcpy(&older[1 + 1], text, 8);
        seed_bytes("fuzz_job", name + "-as-" + v, older);
      }
    }
  }
}

// Requests as the operator program sends them, cut into mailbox pieces each
// led by its length less one: one input per command code, with a value of
// each kind, and a run of several requests.
std::string as_pieces(const std::vector<std::uint8_t>& frame, std::size_t piece) {
  std::string out;
  for (std::size_t at = 0; at < frame.size(); at += piece) {
    const std::size_t n = std::min(piece, frame.size() - at);
    out.push_back(static_cast<char>(n - 1));
    out.append(reinterpret_cast<const char*>(frame.data()) + at, n);
  }
  return out;
}
std::vector<std::uint8_t> request(std::uint8_t command, ParamKind kind, std::uint8_t arg, std::size_t block) {
  std::vector<std::uint8_t> frame(kHostMaxFrame);
  std::vector<std::uint8_t> value(kind == ParamKind::Block ? block : static_cast<std::size_t>(std::max(0, param_kind_size(kind))), 0);
  const std::size_t n = build_host_packet(HostPacket{command, static_cast<std::uint8_t>(static_cast<std::uint8_t>(kind) | arg)},
                                          value.data(), value.size(), frame.data(), frame.size());
  frame.resize(n);
  return frame;
}
void host_link_seeds() {
  std::string run;
  for (int code = 1; code <= 158; ++code) {
    const auto c = static_cast<std::uint8_t>(code);
    std::string one;
    for (const ParamKind k : {ParamKind::None, ParamKind::Int16, ParamKind::Int32, ParamKind::Bytes8}) {
      one += as_pieces(request(c, k, 1, 0), 128);
    }
    one += as_pieces(request(c, ParamKind::Block, 0, 200), 128);
    seed("fuzz_host_link", "cmd" + std::to_string(code), one);
  }
  for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{128}}) {
    seed("fuzz_host_link", "pieces" + std::to_string(piece), as_pieces(request(94, ParamKind::None, 0, 0), piece) +
                                                                  as_pieces(request(12, ParamKind::Int16, 0, 0), piece));
  }
}

// A reply frame: command, status, kind, value bytes and an optional line.
std::string reply_frame(std::uint8_t command, std::uint8_t status, std::uint8_t kind, const std::string& value,
                        const char* line) {
  std::string f(5, '\0');
  f[2] = static_cast<char>(command);
  f[3] = static_cast<char>(status);
  f[4] = static_cast<char>(kind);
  f += value;
  if (line != nullptr) f.append(line, std::strlen(line) + 1);
  const std::size_t m = f.size() - 2;
  f[0] = static_cast<char>(m & 0xFF);
  f[1] = static_cast<char>(m >> 8);
  return f;
}

// The controller's reply stream to the link target's requests: two value
// replies, then curve lists of one, two (more-blocks bit) and no pages.
void link_seeds() {
  std::string segs(3 * root::kCurveSegmentBytes, '\0');
  for (int i = 0; i < 3; ++i) {
    root::CurveSegment s{static_cast<float>(i), static_cast<float>(i + 1), {0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}};
    root::write_curve_segment(s, reinterpret_cast<std::uint8_t*>(segs.data()) + i * root::kCurveSegmentBytes);
  }
  const auto block = static_cast<std::uint8_t>(ParamKind::Block);
  const std::string stream = reply_frame(CMD_NOP, 0, 0, "", "O: flags") +
                             reply_frame(CMD_NOP, 0, static_cast<std::uint8_t>(ParamKind::Int32), std::string(4, '\1'), "W: warm") +
                             reply_frame(CMD_GET_PREROLL_CURVES, 0, block, segs, nullptr) +
                             reply_frame(CMD_GET_AXIS_MIMIC_CURVES, 0, block | 1, segs, nullptr) +
                             reply_frame(CMD_GET_AXIS_MIMIC_CURVES, 0, block, segs, nullptr) +
                             reply_frame(CMD_GET_SPARE_CURVES, 0, block, "", nullptr);
  for (const char piece : {'\x7f', '\x00', '\x0c'}) seed("fuzz_link", "stream" + std::to_string(int(piece)), piece + stream);
  // A late reply to the first request and a stray before the second.
  seed("fuzz_link", "late", '\x7f' + reply_frame(CMD_NOP + 1, 0, 0, "", nullptr) + stream);
}

// Reply frames with a value of each kind and a text line of each kind.
void reply_seeds() {
  int k = 0;
  for (const ParamKind kind : {ParamKind::None, ParamKind::Int16, ParamKind::Int32, ParamKind::Float, ParamKind::Bytes8,
                               ParamKind::Block}) {
    for (const char* line : {"", "O: flags", "X:C", "X:S", "W: axis 3 near its limit", "S: stopped", "plain text"}) {
      const std::size_t value = kind == ParamKind::Block ? 16 : static_cast<std::size_t>(param_kind_size(kind));
      std::vector<std::uint8_t> f(5 + value, 0);
      f[2] = 12;
      f[3] = 0;
      f[4] = static_cast<std::uint8_t>(kind);
      if (kind != ParamKind::Block) {
        f.insert(f.end(), line, line + std::strlen(line) + 1);
      }
      const std::size_t m = f.size() - 2;
      f[0] = static_cast<std::uint8_t>(m);
      f[1] = static_cast<std::uint8_t>(m >> 8);
      seed_bytes("fuzz_reply", "r" + std::to_string(k++), f);
    }
  }
}

void curve_seeds() {
  std::vector<std::uint8_t> a(4 * root::kCurveSegmentBytes);
  for (int i = 0; i < 4; ++i) {
    root::CurveSegment s{static_cast<float>(i), static_cast<float>(i + 1), {1.0f * i, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f}};
    root::write_curve_segment(s, a.data() + i * root::kCurveSegmentBytes);
  }
  seed_bytes("fuzz_curve_blocks", "one", a);
  std::string two(a.begin(), a.end());
  two += fuzz::kBlockMark;
  two += '\0';
  two.append(a.begin(), a.end());
  two += fuzz::kBlockMark;
  two += '\1';
  seed("fuzz_curve_blocks", "append", two);
}

void bezier_seeds() {
  auto f32 = [](std::string& s, float v) {
    const auto b = std::bit_cast<std::array<char, 4>>(v);
    s.append(b.data(), 4);
  };
  std::string profile(1, '\0');
  for (const float x : {0.0f, 0.5f, 1.0f}) {
    f32(profile, x);
    f32(profile, x);
    f32(profile, 0.785f);
    f32(profile, 0.3f);
  }
  seed("fuzz_bezier", "profile", profile);
  for (const char form : {'\1', '\2'}) {
    std::string path(1, form);
    for (int i = 0; i < 4; ++i) {
      for (int k = 0; k < 9; ++k) f32(path, static_cast<float>(i * 10 + k) * 0.1f);
    }
    seed("fuzz_bezier", std::string("path") + char('0' + form), path);
  }
}

void board_seeds() {
  std::string all;
  for (const BoardCommandInfo& c : kBoardCommands) {
    BoardPacket p;
    p.set_header(c.code, 3, 1, 0x1234);
    for (int i = 1; i < kBoardPacketWords; ++i) p.set_data(i, i * 1000 - 2500);
    const auto b = p.to_bytes();
    all.append(reinterpret_cast<const char*>(b.data()), b.size());
  }
  seed("fuzz_board_packet", "all", all);
}

// The scenes of the scene-exchange tests, cut down (a run's time goes with
// the number of records, and the fixtures repeat the same records many
// times over): the NTSC scene whole but for the tails of its property
// templates and the inner keys of its curves; of the free-camera scene the
// camera under a parent and that parent, without their curves. The aimed
// scene reaches nothing these two do not. The text seeds are the same scenes
// as the text writer writes them.
void fbx_seeds() {
  const fs::path dir = fs::path(TAVIX_SOURCE_DIR) / "sceneexchange" / "testdata";
  struct Source {
    const char* file;
    std::vector<std::string> models;
    bool curves;
  };
  for (const Source& source : {Source{"ntsc.fbx", {}, true}, Source{"free_m.fbx", {"Rig", "CamZXY"}, false}}) {
    fuzz::FbxCut cut;
    cut.keep_models = source.models;
    cut.keep_curves = source.curves;
    const std::string bytes = fuzz::cut_binary_fbx(read_whole(dir / source.file), cut);
    fbx::Document doc;
    fbx::Scene scene;
    if (bytes.empty() ||
        !fbx::read_binary(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), doc).ok() ||
        !fbx::build_scene(doc, scene).ok()) {
      std::fprintf(stderr, "fuzz_seeds: %s could not be cut into a seed\n", source.file);
      continue;
    }
    seed("fuzz_fbx_binary", source.file, bytes);
    seed("fuzz_fbx_text", source.file, fbx::fbx6_text(scene));
  }
  // Surface nets: a 7.x NURBS geometry on its model, 6.x NURBS and patch models.
  seed("fuzz_fbx_text", "surfaces7",
       "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 7400\n}\nObjects:  {\n"
       "\tGeometry: 7, \"Geometry::net\", \"NurbsSurface\" {\n\t\tNurbsSurfaceOrder: 3,2\n\t\tDimensions: 3,2\n"
       "\t\tStep: 4,1\n\t\tForm: \"Periodic\",\"Open\"\n\t\tPoints: *24 {\n\t\t\ta: 0,0,0,1,1,0,0,0.5,1,1,0,1,0,1,1,1,"
       "1,1,1,1,1,2,1,1\n\t\t}\n\t\tKnotVectorU: *8 {\n\t\t\ta: 0,1,2,3,4,5,6,7\n\t\t}\n\t\tKnotVectorV: *4 {\n"
       "\t\t\ta: 0,0,1,1\n\t\t}\n\t}\n\tModel: 8, \"Model::sheet\", \"NurbsSurface\" {\n\t}\n}\n"
       "Connections:  {\n\tC: \"OO\",7,8\n\tC: \"OO\",8,0\n}\n");
  seed("fuzz_fbx_text", "surfaces6",
       "; FBX 6.1.0 project file\nFBXHeaderExtension:  {\n\tFBXVersion: 6100\n}\nObjects:  {\n"
       "\tModel: \"Model::sheet\", \"Nurb\" {\n\t\tNurbOrder: 2,2\n\t\tDimensions: 2,2\n\t\tStep: 2,2\n"
       "\t\tForm: \"Open\",\"Closed\"\n\t\tPoints: 0,0,0,1,1,0,0,1,0,1,0,1,1,1,0,1\n\t\tKnotVectorU: 0,0,1,1\n"
       "\t\tKnotVectorV: 0,0,1,1\n\t}\n\tModel: \"Model::pad\", \"Patch\" {\n\t\tPatchType: \"Bezier\",\"BSpline\"\n"
       "\t\tDimensions: 4,4\n\t\tStep: 2,2\n\t\tClosed: 0,1\n\t\tPoints: 0,0,0,1,1,0,0,1,2,0,0,1,3,0,0,1,0,1,0,1,1,1,0,1,"
       "2,1,0,1,3,1,0,1,0,2,0,1,1,2,0,1,2,2,0,1,3,2,0,1,0,3,0,1,1,3,0,1,2,3,0,1,3,3,0,1\n\t}\n}\n"
       "Connections:  {\n\tConnect: \"OO\", \"Model::sheet\", \"Model::Scene\"\n"
       "\tConnect: \"OO\", \"Model::pad\", \"Model::Scene\"\n}\n");
}

// The board-network setting with a boot name, and names that try to leave
// the boot folder.
void board_net_seeds() {
  seed("fuzz_board_net", "whole", join_files({"board=127.0.0.1,send=25002,recv=25000,reset=24999,local=127.0.0.1",
                                              "btls/rtc.btl"}));
  seed("fuzz_board_net", "subset", join_files({"recv=31000", "axis.btl"}));
  seed("fuzz_board_net", "escape", join_files({"board=10.0.0.300", "../../etc/passwd"}));
  seed("fuzz_board_net", "absolute", join_files({"send=70000,", "/srv/boot/./a/../b.btl"}));
}

// The XML settings files as the program writes them, from the target's rig.
void xml_settings_seeds() {
  fuzz::install_xml_hooks();
  fuzz::reset_rig();
  const fs::path configs = fuzz::scratch_folder() / "configs";
  fs::create_directories(configs);
  const std::vector<storage::XmlParam> params = storage::xml_hooks().kine_params();
  storage::SpinRigLists lists;
  lists.spin_angles = {"0", "90"};
  lists.heights = {"1.5"};
  if (!storage::save_layout_xml() || !storage::save_axes_xml() || !storage::save_kinematics_xml() ||
      !storage::save_spinrig_xml(storage::SpinRigForm::Whole, (configs / "spin.xml").string(), params, lists)) {
    std::fprintf(stderr, "fuzz_seeds: the XML settings files were not written\n");
    return;
  }
  const std::string layout = read_whole(configs / "Layout.xml");
  const std::string axes = read_whole(configs / "Axes.Xml");
  const std::string kinematics = read_whole(configs / "Kinematics.Xml");
  const std::string spin = read_whole(configs / "spin.xml");
  seed("fuzz_xml_settings", "all", join_files({layout, axes, kinematics, spin}));
  seed("fuzz_xml_settings", "axes", join_files({"", axes}));
  seed("fuzz_xml_settings", "kinematics", join_files({"", "", kinematics}));
  storage::reset_xml_hooks();
}

// Take devices: first byte the stereo unit's command set and eye, then
// pieces cut at kBlockMark (odd first byte: a poll answer).
void take_devices_seeds() {
  const auto pieces = [](std::initializer_list<std::string_view> list) {
    std::string out;
    for (std::string_view p : list) {
      if (!out.empty()) out += fuzz::kBlockMark;
      out += p;
    }
    return out;
  };
  seed("fuzz_take_devices", "zezira", std::string(1, '\0') + pieces({"C", "C\r\n", "ready\r\nx", "\rCC"}));
  seed("fuzz_take_devices", "zezira-long", std::string(1, '\0') + pieces({std::string(39, 'z'), "zz", "\nCC"}));
  seed("fuzz_take_devices", "poll-first-set", std::string(1, '\2') + pieces({"\x01\x40", "\x01\x80", "\x01"}));
  seed("fuzz_take_devices", "poll-binary", std::string(1, '\1') + pieces({"\x01L", "\x01R", "\x01LR", "C"}));
}

// KUKA telegrams: steps of an operation byte, two length bytes (low first)
// and the telegram text.
void kuka_seeds() {
  const auto step = [](char op, std::string_view text) {
    std::string out(1, op);
    out += static_cast<char>(text.size() & 0xFF);
    out += static_cast<char>((text.size() >> 8) & 0xFF);
    out += text;
    return out;
  };
  const std::string telegram =
      "<Rob Type=\"KUKA\">\r\n<AIPos A1=\"1.0\" A2=\"-90.0\" A3=\"90.0\" A4=\"0.0\" A5=\"0.0\" A6=\"0.0\" />\r\n"
      "<AXISACT A1=\"10.5\" A2=\"-80.25\" A3=\"100.0\" A4=\"0.0\" A5=\"-45.0\" A6=\"3.0\" />\r\n"
      "<IPOC>4208228</IPOC>\r\n</Rob>";
  seed("fuzz_kuka_telegram", "telegram", step(0, telegram) + step(1, telegram) + step(2, "") + step(3, ""));
  seed("fuzz_kuka_telegram", "short", step(1, "<AXISACT A1=\"1\" A2=\"\"\"2\" />\n<IPOC>") + step(3, ""));
  seed("fuzz_kuka_telegram", "no-line-end", step(1, "AXISACT\"1\"2\"3\"4\"5\"6\"7\"8\"9\"10\"11\"12\"") + step(3, ""));
}

// The simulated EtherCAT bus: an output image, a scaling read, a diagnosis
// message read and a confirmation, each as a whole frame.
void ethercat_seeds() {
  std::array<std::uint8_t, 48> image{};
  for (std::size_t j = 0; j < 6; ++j) {
    image[8 * j + 2] = 0x0B;
    image[8 * j + 4] = static_cast<std::uint8_t>(j + 1);
  }
  const auto frame = [](ecat::FrameKind k, std::span<const std::uint8_t> b) {
    const std::vector<std::uint8_t> f = ecat::make_frame(k, b);
    return std::string(f.begin(), f.end());
  };
  seed("fuzz_ethercat_frames", "outputs", frame(ecat::FrameKind::Outputs, image));
  const auto packet = [&](ecat::FrameKind k, std::uint32_t cmd, std::uint32_t index, std::uint32_t sub) {
    ecat::Packet p;
    p.cmd = cmd;
    p.len = 12;
    p.data[0] = 0;
    p.data[1] = 1;  // station 256
    p.data[4] = static_cast<std::uint8_t>(index & 0xFF);
    p.data[5] = static_cast<std::uint8_t>(index >> 8);
    p.data[8] = static_cast<std::uint8_t>(sub);
    std::array<std::uint8_t, ecat::kPacketMax> b{};
    const std::size_t n = ecat::encode_packet(p, b);
    return frame(k, std::span<const std::uint8_t>(b.data(), n));
  };
  seed("fuzz_ethercat_frames", "scaling", packet(ecat::FrameKind::Request, ecat::kCmdSdoUpload, 0x708F, 2));
  seed("fuzz_ethercat_frames", "diag", packet(ecat::FrameKind::Request, ecat::kCmdSdoUpload, 0x10F3, 6));
  seed("fuzz_ethercat_frames", "confirmation", packet(ecat::FrameKind::Confirmation, ecat::kCmdSdoUpload | 1, 0x608F, 1));
}

}  // namespace

// Textures of the model preview: a colour-mapped image, run-length
// true-colour pixels and grey ones, each two by two.
void tga_seeds() {
  const std::vector<std::uint8_t> mapped = {0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0, 255, 0, 0, 0, 0, 255, 0, 1, 1, 0};
  const std::vector<std::uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 24, 0x20, 0x81, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9};
  const std::vector<std::uint8_t> grey = {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x10, 1, 2, 3, 4};
  seed_bytes("fuzz_tga", "mapped", mapped);
  seed_bytes("fuzz_tga", "rle", rle);
  seed_bytes("fuzz_tga", "grey", grey);
}

// Maya caches of the model preview: a description and, after a NUL, its one
// data file: 32-bit with float points (two samples with their times), and
// 64-bit with double points.
void maya_cache_seeds() {
  for (const bool wide : {false, true}) {
    const std::size_t align = wide ? 8 : 4;
    auto be = [](std::string& b, std::uint64_t v, int n) {
      for (int k = n - 1; k >= 0; --k) b.push_back(static_cast<char>(v >> (8 * k)));
    };
    auto head = [&](std::string& b, const char* tag, std::uint64_t size) {
      b.append(tag, 4);
      if (wide) b.append(4, '\0');
      be(b, size, wide ? 8 : 4);
    };
    auto chunk = [&](const char* tag, const std::string& data) {
      std::string b;
      head(b, tag, data.size());
      b += data;
      b.append((align - data.size() % align) % align, '\0');
      return b;
    };
    auto group = [&](const char* kind, const std::string& children) {
      std::string b;
      head(b, wide ? "FOR8" : "FOR4", children.size() + 4);
      b.append(kind, 4);
      b += children;
      b.append((align - b.size() % align) % align, '\0');
      return b;
    };
    auto int32 = [&](std::uint32_t v) {
      std::string b;
      be(b, v, 4);
      return b;
    };
    std::string data = group("CACH", chunk("VRSN", std::string("0.1", 4)) + chunk("STIM", int32(0)) + chunk("ETIM", int32(250)));
    for (const std::uint32_t t : {0u, 250u}) {
      std::string points;
      for (int k = 0; k < 6; ++k) {
        if (wide) {
          const double v = k + t / 250.0;
          std::uint64_t u;
          std::memcpy(&u, &v, 8);
          be(points, u, 8);
        } else {
          const float v = static_cast<float>(k + t / 250.0);
          std::uint32_t u;
          std::memcpy(&u, &v, 4);
          be(points, u, 4);
        }
      }
      data += group("MYCH", chunk("TIME", int32(t)) + chunk("CHNM", std::string("s", 2)) + chunk("SIZE", int32(2)) +
                                chunk(wide ? "DVCA" : "FVCA", points));
    }
    const std::string xml = std::string("<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n<cacheType Type=\"OneFile\" Format=\"") +
                            (wide ? "mcx" : "mcc") +
                            "\"/>\n<time Range=\"0-250\"/>\n<cacheTimePerFrame TimePerFrame=\"250\"/>\n<Channels>\n"
                            "<channel0 ChannelName=\"s\" SamplingRate=\"250\" StartTime=\"0\" EndTime=\"250\"/>\n</Channels>\n"
                            "</Autodesk_Cache_File>\n";
    seed("fuzz_maya_cache", wide ? "mcx" : "mcc", xml + std::string(1, '\0') + data);
  }
}

// .3ds parts: a file assimp wrote from OBJ text (two meshes, float
// colours, a keyframer section), as the rig view's reader test keeps it.
void model_3ds_seeds() {
  std::ifstream in(fs::path(TAVIX_SOURCE_DIR) / "operator" / "rigview" / "testdata" / "assimp_part.3ds",
                   std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) std::fprintf(stderr, "fuzz_seeds: assimp_part.3ds not read\n");
  else seed("fuzz_model_3ds", "assimp-part", bytes);
}

// HID controllers: each test descriptor, its length first, then two of its
// reports back to back and a third cut short.
void hid_seeds() {
  const std::vector<std::pair<const char*, testing::Bytes>> devices{
      {"gamepad", testing::gamepad_descriptor()},
      {"signed-stick", testing::signed_stick_descriptor()},
      {"six-axis", testing::six_axis_descriptor()},
      {"jog-shuttle", testing::jog_shuttle_descriptor()},
  };
  const std::vector<testing::Bytes> reports{
      {128, 128, 0x05, 0x80, 255, 0, 0, 0, 7},
      {1, 0x81, 0x7F, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0x08, 0, 1, 5},
      {1, 0x5E, 0x01, 0xA2, 0xFE, 0, 0, 2, 1, 0, 2, 0, 3, 0, 3, 0x03, 2},
      {1, 0xFE, 200, 0x81, 1, 2, 0, 0xFF, 1},
  };
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const testing::Bytes& d = devices[i].second;
    std::string bytes{static_cast<char>(d.size() & 0xFF), static_cast<char>(d.size() >> 8)};
    bytes.append(d.begin(), d.end());
    bytes.append(reports[i].begin(), reports[i].end());
    seed("fuzz_hid", devices[i].first, bytes);
  }
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
    return 2;
  }
  g_root = argv[1];
  fuzz::quiet_logs();
  main_ini_seeds();
  text_config_seeds();
  dbf_seeds();
  job_seeds();
  host_link_seeds();
  reply_seeds();
  link_seeds();
  curve_seeds();
  bezier_seeds();
  board_seeds();
  fbx_seeds();
  board_net_seeds();
  xml_settings_seeds();
  take_devices_seeds();
  kuka_seeds();
  ethercat_seeds();
  tga_seeds();
  maya_cache_seeds();
  model_3ds_seeds();
  hid_seeds();
  return 0;
}
