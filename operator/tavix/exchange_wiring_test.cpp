// The move exchange over the real host move engine: a stored job's
// auto-export writes its .xyz beside it, and importing that file gives the
// engine's waypoints back.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "common/blank.h"
#include "common/log.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/link/engine_setup.h"
#include "operator/moveengine/cursors.h"
#include "operator/moveengine/job_flags.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_lists.h"
#include "operator/jobs/undo_snapshots.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/moveengine/waypoint_fields.h"
#include "operator/moveengine/cart2axes_kinematics.h"
#include "operator/moveengine/precalc.h"
#include "operator/moveengine/speed_profiles.h"
#include "operator/moveengine/axis_positions.h"
#include "root/curves/kinematics.h"
#include "root/curves/kinematics_models.h"
#include "operator/setup/jobtype/jobtype_moves.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/lens_loader.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/exchange_wiring.h"
#include "testing/temp_dir.h"

namespace tavix::app {
namespace {

using exchange::EngineMove;

constexpr int kAxes = 4;

struct QuietLog final : LogSink {
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

struct ExchangeWiring : ::testing::Test {
  void SetUp() override {
    previous = set_log_sink(&log);
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    auto& recs = shell::axis_tables().records;
    saved_records = recs;
    recs.assign(kAxes, Axisdata{});
    const char* names[kAxes] = {"Track", "Lift", "Pan", "Tilt"};
    for (int a = 0; a < kAxes; ++a) std::strncpy(recs[static_cast<std::size_t>(a)].name.data(), names[a], 15);
    saved_cgi = storage::settings_state().cgi;
    storage::settings_state().cgi = CGIdata{};
    saved_hooks = jobs::job_state().hooks;
    saved_job = jobs::job_state().job;
    install_exchange();
  }
  void TearDown() override {
    jobs::job_state().hooks = saved_hooks;
    jobs::job_state().job = saved_job;
    storage::settings_state().cgi = saved_cgi;
    shell::axis_tables().records = saved_records;
    engine::reset_move_state();
    set_log_sink(previous);
  }
  // Five waypoints one frame apart; the camera walks along X.
  static void make_move() {
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(engine::addwayp(), 0);
      float t = static_cast<float>(i);
      ASSERT_EQ(engine::setwaytime(0, &t), 0);
      const float v[6] = {0.5f * t, 1.0f, 1.5f, 4.0f + 0.5f * t, 1.0f, 1.5f};
      for (int s = 0; s < 6; ++s) ASSERT_EQ(engine::setwaycart(static_cast<std::int16_t>(s), &v[s]), 0);
      for (int a = 0; a < kAxes; ++a) {
        const float p = t * static_cast<float>(a + 1);
        ASSERT_EQ(engine::axis_get(static_cast<std::int16_t>(a)), 0);
        ASSERT_EQ(engine::setposition(&p), 0);
      }
    }
  }
  static float position(int n, int axis) {
    float v = -1234;
    if (engine::wayp_get(static_cast<std::int16_t>(n)) != 0 || engine::axis_get(static_cast<std::int16_t>(axis)) != 0) return v;
    (void)engine::getposition(&v);
    return v;
  }
  static float cart(int n, int slot) {
    float v = -1234;
    if (engine::wayp_get(static_cast<std::int16_t>(n)) != 0) return v;
    (void)engine::getwaycart(static_cast<std::int16_t>(slot), &v);
    return v;
  }

  QuietLog log;
  LogSink* previous = nullptr;
  engine::TestHost host{kAxes};
  std::vector<Axisdata> saved_records;
  CGIdata saved_cgi;
  jobs::JobHooks saved_hooks;
  jobs::JobRecord saved_job;
  testing::TempDir dir;
};

TEST_F(ExchangeWiring, AutoExportWritesBesideTheJobAndImportsBack) {
  make_move();
  CGIdata& cgi = storage::settings_state().cgi;
  // Axis positions: Cartesian samples need the rig's kinematics, not in this build.
  cgi.set_i32(CGIdata::kExportType, 3);
  cgi.set_i32(CGIdata::kWaypointsOnly, 1);
  ASSERT_TRUE(jobs::job_state().hooks.cgi_export);
  const std::string base = (dir.path() / "shot").string();
  ASSERT_EQ(jobs::job_state().hooks.cgi_export(base), 0) << log.text;
  const std::string text = testing::read_file(dir.file("shot.xyz"));
  ASSERT_EQ(text.rfind("# Tavix Export file from Tavix  5.41 ", 0), 0u) << text;
  ASSERT_NE(text.find("DATA_TYPE AXES_RAW  LENS0mm \n"), std::string::npos) << text;
  EXPECT_NE(text.find("Frame    Track       Lift        Pan       Tilt   \n"), std::string::npos) << text;
  EXPECT_NE(text.find("POINTS 5 "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\x1A');

  // Imported into an emptied move, the file gives the same waypoints.
  engine::reset_move_state(kAxes);
  engine::set_engine_host(&host);
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  ASSERT_EQ(import_cgi_file(), 1) << log.text;
  ASSERT_EQ(engine::move_state().nwayp, 5);
  for (int n = 0; n < 5; ++n) {
    for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(position(n, a), static_cast<float>(n * (a + 1)), 1e-5f) << n << " " << a;
  }
}

// The axis-position files (CGI and Kuper), exported from the move in the
// engine at frame boundaries and imported back into it, give the same
// waypoints. (Cartesian samples of the engine need a rig's kinematics.)
TEST_F(ExchangeWiring, AxisFilesExportedFromTheEngineImportBackToTheSameWaypoints) {
  CGIdata& cgi = storage::settings_state().cgi;
  for (int type : {3, 5}) {
    SCOPED_TRACE(::testing::Message() << "type " << type);
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    make_move();
    cgi = CGIdata{};
    cgi.set_path((dir.path() / "engine.xyz").string());
    cgi.set_i32(CGIdata::kExportType, type);
    ASSERT_EQ(export_cgi_file(false), 0) << log.text;
    const std::string text = testing::read_file(dir.file("engine.xyz"));
    EXPECT_EQ(text.back(), '\x1A');

    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    ASSERT_EQ(import_cgi_file(), 1) << log.text << text;
    ASSERT_EQ(engine::move_state().nwayp, 5) << text;
    for (int n = 0; n < 5; ++n) {
      for (int a = 0; a < kAxes; ++a) EXPECT_NEAR(position(n, a), static_cast<float>(n * (a + 1)), 1e-5f) << n << "\n" << text;
    }
  }
}

// A BEZIERS curve file exported from the engine's bezier paths and imported
// back into the engine gives the same waypoint times and control points.
TEST_F(ExchangeWiring, ABeziersFileExportedFromTheEngineImportsBackToTheSameControlPoints) {
  // A controller that takes the job flags the import sends it.
  struct FlagHost final : engine::JobHost {
    std::uint16_t ctl_set_flag(int, std::int16_t) override { return 0; }
  } flag_host;
  engine::JobHost* const previous_host = engine::set_job_host(&flag_host);
  struct PutBack {
    engine::JobHost* host;
    ~PutBack() { engine::set_job_host(host); }
  } put_back{previous_host};
  // A rig whose roll axis is axis 3: the file carries its roll block.
  setup::MoveConversionEnv& env = setup::move_conversion_env();
  const auto saved_rig = env.rig_active;
  env.rig_active = [] {
    setup::RigInForce r;
    r.roll_axis = 3;
    return r;
  };
  struct PutRigBack {
    setup::MoveConversionEnv& env;
    std::function<setup::RigInForce()> rig;
    ~PutRigBack() { env.rig_active = rig; }
  } put_rig_back{env, saved_rig};
  make_move();
  engine::MoveState& m = engine::move_state();
  m.jobflags[17] = 1;  // bezier curves, cubic speed profiling
  m.jobflags[22] = 1;
  EngineMove move;
  for (int path = 0; path < 3; ++path) {
    for (int k = 0; k < 5; ++k) ASSERT_EQ(move.add_bezier_point(path), 0) << path << " " << k;
  }
  const auto control = [](int path, int k, int which) {
    const float f = static_cast<float>(k);
    return std::array<float, 3>{0.5f * f + 0.1f * static_cast<float>(which - 1) + 4.0f * static_cast<float>(path),
                                1.0f + 0.05f * static_cast<float>(which), 1.5f - 0.25f * f};
  };
  for (int path = 0; path < 2; ++path) {
    for (int k = 0; k < 5; ++k) {
      for (int which = 0; which < 3; ++which) ASSERT_EQ(move.set_bezier_control(path, k, which, control(path, k, which)), 0);
    }
  }
  CGIdata& cgi = storage::settings_state().cgi;
  cgi.set_path((dir.path() / "curve.xyz").string());
  cgi.set_i32(CGIdata::kExportType, 7);
  cgi.set_i32(CGIdata::kUnits, 2);
  ASSERT_EQ(export_cgi_file(false), 0) << log.text;
  const std::string text = testing::read_file(dir.file("curve.xyz"));
  ASSERT_NE(text.find(" BEZIERS "), std::string::npos) << text;
  ASSERT_NE(text.find("\nCUBIC_MOTION Roll \n"), std::string::npos) << text;

  engine::reset_move_state(kAxes);
  engine::set_engine_host(&host);
  ASSERT_EQ(import_cgi_file(), 1) << log.text << text;
  ASSERT_EQ(engine::move_state().nwayp, 5) << text;
  EngineMove back;
  EXPECT_EQ(back.bezier_point_count(), 5);
  for (int k = 0; k < 5; ++k) {
    float frame = -1;
    ASSERT_EQ(back.waypoint_frame(k, frame), 0);
    EXPECT_FLOAT_EQ(frame, static_cast<float>(k));
    for (int path = 0; path < 2; ++path) {
      for (int which = 0; which < 3; ++which) {
        std::array<float, 3> v{};
        ASSERT_EQ(back.bezier_control(path, k, which, v), 0);
        const std::array<float, 3> want = control(path, k, which);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(v[i], want[i], 1e-4) << path << " " << k << " " << which;
      }
    }
  }
}

// An imported roll goes to the waypoint's horizon on rigs that keep it
// (arm and overhead rigs out of head-level mode, the robot, a large crane
// whose head is mounted at an angle), else to the rig's roll axis; a rig
// without one drops it. The rig is read from its kinematics record as the
// program reads the one in force.
TEST_F(ExchangeWiring, AnImportedRollGoesWhereTheRigKeepsIt) {
  setup::MoveConversionEnv& env = setup::move_conversion_env();
  const auto saved_rig = env.rig_active;
  struct Case {
    int rig_type, roll_axis, head_mode;
    float head_angle;  // degrees, the kinematics record's "Head Angle"
    bool horizon;
    float axis3;  // axis 3's position afterwards
  };
  const Case cases[] = {{1, 3, 0, 0.0f, true, 4.0f},    {6, 3, 0, 0.0f, true, 4.0f},   {8, 3, 0, 0.0f, true, 4.0f},
                        {11, 3, 1, 0.0f, true, 4.0f},   {1, 3, 1, 0.0f, false, 12.0f}, {4, 3, 0, 0.0f, false, 12.0f},
                        {4, -1, 0, 0.0f, false, 4.0f},  {8, 3, 1, 0.0f, false, 12.0f}, {8, 3, 1, 15.0f, true, 4.0f},
                        {1, 3, 1, 15.0f, false, 12.0f}};
  // The controller answers the head mode (job flag 9).
  struct HeadModeHost final : engine::JobHost {
    std::uint16_t ctl_get_flag(int n, std::int16_t* out) override {
      *out = n == 9 ? head_mode : 0;
      return 0;
    }
    std::int16_t head_mode = 0;
  } head_host;
  engine::JobHost* const previous_host = engine::set_job_host(&head_host);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "rig type " << c.rig_type << " roll axis " << c.roll_axis << " head mode "
                                      << c.head_mode << " head angle " << c.head_angle);
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host);
    make_move();
    Rigdata record;
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisNorthSouth; ++w) record.set_i32(w, -1);
    record.set_i32(rig::kModel, c.rig_type);
    record.set_i32(rig::kAxisRoll, c.roll_axis);
    record.set_f32(rig::kHeadAngle, c.head_angle);
    env.rig_active = [record] { return setup::rig_in_force(record); };
    head_host.head_mode = static_cast<std::int16_t>(c.head_mode);
    ASSERT_EQ(engine::wayp_get(1), 0);
    EngineMove move;
    ASSERT_EQ(move.set_roll(12.0f), 0);
    float horizon = 0;
    ASSERT_EQ(move.waypoint_roll(1, horizon), 0);
    EXPECT_EQ(!is_blank_value(horizon) && std::fabs(horizon - 12.0f) < 1e-4f, c.horizon) << horizon;
    EXPECT_FLOAT_EQ(position(1, 3), c.axis3);
  }
  env.rig_active = saved_rig;
  engine::set_job_host(previous_host);
}

TEST_F(ExchangeWiring, TheExportNamesTheCurrentLens) {
  make_move();
  shell::LensTable& lenses = shell::lens_table();
  const shell::LensTable saved = lenses;
  lenses.current = 2;
  lenses.current_record.lens.focal_length = 35.0f;
  std::strncpy(lenses.current_record.lens.lens_name.data(), "Wide prime", lenses.current_record.lens.lens_name.size() - 1);
  CGIdata& cgi = storage::settings_state().cgi;
  cgi.set_path((dir.path() / "lens.xyz").string());
  cgi.set_i32(CGIdata::kExportType, 3);
  cgi.set_i32(CGIdata::kWriteLensName, 1);
  const int written = export_cgi_file(false);
  lenses = saved;
  ASSERT_EQ(written, 0) << log.text;
  const std::string text = testing::read_file(dir.file("lens.xyz"));
  EXPECT_NE(text.find("\n# Lens is a 35.0mm called Wide prime\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" LENS35mm "), std::string::npos) << text;
}

// Bad files are refused with their message and leave the move in the
// engine, its job flags and its speeds as they were.
TEST_F(ExchangeWiring, AFailedImportPutsTheMoveBack) {
  make_move();
  engine::MoveState& m = engine::move_state();
  m.jobflags[10] = 1;
  m.jobflags[22] = 2;
  m.camspeed = {24.0f, 30.0f};
  const auto flags = m.jobflags;
  const auto speeds = m.camspeed;
  const std::string incomplete = "File Read Error, file is incomplete or corrupted\n we expected";
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"", "Input file has invalid header "},
      {std::string("\x7f\x45\x4c\x46\x02\x01\x00\xff\xfe\x80", 10), "This file appears to be an unrecognised format"},
      {"DATA_TYPE CARTS_RAW\nPOINTS 3\nFrame XV\n0 1\n1 nan\n2 3\n", incomplete},
      {"DATA_TYPE CARTS_RAW\nPOINTS 3\nFrame XV\n0 1\n1 1e39\n2 3\n", incomplete},
      {"DATA_TYPE CARTS_RAW\nPOINTS 2\nFrame XV\n0 1\n" + std::string(10u << 20, '7') + "\n", incomplete},
      {"DATA_TYPE CARTS_RAW\nPOINTS 2147483647\nFrame XV\n0 1\n1 2\n", incomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 50));
    testing::write_file(dir.file("bad.xyz"), c.text);
    storage::settings_state().cgi.set_path((dir.path() / "bad.xyz").string());
    log.text.clear();
    EXPECT_EQ(import_cgi_file(), 0);
    EXPECT_NE(log.text.find(c.message), std::string::npos) << log.text;
    EXPECT_EQ(m.nwayp, 5);
    EXPECT_FLOAT_EQ(cart(4, 0), 2.0f);
    EXPECT_FLOAT_EQ(position(4, 3), 16.0f);
    EXPECT_EQ(m.jobflags, flags);
    EXPECT_EQ(m.camspeed, speeds);
  }
}

// An import is one undo step: Undo gives back the move it replaced. A
// refused import adds none.
TEST_F(ExchangeWiring, AnImportIsOneUndoStepAndARefusedOneLeavesTheHistory) {
  make_move();
  jobs::reset_undo_state();
  CGIdata& cgi = storage::settings_state().cgi;
  cgi.set_path((dir.path() / "undo.xyz").string());
  cgi.set_i32(CGIdata::kExportType, 3);
  ASSERT_EQ(export_cgi_file(false), 0) << log.text;
  // The move changes after the export: the import puts the file's back.
  const float edited = 99.0f;
  ASSERT_EQ(engine::wayp_get(4), 0);
  ASSERT_EQ(engine::axis_get(3), 0);
  ASSERT_EQ(engine::setposition(&edited), 0);
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  ASSERT_EQ(import_cgi_file(), 1) << log.text;
  EXPECT_NEAR(position(4, 3), 16.0f, 1e-5f);
  EXPECT_EQ(jobs::undo_names(), std::vector<std::string>{"Read Job"});

  testing::write_file(dir.file("back.xyz"), "DATA_TYPE CARTS_RAW\nPOINTS 3\nFrame XV\n0 1\n2 1\n1 1\n");
  cgi.set_path((dir.path() / "back.xyz").string());
  EXPECT_EQ(import_cgi_file(), 0);
  EXPECT_EQ(jobs::undo_names(), std::vector<std::string>{"Read Job"}) << "a refused import is no step";

  ASSERT_TRUE(jobs::undo_last());
  EXPECT_NEAR(position(4, 3), edited, 1e-5f) << "Undo goes back to the move before the import";
  jobs::reset_undo_state();
}

// "Set Speed": the file's rate becomes the job's move and camera speed (the
// ones a run prepares with), and the editor is shown the new move; a file
// refused puts the speeds back and leaves the editor alone.
TEST_F(ExchangeWiring, AnImportThatSetsTheSpeedGivesItToTheJobAndShowsTheMove) {
  namespace f = jobs::jobf;
  jobs::JobRecord& job = jobs::job_state().job;
  int shown = 0;
  jobs::job_state().hooks.refresh_windows = [&] { ++shown; };
  const auto file = [&](const char* name, const char* points, const char* speed, const char* lines) {
    testing::write_file(dir.file(name), std::string("DATA_TYPE AXES_RAW\nPOINTS ") + points + " SPEED " + speed +
                                            "\nFrame Track Lift Pan Tilt\n" + lines);
    storage::settings_state().cgi.set_path((dir.path() / name).string());
  };
  CGIdata& cgi = storage::settings_state().cgi;
  cgi.set_i32(CGIdata::kSetSpeed, 1);
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  job.set_f32(f::kMoveSpeed, 25.0f);
  job.set_f32(f::kCameraSpeed, 25.0f);

  file("good.xyz", "3", "24.00", "0 0 0 0 0\n1 1 1 1 1\n2 2 2 2 2\n");
  ASSERT_EQ(import_cgi_file(), 1) << log.text;
  EXPECT_EQ(engine::move_state().nwayp, 3);
  EXPECT_FLOAT_EQ(job.f32(f::kMoveSpeed), 24.0f);
  EXPECT_FLOAT_EQ(job.f32(f::kCameraSpeed), 24.0f);
  EXPECT_FLOAT_EQ(engine::move_state().camspeed[0], 24.0f);
  EXPECT_EQ(shown, 1);

  // One line as a mimic move has no length: refused after the speed was set.
  file("one.xyz", "1", "30.00", "0 2 2 2 2\n");
  cgi.set_i32(CGIdata::kImportAsMimic, 1);
  EXPECT_EQ(import_cgi_file(), 0);
  EXPECT_NE(log.text.find("Setting the move   speed to 30.000 fps"), std::string::npos) << log.text;
  EXPECT_EQ(engine::move_state().nwayp, 3);
  EXPECT_FLOAT_EQ(job.f32(f::kMoveSpeed), 24.0f);
  EXPECT_FLOAT_EQ(job.f32(f::kCameraSpeed), 24.0f);
  EXPECT_FLOAT_EQ(engine::move_state().camspeed[0], 24.0f);
  EXPECT_EQ(shown, 1);
}

// Without FBX support (no scene-exchange library) a ".fbx" file is read as
// a text import file, whose header it is not: refused, the move kept.
TEST_F(ExchangeWiring, WithoutFbxSupportAnFbxSceneIsRefusedAsATextFile) {
  make_move();
  bool& fbx = storage::main_settings().FilmBox;
  const bool was = fbx;
  fbx = false;
  const auto scene = dir.path() / "free_m.FBX";
  std::filesystem::copy_file(std::filesystem::path(TAVIX_SOURCE_DIR) / "sceneexchange/testdata/free_m.fbx", scene);
  storage::settings_state().cgi.set_path(scene.string());
  EXPECT_EQ(import_cgi_file(), 0);
  fbx = was;
  // The reader's own words (a data type word it does not know), then the header refused.
  const std::size_t curve = log.text.find("Invalid Curve form - check input file ");
  EXPECT_NE(curve, std::string::npos) << log.text;
  EXPECT_NE(log.text.find("Input file has invalid header ", curve), std::string::npos) << log.text;
  EXPECT_EQ(engine::move_state().nwayp, 5);
}

TEST_F(ExchangeWiring, TheTestFitsTheFileToTheRigsLimitsAndLeavesTheMove) {
  make_move();
  auto& carts = link::cart_table();
  const auto saved = carts;
  for (auto& c : carts) c = Cartdata{};
  carts[0].min_limit = -2.5f;  // camera X: 5 m of travel
  carts[0].max_limit = 2.5f;
  carts[1].min_limit = carts[2].min_limit = -50.0f;
  carts[1].max_limit = carts[2].max_limit = 50.0f;
  std::string text = "DATA_TYPE CARTS_RAW\nPOINTS 11 SPEED 25\nFrame XV YV ZV XT YT ZT\n";
  for (int i = 0; i <= 10; ++i) text += std::to_string(i) + " " + std::to_string(10 + i) + " 0 1 0 0 0\n";
  testing::write_file(dir.file("wide.xyz"), text);
  storage::settings_state().cgi.set_path((dir.path() / "wide.xyz").string());
  const exchange::CgiTestResult r = test_cgi_file();
  carts = saved;
  EXPECT_FLOAT_EQ(r.scale, 0.5f);
  EXPECT_NE(log.text.find("Move should be scaled down by at least 50 percent \n"), std::string::npos) << log.text;
  EXPECT_EQ(storage::settings_state().cgi.f32(CGIdata::kImportEnd), 10.0f);
  EXPECT_EQ(engine::move_state().nwayp, 5);
  EXPECT_FLOAT_EQ(cart(4, 0), 2.0f);
}

// A tracking move on an orthogonal rig (track, lift, side, pan, tilt; every
// axis a target-tracking axis): exported from the engine frame by frame in
// a Cartesian type and imported back through the engine's reverse
// kinematics, every frame's waypoint has the axis positions the original
// move runs through at that frame.
class CartesianRoundTrip : public ::testing::Test {
 protected:
  static constexpr int kRigAxes = 5;
  static constexpr int kFrames = 40;

  void SetUp() override {
    previous = set_log_sink(&log);
    root::reset_kinematic_models();
    root::install_kinematic_models();
    engine::forget_kinematic_memory();
    for (auto& a : host.axes) a.type = 4;  // target tracking
    for (std::size_t w = rig::kAxisTrack; w <= rig::kAxisNorthSouth; ++w) host.rig.set_i32(w, -1);
    host.rig.set_i32(rig::kModel, 3);
    host.rig.set_i32(rig::kAxisTrack, 0);
    host.rig.set_i32(rig::kAxisLift, 1);
    host.rig.set_i32(rig::kAxisLateral, 2);
    host.rig.set_i32(rig::kAxisPan, 3);
    host.rig.set_i32(rig::kAxisTilt, 4);
    auto& recs = shell::axis_tables().records;
    saved_records = recs;
    recs.assign(kRigAxes, Axisdata{});
    const char* names[kRigAxes] = {"Track", "Lift", "Side", "Pan", "Tilt"};
    for (int a = 0; a < kRigAxes; ++a) {
      std::strncpy(recs[static_cast<std::size_t>(a)].name.data(), names[a], 15);
      recs[static_cast<std::size_t>(a)].type = 4;
    }
    saved_cgi = storage::settings_state().cgi;
    saved_hooks = jobs::job_state().hooks;
    saved_job = jobs::job_state().job;
    // Every axis of the rig is a soft axis, whatever an earlier test set.
    saved_main = storage::main_settings();
    saved_misc = storage::misc_settings();
    storage::main_settings() = storage::MainSettings{};
    storage::main_settings().SoftAxes = kRigAxes;
    previous_job_host = engine::set_job_host(&flag_host);
    install_exchange();
  }
  void TearDown() override {
    storage::misc_settings() = saved_misc;
    storage::main_settings() = saved_main;
    engine::set_job_host(previous_job_host);
    jobs::job_state().hooks = saved_hooks;
    jobs::job_state().job = saved_job;
    storage::settings_state().cgi = saved_cgi;
    shell::axis_tables().records = saved_records;
    engine::reset_move_state();
    engine::reset_job_state();
    root::reset_kinematic_models();
    engine::forget_kinematic_memory();
    set_log_sink(previous);
  }
  void fresh_engine() {
    flag_host.flags = {};
    // The job record too: it keeps its own copy of the job flags, which the
    // run-time reads (the speed profile's kind).
    engine::reset_job_state();
    engine::set_job_host(&flag_host);
    engine::reset_move_state(kRigAxes);
    // The camera speed ratio the controller steps its run clock by.
    host.shared_ratio = true;
    engine::set_engine_host(&host);
    engine::forget_kinematic_memory();
  }
  // The axis positions of waypoint `n` of the move `make_move` builds.
  static std::array<float, kRigAxes> waypoint_axes(int n) {
    const float f = static_cast<float>(n);
    return {0.3f * f, 1.2f + 0.1f * f - 0.02f * f * f, 0.05f * f, 0.15f * f - 0.2f, -0.1f + 0.03f * f};
  }
  // Five waypoints ten frames apart, tracking a target 4 m out; roll mode
  // `roll_mode`, curve type `curve_type` (4: cubic curves under cubic speed
  // profiling, eased in and out unless `linear_profile`).
  void make_move(int roll_mode, int curve_type, bool linear_profile = false) {
    fresh_engine();
    engine::MoveState& m = engine::move_state();
    const auto flag = [](int n, int v) { ASSERT_EQ(engine::setflag(static_cast<std::int16_t>(v), static_cast<std::int16_t>(n)), 0) << n; };
    flag(0, 1);  // tracking by target points
    flag(2, 2);  // axis positions lead
    flag(10, roll_mode);
    flag(17, curve_type);
    if (curve_type == 4) flag(22, 1);  // cubic speed profiling
    m.camspeed = {25.0f, 25.0f};
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(engine::addwayp(), 0);
      const float t = static_cast<float>(10 * i);
      ASSERT_EQ(engine::setwaytime(0, &t), 0);
      const std::array<float, kRigAxes> p = waypoint_axes(i);
      for (int a = 0; a < kRigAxes; ++a) {
        ASSERT_EQ(engine::axis_get(static_cast<std::int16_t>(a)), 0);
        ASSERT_EQ(engine::setposition(&p[static_cast<std::size_t>(a)]), 0);
      }
      const float d = 4.0f;
      ASSERT_EQ(engine::settarget(&d), 0);
    }
    if (linear_profile) {
      // End slopes of 45 degrees: the cubic profile is the identity.
      for (engine::bezpnt** slot : {&m.camvelpath, &m.trgvelpath}) {
        ASSERT_NE(engine::velinit(slot), nullptr);
        for (engine::bezpnt* b = *slot; b != nullptr; b = b->next) b->angle[0] = std::atan(1.0f);
      }
    }
    ASSERT_EQ(engine::precalc(), 0) << host.lines.size();
    // Where the tracking run puts the axes at each frame (every axis here
    // is a tracking axis; kinematic units are display units on this rig).
    for (int f = 0; f <= kFrames; ++f) {
      ASSERT_EQ(engine::tt_runtime(static_cast<float>(f) / kFrames, 1), 0) << f;
      runs[static_cast<std::size_t>(f)] = engine::job_state().run_pos;
    }
    // The run leaves the first waypoint and reaches the last.
    for (int a = 0; a < kRigAxes; ++a) {
      const auto ua = static_cast<std::size_t>(a);
      ASSERT_NEAR(runs[0][ua], waypoint_axes(0)[ua], 1e-4) << "axis " << a;
      ASSERT_NEAR(runs[kFrames][ua], waypoint_axes(4)[ua], 1e-4) << "axis " << a;
    }
  }
  static float position(int n, int axis) {
    float v = -1234;
    if (engine::wayp_get(static_cast<std::int16_t>(n)) != 0 || engine::axis_get(static_cast<std::int16_t>(axis)) != 0) return v;
    (void)engine::getposition(&v);
    return v;
  }

  // A controller that keeps the job flags it is sent.
  struct FlagHost final : engine::JobHost {
    std::uint16_t ctl_set_flag(int n, std::int16_t v) override {
      flags[static_cast<std::size_t>(n)] = v;
      return 0;
    }
    std::uint16_t ctl_get_flag(int n, std::int16_t* out) override {
      *out = flags[static_cast<std::size_t>(n)];
      return 0;
    }
    std::array<std::int16_t, engine::kJobFlags> flags{};
  } flag_host;
  engine::JobHost* previous_job_host = nullptr;
  QuietLog log;
  LogSink* previous = nullptr;
  engine::TestHost host{kRigAxes};
  std::vector<Axisdata> saved_records;
  CGIdata saved_cgi;
  storage::MainSettings saved_main;
  storage::MiscSettings saved_misc;
  jobs::JobHooks saved_hooks;
  jobs::JobRecord saved_job;
  testing::TempDir dir;
  std::array<std::array<float, engine::kMaxAxes>, kFrames + 1> runs{};
};

TEST_F(CartesianRoundTrip, EveryCartesianTypeInEveryCoordinateSystemAndUnitGivesTheMoveBack) {
  struct Case {
    int type, coords, units, roll_mode;
    int curve = 0;  // 4: cubic curves under cubic speed profiling
  };
  std::vector<Case> cases;
  for (int type : {0, 1, 2}) {
    for (int coords = 0; coords <= 8; ++coords) {
      for (int units = 0; units <= 3; ++units) cases.push_back({type, coords, units, type == 1 ? 3 : 0});
    }
  }
  cases.push_back({4, 2, 1, 0});  // Kuper virtual axes: Kuper's axes, inches
  cases.push_back({6, 5, 0, 0});  // LightWave motion, with its target file
  // A move eased by a cubic speed profile, sampled frame by frame.
  for (int type : {0, 1, 2}) cases.push_back({type, type + 3, type, type == 1 ? 3 : 0, 4});
  CGIdata& cgi = storage::settings_state().cgi;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type << " coords " << c.coords << " units " << c.units << " curve "
                                      << c.curve);
    ASSERT_NO_FATAL_FAILURE(make_move(c.roll_mode, c.curve));
    cgi = CGIdata{};
    const std::string file = (dir.path() / "move.xyz").string();
    cgi.set_path(file);
    cgi.set_i32(CGIdata::kExportType, c.type);
    cgi.set_i32(CGIdata::kExportCoords, c.coords);
    cgi.set_i32(CGIdata::kUnits, c.units);
    log.text.clear();
    ASSERT_EQ(export_cgi_file(false), 0) << log.text;
    const std::string text = testing::read_file(file);

    fresh_engine();
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    ASSERT_EQ(import_cgi_file(), 1) << log.text << text;
    ASSERT_EQ(engine::move_state().nwayp, kFrames + 1) << text;
    // The imported move is ready to run.
    EXPECT_EQ(engine::precalc(), 0) << log.text;
    for (int f = 0; f <= kFrames; ++f) {
      if (c.type != 4 && c.type != 6) {  // Kuper and LightWave rows count from 1
        float frame = -1;
        ASSERT_EQ(engine::wayp_get(static_cast<std::int16_t>(f)), 0);
        ASSERT_EQ(engine::getwaytime(0, &frame), 0);
        EXPECT_EQ(frame, static_cast<float>(f));
      }
      for (int a = 0; a < kRigAxes; ++a) {
        EXPECT_NEAR(position(f, a), runs[static_cast<std::size_t>(f)][static_cast<std::size_t>(a)], 1e-4)
            << "frame " << f << " axis " << a << "\n" << text;
      }
    }
  }
}

// Each kind of time column the export writes at the move's own frames
// (frames, seconds, SMPTE timecode, none, and Xfer at the move's own rate)
// reads back to the same axis positions at the same frames (a file without
// a time column numbers its rows from 1).
TEST_F(CartesianRoundTrip, EveryTimeKindGivesTheMoveBack) {
  CGIdata& cgi = storage::settings_state().cgi;
  for (int kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(::testing::Message() << "time kind " << kind);
    ASSERT_NO_FATAL_FAILURE(make_move(0, 0));
    storage::misc_settings().transfer_speed = 25.0f;
    cgi = CGIdata{};
    const std::string file = (dir.path() / "move.xyz").string();
    cgi.set_path(file);
    cgi.set_i32(CGIdata::kExportType, 0);
    cgi.set_i32(CGIdata::kTimeKind, kind);
    log.text.clear();
    ASSERT_EQ(export_cgi_file(false), 0) << log.text;
    const std::string text = testing::read_file(file);

    fresh_engine();
    cgi.set_i32(CGIdata::kReadGranularity, 1);
    EXPECT_EQ(import_cgi_file(), 1) << log.text << text;
    if (engine::move_state().nwayp != kFrames + 1) {
      ADD_FAILURE() << engine::move_state().nwayp << " waypoints\n" << text;
      continue;
    }
    EXPECT_EQ(engine::precalc(), 0) << log.text;
    for (int f = 0; f <= kFrames; ++f) {
      float frame = -1;
      ASSERT_EQ(engine::wayp_get(static_cast<std::int16_t>(f)), 0);
      ASSERT_EQ(engine::getwaytime(0, &frame), 0);
      // Without a time column the rows are numbered from 1.
      EXPECT_EQ(frame, static_cast<float>(kind == 3 ? f + 1 : f)) << text;
      for (int a = 0; a < kRigAxes; ++a) {
        EXPECT_NEAR(position(f, a), runs[static_cast<std::size_t>(f)][static_cast<std::size_t>(a)], 1e-4)
            << "frame " << f << " axis " << a << "\n" << text;
      }
    }
  }
}

// Xfer times at twice the move's rate: a row for every real-time frame of
// the transfer, numbered on, each where the run stands at its fraction of
// the move; read back, the waypoints stand where the run stood.
TEST_F(CartesianRoundTrip, XferTimesAtTwiceTheMoveRateGiveARowPerRealTimeFrame) {
  ASSERT_NO_FATAL_FAILURE(make_move(0, 0));
  storage::misc_settings().transfer_speed = 50.0f;
  CGIdata& cgi = storage::settings_state().cgi;
  cgi = CGIdata{};
  const std::string file = (dir.path() / "xfer.xyz").string();
  cgi.set_path(file);
  cgi.set_i32(CGIdata::kExportType, 0);
  cgi.set_i32(CGIdata::kTimeKind, 4);
  ASSERT_EQ(export_cgi_file(false), 0) << log.text;
  const std::string text = testing::read_file(file);
  ASSERT_NE(text.find("POINTS 81 "), std::string::npos) << text;

  fresh_engine();
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  ASSERT_EQ(import_cgi_file(), 1) << log.text << text;
  ASSERT_EQ(engine::move_state().nwayp, 2 * kFrames + 1) << text;
  for (int k = 0; k <= 2 * kFrames; k += 2) {
    float frame = -1;
    ASSERT_EQ(engine::wayp_get(static_cast<std::int16_t>(k)), 0);
    ASSERT_EQ(engine::getwaytime(0, &frame), 0);
    EXPECT_EQ(frame, static_cast<float>(k));
    for (int a = 0; a < kRigAxes; ++a) {
      EXPECT_NEAR(position(k, a), runs[static_cast<std::size_t>(k / 2)][static_cast<std::size_t>(a)], 1e-4)
          << "row " << k << " axis " << a << "\n" << text;
    }
  }
}

// A CUBICS curve file (cubic curves, cubic speed profiling): one row per
// waypoint with its "Grad: " line, the master axes' blocks and both speed
// profiles. Exported from the tracking move and imported back through the
// engine, the move runs through the same axis positions at every frame,
// whether its speed profiles are linear or ease it in and out (a row holds
// the waypoint's own place, which the profiles then time once).
TEST_F(CartesianRoundTrip, ACubicsFileGivesTheSameMoveBack) {
  CGIdata& cgi = storage::settings_state().cgi;
  struct Case {
    int coords, units;
    bool linear;
  };
  for (const Case c : {Case{0, 0, true}, Case{2, 1, true}, Case{5, 3, true}, Case{0, 0, false}, Case{8, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << "coords " << c.coords << " units " << c.units << " linear " << c.linear);
    ASSERT_NO_FATAL_FAILURE(make_move(0, 4, c.linear));
    std::array<std::array<float, 6>, 5> grads{};
    EngineMove move;
    for (int k = 0; k < 5; ++k) {
      for (int v = 0; v < 6; ++v) {
        ASSERT_EQ(move.waypoint_velocity(k, v, grads[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)]), 0);
      }
    }
    ASSERT_NE(grads[1][0], 0.0f) << "the move's camera X changes speed at its second waypoint";
    cgi = CGIdata{};
    const std::string file = (dir.path() / "cubics.xyz").string();
    cgi.set_path(file);
    cgi.set_i32(CGIdata::kExportType, 7);
    cgi.set_i32(CGIdata::kExportCoords, c.coords);
    cgi.set_i32(CGIdata::kUnits, c.units);
    log.text.clear();
    ASSERT_EQ(export_cgi_file(false), 0) << log.text;
    const std::string text = testing::read_file(file);
    ASSERT_NE(text.find(" CUBICS "), std::string::npos) << text;
    ASSERT_NE(text.find("\nCAMERA VELOCITY PROFILE \n"), std::string::npos) << text;

    // Into an emptied cubic tracking job (the import keeps a job's flags).
    fresh_engine();
    for (const auto& [n, v] : {std::pair{0, 1}, {2, 2}, {17, 4}, {22, 1}}) {
      ASSERT_EQ(engine::setflag(static_cast<std::int16_t>(v), static_cast<std::int16_t>(n)), 0) << n;
    }
    ASSERT_EQ(engine::move_state().runstate, 1);
    ASSERT_EQ(import_cgi_file(), 1) << log.text << text;
    ASSERT_EQ(engine::move_state().nwayp, 5) << text;
    ASSERT_EQ(engine::precalc(), 0) << log.text;  // the gradients are read from the new curves
    EngineMove back;
    for (int k = 0; k < 5; ++k) {
      float frame = -1;
      ASSERT_EQ(back.waypoint_frame(k, frame), 0);
      EXPECT_EQ(frame, static_cast<float>(10 * k));
      for (int a = 0; a < kRigAxes; ++a) {
        EXPECT_NEAR(position(k, a), waypoint_axes(k)[static_cast<std::size_t>(a)], 1e-4) << "waypoint " << k << " axis " << a;
      }
      for (int v = 0; v < 6; ++v) {
        float g = 0;
        ASSERT_EQ(back.waypoint_velocity(k, v, g), 0);
        EXPECT_NEAR(g, grads[static_cast<std::size_t>(k)][static_cast<std::size_t>(v)], 1e-4) << "waypoint " << k << " curve " << v;
      }
    }
    for (int f = 0; f <= kFrames; ++f) {
      ASSERT_EQ(engine::tt_runtime(static_cast<float>(f) / kFrames, 1), 0) << f;
      for (int a = 0; a < kRigAxes; ++a) {
        EXPECT_NEAR(engine::job_state().run_pos[static_cast<std::size_t>(a)], runs[static_cast<std::size_t>(f)][static_cast<std::size_t>(a)], 1e-4)
            << "frame " << f << " axis " << a << "\n" << text;
      }
    }
  }
}

// A Cartesian file whose sideways travel the rig cannot make (its side
// axis taken away after the export): the channel is named with what it
// loses before the move is replaced; Cancel keeps the move, OK takes it.
TEST_F(CartesianRoundTrip, AFileChannelTheRigCannotFollowIsNamedAndCancelKeepsTheMove) {
  ASSERT_NO_FATAL_FAILURE(make_move(0, 0));
  CGIdata& cgi = storage::settings_state().cgi;
  cgi = CGIdata{};
  const std::string file = (dir.path() / "move.xyz").string();
  cgi.set_path(file);
  ASSERT_EQ(export_cgi_file(false), 0) << log.text;
  host.rig.set_i32(rig::kAxisLateral, -1);
  cgi.set_i32(CGIdata::kReadGranularity, 1);
  constexpr const char* kNamed = "The rig cannot follow every channel of the imported move:\n";
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    shell::HeadlessMessages answers(ok);
    shell::MessageWindows* before = shell::install_message_windows(&answers);
    log.text.clear();
    const int imported = import_cgi_file();
    shell::install_message_windows(before);
    const std::size_t said = log.text.find(kNamed);
    ASSERT_NE(said, std::string::npos) << log.text;
    EXPECT_NE(log.text.find("travel: up to ", said), std::string::npos) << log.text;
    EXPECT_EQ(imported, ok ? 1 : 0) << log.text;
    EXPECT_EQ(engine::move_state().nwayp, ok ? kFrames + 1 : 5) << "Cancel keeps the five waypoints";
  }
}

}  // namespace
}  // namespace tavix::app
