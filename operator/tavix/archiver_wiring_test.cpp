// The archiver window's reach into the program: an archived move file
// imported with the archive's import settings, the whole CGI settings
// record as it was afterwards, also after a refused file.

#include "operator/tavix/archiver_wiring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "common/log.h"
#include "operator/exchange/archiver/session_manager.h"
#include "operator/exchange/dialogs/qrd_archiver_dialog.h"
#include "operator/jobs/job_record.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/test_host.h"
#include "operator/shell/axis_tables.h"
#include "operator/storage/settings_state.h"
#include "operator/tavix/exchange_wiring.h"
#include "testing/temp_dir.h"

namespace tavix::app {
namespace {

constexpr int kAxes = 4;

struct Lines final : LogSink {
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

class ArchiverWiring : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = set_log_sink(&log_);
    engine::reset_move_state(kAxes);
    engine::set_engine_host(&host_);
    auto& recs = shell::axis_tables().records;
    saved_records_ = recs;
    recs.assign(kAxes, Axisdata{});
    const char* names[kAxes] = {"Track", "Lift", "Pan", "Tilt"};
    for (int a = 0; a < kAxes; ++a) std::strncpy(recs[static_cast<std::size_t>(a)].name.data(), names[a], 15);
    saved_cgi_ = storage::settings_state().cgi;
    saved_hooks_ = jobs::job_state().hooks;
    saved_job_ = jobs::job_state().job;
    install_exchange();
    install_archiver_window();
    // Settings of the operator's own, which the archive import must keep.
    CGIdata& cgi = storage::settings_state().cgi;
    cgi = CGIdata{};
    cgi.set_path("/somewhere/shot.xyz");
    cgi.set_i32(CGIdata::kImportAsMimic, 0);
    cgi.set_i32(CGIdata::kSetSpeed, 0);
    cgi.set_i32(CGIdata::kFixedRate50, 0);
    cgi.set_f32(CGIdata::kRangeStart, 17.0f);
    cgi.bytes[CGIdata::kSize - 1] = 0x5A;
    before_ = cgi;
  }
  void TearDown() override {
    uninstall_archiver_window();
    jobs::job_state().hooks = saved_hooks_;
    jobs::job_state().job = saved_job_;
    storage::settings_state().cgi = saved_cgi_;
    shell::axis_tables().records = saved_records_;
    engine::reset_move_state();
    set_log_sink(previous_);
  }
  Lines log_;
  LogSink* previous_ = nullptr;
  engine::TestHost host_{kAxes};
  std::vector<Axisdata> saved_records_;
  CGIdata saved_cgi_, before_;
  jobs::JobHooks saved_hooks_;
  jobs::JobRecord saved_job_;
  testing::TempDir dir_;
};

// The import runs with the archive's settings (the file's columns by name,
// 50 frames a second, as mimic curves); whatever it answers, every byte of
// the operator's CGI settings is as before. (The mimic curves go to the
// controller, which this test has not started: the engine refuses them here,
// and the real program's test imports the move whole.)
TEST_F(ArchiverWiring, AnArchivedMoveImportsWithTheArchivesSettingsAndTheCgiSettingsStayWhole) {
  exchange::archiver::QrdMove m;
  m.identities = {0, 1, -2, -2, -2, -2};
  m.states = {1, 0, 2, 2, 2, 2};
  m.frames = 5;
  m.values[0] = {10.0, 10.01, 10.03, 10.06, 10.1};
  m.values[1] = {-3.25, -3.25, -3.25, -3.25, -3.25};
  const auto file = dir_.file("004.txt");
  testing::write_file(file, exchange::archiver::export_qrd_move_text(m, "12/18/26", "03:00:00"));
  ASSERT_TRUE(exchange::qrd_archiver_services().import_move);
  (void)exchange::qrd_archiver_services().import_move(file);
  EXPECT_NE(log_.text.find("Found axis 2 in column 0 str Pan"), std::string::npos) << log_.text;
  EXPECT_NE(log_.text.find("Found axis 3 in column 1 str Tilt"), std::string::npos) << log_.text;
  EXPECT_NE(log_.text.find("Setting the move   speed to 50.000 fps"), std::string::npos) << log_.text;
  EXPECT_EQ(storage::settings_state().cgi.bytes, before_.bytes) << "every byte of the CGI settings as before";

  // A file the import refuses at its header leaves them whole too.
  testing::write_file(dir_.file("bad.txt"), "not a move file\n");
  EXPECT_EQ(exchange::qrd_archiver_services().import_move(dir_.file("bad.txt")), 0);
  EXPECT_EQ(storage::settings_state().cgi.bytes, before_.bytes);
}

}  // namespace
}  // namespace tavix::app
