#include "operator/jobs/job_request.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_test_support.h"
#include "operator/storage/atomic_file.h"
#include "testing/corruption_sweep.h"
#include "testing/seeded_random.h"
#include "testing/temp_dir.h"

namespace tavix::jobs {
namespace {

namespace fs = std::filesystem;
using test::fresh_state;
using test::random_int;
using test::random_value;
using test::same_bits;
using test::Shown;

// A move of `n` waypoints with every field set, whole-number fairings (the
// file holds them as integers) and blanks among the values.
void random_move(std::mt19937_64& rng, int axes, int n) {
  engine::MoveState& m = engine::move_state();
  m.jobflags[engine::kFlagCurveType] = 6;  // keeps velocities and curve-type-6 parameters
  for (int k = 0; k < n; ++k) {
    ASSERT_EQ(engine::addwayp(), 0);
    engine::wayp* w = m.lastwayp;
    for (float* f : {&w->time, &w->target, &w->foc_target, &w->horizon, &w->focal, &w->fstop, &w->fdxlen,
                     &w->holdframes, &w->moveframes}) {
      *f = random_value(rng);
    }
    w->fdxtype = static_cast<std::int16_t>(random_int(rng, 0, 255));
    w->skip = static_cast<std::uint8_t>(random_int(rng, 0, 1));
    w->poshold = static_cast<std::int16_t>(random_int(rng, 0, 1));
    for (int a = 0; a < axes; ++a) {
      w->pos[a] = random_value(rng);
      w->tension[a] = random_value(rng);
      w->gradient[a] = random_value(rng);
      w->upfair[a] = static_cast<float>(random_int(rng, 0, 200));
      w->downfair[a] = static_cast<float>(random_int(rng, 0, 200));
      w->fairflag[a] = static_cast<std::int16_t>(random_int(rng, 0, 3));
    }
    for (std::size_t i = 0; i < engine::kVirtualAxes; ++i) {
      w->cart[i] = random_value(rng);
      w->vel[i] = random_value(rng);
      w->wparam[i] = random_value(rng);
      w->vupfair[i] = static_cast<float>(random_int(rng, 0, 99));
      w->vdownfair[i] = static_cast<float>(random_int(rng, 0, 99));
      w->vfairflag[i] = static_cast<std::int16_t>(random_int(rng, 0, 3));
    }
  }
}

struct WaypSnapshot {
  std::vector<std::vector<float>> values;
};
WaypSnapshot snapshot(int axes) {
  WaypSnapshot s;
  for (const engine::wayp* w = engine::move_state().firstwayp; w != nullptr; w = w->next) {
    std::vector<float> v = {w->time, w->target, w->foc_target, w->horizon, w->focal, w->fstop, w->fdxlen,
                            w->holdframes, w->moveframes, static_cast<float>(w->fdxtype), static_cast<float>(w->skip),
                            static_cast<float>(w->poshold)};
    for (int a = 0; a < axes; ++a) {
      for (float f : {w->pos[a], w->tension[a], w->gradient[a], w->upfair[a], w->downfair[a],
                      static_cast<float>(w->fairflag[a])}) {
        v.push_back(f);
      }
    }
    for (std::size_t i = 0; i < engine::kVirtualAxes; ++i) {
      for (float f : {w->cart[i], w->vel[i], w->wparam[i], w->vupfair[i], w->vdownfair[i],
                      static_cast<float>(w->vfairflag[i])}) {
        v.push_back(f);
      }
    }
    s.values.push_back(std::move(v));
  }
  return s;
}

// Bit-equal, except the three angle values that the file holds in degrees;
// a blank stays blank (a read makes every blank pattern the canonical one).
void expect_same_move(const WaypSnapshot& a, const WaypSnapshot& b, int axes, bool canonical_blanks = false) {
  ASSERT_EQ(a.values.size(), b.values.size());
  const std::size_t cart0 = 12 + 6 * static_cast<std::size_t>(axes);
  for (std::size_t k = 0; k < a.values.size(); ++k) {
    for (std::size_t i = 0; i < a.values[k].size(); ++i) {
      const float x = a.values[k][i], y = b.values[k][i];
      const bool angle = i >= cart0 + 6 * 6 && i < cart0 + 9 * 6 && (i - cart0) % 6 == 0;
      if (is_blank_value(x)) {
        EXPECT_TRUE(is_blank_value(y)) << "waypoint " << k << " value " << i;
        if (canonical_blanks) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(y), kBlankBits) << "waypoint " << k << " value " << i;
        }
      } else if (angle) {
        EXPECT_NEAR(x, y, std::fabs(x) * 1e-6f) << "waypoint " << k << " value " << i;
      } else {
        EXPECT_TRUE(same_bits(x, y)) << "waypoint " << k << " value " << i << ": " << x << " vs " << y;
      }
    }
  }
}

job_request request(int op, const fs::path& p) {
  job_request r;
  r.operation = op;
  r.full_path = p.string();
  split_path(r);
  return r;
}

class JobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { fresh_state(6, &shown); }
  std::vector<std::uint8_t> file(const fs::path& p) {
    std::vector<std::uint8_t> b;
    EXPECT_FALSE(storage::read_file_bytes(p, b, std::size_t{1} << 30));
    return b;
  }
  tavix::testing::TempDir dir;
  Shown shown;
};

TEST_F(JobStoreTest, StoredMovesOnOneTo32AxesReadBackIdentical) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  for (int axes : {1, 2, 7, 16, 31, 32}) {
    SCOPED_TRACE("axes " + std::to_string(axes));
    fresh_state(axes, &shown);
    random_move(rng, axes, 1 + random_int(rng, 0, 5));
    const WaypSnapshot before = snapshot(axes);
    job_request store = request(kStoreJob, dir.file("rt" + std::to_string(axes) + ".job"));
    ASSERT_EQ(process_job_request(store), kJobOk);
    random_move(rng, axes, 2);  // something else in the move
    job_request read = request(kReadJob, store.full_path);
    ASSERT_EQ(process_job_request(read), kJobOk) << (shown.lines.empty() ? "" : shown.lines.back());
    expect_same_move(before, snapshot(axes), axes, true);
  }
}

// The move a damaged read must leave alone.
void known_move() {
  engine::reset_move_state(6);
  std::mt19937_64 rng(42);
  random_move(rng, 6, 2);
}

TEST_F(JobStoreTest, ACorruptOrCutFileLeavesTheMoveAsItWas) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 3);
  job_request store = request(kStoreJob, dir.file("a.job"));
  ASSERT_EQ(process_job_request(store), kJobOk);
  const auto good = file(store.full_path);
  known_move();
  const WaypSnapshot before = snapshot(6);
  const fs::path bad = dir.file("bad.job");
  // Cuts through the header, the waypoints and the settings blocks.
  tavix::testing::for_each_cut(good, [&](std::span<const std::uint8_t> f, const std::string& what) {
    tavix::testing::write_file(bad, std::string(f.begin(), f.end()));
    for (int op : {kReadJob, kReadMove, kAppendMove}) {
      known_move();
      job_request r = request(op, bad);
      if (process_job_request(r) != kJobOk) {
        expect_same_move(before, snapshot(6), 6);
        if (::testing::Test::HasFailure()) FAIL() << what << " op " << op;
      }
    }
  }, 251);
  EXPECT_TRUE(shown.has("E Job is corrupt"));
}

// The back-to-one speed a job was stored with is the one its back to one
// uses; a job stored without one (0) keeps the program's, so it is not
// raised to a crawl of 0.5 fps.
TEST_F(JobStoreTest, AJobsBackToOneSpeedIsReadUnlessItNeverHadOne) {
  std::mt19937_64 rng(7);
  random_move(rng, 6, 2);
  for (const auto& [stored, held, read] : {std::tuple{12.0f, 8.0f, 12.0f}, std::tuple{0.5f, 8.0f, 0.5f},
                                          std::tuple{0.0f, 8.0f, 8.0f}, std::tuple{0.25f, 8.0f, 8.0f}}) {
    SCOPED_TRACE(stored);
    job_state().job.set_f32(jobf::kBackToOneSpeed, stored);
    job_request store = request(kStoreJob, dir.file("b1-" + std::to_string(static_cast<int>(stored * 100)) + ".job"));
    ASSERT_EQ(process_job_request(store), kJobOk);
    job_state().job.set_f32(jobf::kBackToOneSpeed, held);
    job_request r = request(kReadJob, store.full_path);
    ASSERT_EQ(process_job_request(r), kJobOk);
    EXPECT_EQ(job_state().job.f32(jobf::kBackToOneSpeed), read);
  }
}

TEST_F(JobStoreTest, HeaderPatchesNeverApplyAHalfRead) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  job_request store = request(kStoreJob, dir.file("p.job"));
  ASSERT_EQ(process_job_request(store), kJobOk);
  const auto good = file(store.full_path);
  const WaypSnapshot before = snapshot(6);
  tavix::testing::for_each_patch(good, 0, kHeaderBytes + 12, [&](std::span<const std::uint8_t> f, const std::string& what) {
    const int rc = read_job(f, false, true);
    if (rc != kJobOk) {
      expect_same_move(before, snapshot(6), 6);
      if (::testing::Test::HasFailure()) FAIL() << what;
    } else {
      // A patch the format cannot see (a header text byte) reads the same move.
      EXPECT_EQ(snapshot(6).values.size(), before.values.size()) << what;
    }
  });
}

TEST_F(JobStoreTest, OverwriteIsAskedOnceAndYesWritesWithoutAskingAgain) {
  const fs::path p = dir.file("take.job");
  tavix::testing::write_file(p, "old contents");
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  job_request r = request(kStoreJob, p);
  shown.answer = false;
  EXPECT_EQ(process_job_request(r), kJobOverwritePending);
  EXPECT_EQ(tavix::testing::read_file(p), "old contents");
  shown.lines.clear();
  shown.answer = true;
  EXPECT_EQ(process_job_request(r), kJobOverwritePending);
  EXPECT_EQ(std::count_if(shown.lines.begin(), shown.lines.end(), [](const std::string& l) { return l[0] == 'Q'; }), 1);
  EXPECT_EQ(check_job(file(p), false), kJobOk);
}

TEST_F(JobStoreTest, AFailedStoreKeepsTheOldJobAndTheModifiedMark) {
  const fs::path p = dir.file("keep.job");
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  job_request r = request(kStoreJob, p);
  r.skip_existence = true;
  ASSERT_EQ(process_job_request(r), kJobOk);
  const auto old = file(p);
  set_job_modified();
  auto previous = storage::set_atomic_rename(
      [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); });
  EXPECT_EQ(process_job_request(r), kJobFailed);
  storage::set_atomic_rename(previous);
  EXPECT_EQ(file(p), old);
  EXPECT_TRUE(job_state().modified);
  job_request missing = request(kStoreJob, dir.file("no/such/folder/x.job"));
  EXPECT_EQ(process_job_request(missing), kJobFailed);
  EXPECT_TRUE(shown.has("E Store -" + missing.full_path + "- Path not found."));
  EXPECT_TRUE(job_state().modified);
  EXPECT_EQ(process_job_request(r), kJobOk);
  EXPECT_FALSE(job_state().modified);
}

TEST_F(JobStoreTest, ExistenceDeleteAndOldVersions) {
  job_request t = request(kTestJob, dir.file("none.job"));
  EXPECT_EQ(process_job_request(t), kJobAbsent);
  EXPECT_TRUE(shown.lines.empty());
  job_request rd = request(kReadJob, dir.file("none.job"));
  EXPECT_EQ(process_job_request(rd), kJobFailed);
  EXPECT_TRUE(shown.has("E File not found."));

  // A 3.8 file: the move is cleared, the stub says so, and it counts as done.
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  std::string old(kHeaderBytes, '#');
  old.replace(0, 10, "#  3.8   \n");
  old += std::string("\x06\x06\xB5\x69\x0F\x00\x01\x00\xB5\x69\x0F\x00", 12);
  tavix::testing::write_file(dir.file("old.job"), old);
  job_request o = request(kReadJob, dir.file("old.job"));
  EXPECT_EQ(process_job_request(o), kJobOk);
  EXPECT_EQ(engine::move_state().nwayp, 0);
  EXPECT_TRUE(shown.has("I Cannot read in old job versions yet!"));
  // No '#': refused without a message of the checker.
  tavix::testing::write_file(dir.file("plain.job"), std::string(400, 'x'));
  shown.lines.clear();
  job_request pl = request(kReadJob, dir.file("plain.job"));
  EXPECT_EQ(process_job_request(pl), kJobFailed);
  EXPECT_TRUE(shown.has("E Job is corrupt"));

  job_request del = request(kDeleteJob, dir.file("old.job"));
  EXPECT_EQ(process_job_request(del), kJobOk);
  EXPECT_FALSE(fs::exists(dir.file("old.job")));
}

TEST(JobNames, SplitBuildAndNumberRaising) {
  const std::pair<const char*, const char*> raised[] = {
      {"take7", "take008"}, {"scene", "scene001"}, {"t999", "t1000"}, {"take099", "take100"}, {"", "001"}};
  for (auto [from, to] : raised) EXPECT_EQ(raise_number(from), to) << from;
  job_request r;
  r.full_path = "/rig/jobs/take.job";
  split_path(r);
  EXPECT_EQ(r.folder, "/rig/jobs/");
  EXPECT_EQ(r.name, "take");
  EXPECT_EQ(r.extension, ".job");
  EXPECT_EQ(r.name_ext, "take.job");
  r.name = raise_number(r.name);
  build_path(r);
  EXPECT_EQ(r.full_path, "/rig/jobs/take001.job");
}

TEST_F(JobStoreTest, TitleShowsThePathUpTo60CharactersAndTheMark) {
  std::string title;
  job_state().hooks.base_title = [] { return std::string("Base"); };
  job_state().hooks.set_title = [&](const std::string& t) { title = t; };
  job_request r;
  r.full_path = "/" + std::string(55, 'a') + ".job";  // 60 characters
  show_job_title(r);
  EXPECT_EQ(title, "Base NO HARDWARE - " + r.full_path);
  r.full_path = "/" + std::string(56, 'a') + ".job";  // 61
  show_job_title(r);
  EXPECT_EQ(title, "Base NO HARDWARE - " + std::string(56, 'a') + ".job");
  set_job_modified();
  EXPECT_EQ(title.substr(title.size() - 2), " *");
  clear_job_modified();
  EXPECT_NE(title.substr(title.size() - 2), " *");
}

TEST_F(JobStoreTest, BackupAfterPlainStoreOnlyCopiesTheJobsOwnFile) {
  storage::main_settings().AutoBackup = 1;
  const fs::path backups = dir.file("backups");
  fs::create_directories(backups);
  job_store().backup_folder = backups.string();
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 1);
  job_request next = request(kStoreNextJob, dir.file("n.job"));
  ASSERT_EQ(process_job_request(next), kJobOk);
  EXPECT_FALSE(fs::exists(backups / "n.job"));
  job_request plain = request(kStoreJob, dir.file("p.job"));
  ASSERT_EQ(process_job_request(plain), kJobOk);
  ASSERT_TRUE(fs::exists(backups / "p.job"));
  EXPECT_EQ(file(backups / "p.job"), file(dir.file("p.job")));
}

TEST_F(JobStoreTest, NumberedApiAutoStoreWorkingJobsAndStartUp) {
  storage::main_settings().JobsDir = dir.path().string();
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  tavix::testing::write_file(dir.file("4.job"), "old");
  EXPECT_EQ(api_job(4, kStoreJob), kJobOk);  // overwrites without asking
  EXPECT_EQ(check_job(file(dir.file("4.job")), false), kJobOk);
  EXPECT_FALSE(shown.has("Q"));

  job_store().auto_store_folder = dir.path().string();
  job_store().current.full_path = dir.file("take099.job").string();
  split_path(job_store().current);
  EXPECT_EQ(autostore_job(), kJobOk);
  EXPECT_TRUE(fs::exists(dir.file("take100.job")));
  EXPECT_EQ(job_store().current.source_path, dir.file("take100.job").string());

  EXPECT_EQ(store_job_by_id(1), kJobOk);
  EXPECT_TRUE(fs::exists(dir.file("saveit.job")));
  EXPECT_EQ(store_job_by_id(0), kJobOk);  // AutoStoreJob off: nothing stored
  EXPECT_FALSE(fs::exists(dir.file("current.job")));
  engine::reset_move_state(6);
  EXPECT_EQ(read_job_by_id(1), kJobOk);
  EXPECT_EQ(engine::move_state().nwayp, 2);

  engine::reset_move_state(6);
  job_store().current.folder = dir.path().string() + "/";
  EXPECT_FALSE(startup_read_job("", "/bin/Tavix"));  // no autoread.job
  EXPECT_TRUE(job_store().current.full_path.empty());
  EXPECT_TRUE(startup_read_job(dir.file("take100.job").string(), "/bin/Tavix"));
  EXPECT_EQ(engine::move_state().nwayp, 2);
  EXPECT_EQ(job_store().current.full_path, dir.file("take100.job").string());
}

TEST_F(JobStoreTest, FewerAxesInTheFileLeaveTheOthersAlone) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  job_request store = request(kStoreJob, dir.file("six.job"));
  ASSERT_EQ(process_job_request(store), kJobOk);
  fresh_state(8, &shown);
  job_state().axes.assign(8, Axisdata{});
  job_state().axes[7].axis_number = 77;
  job_request read = request(kReadJob, store.full_path);
  ASSERT_EQ(process_job_request(read), kJobOk);
  EXPECT_TRUE(shown.has("I Job has fewer axes than system"));
  EXPECT_EQ(job_state().axes[7].axis_number, 77);
  EXPECT_EQ(engine::move_state().nwayp, 2);
}

// A store killed at any moment leaves the old job or the new one whole.
TEST(JobStoreKill, KillDuringAStoreLeavesAWholeJob) {
  tavix::testing::TempDir dir;
  const fs::path p = dir.file("big.job");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child is ended whatever this test finds.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      if (pid <= 0) return;
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  };
  if (child == 0) {
    close(fds[0]);
    fresh_state(32);
    for (int k = 0;; ++k) {
      engine::reset_move_state(32);
      const int n = k % 2 == 0 ? 1500 : 2500;
      for (int i = 0; i < n; ++i) {
        (void)engine::addwayp();
        engine::move_state().lastwayp->time = static_cast<float>(i);
      }
      if (write_job(p, false, kFormat541) != 0) _exit(3);
      const char done = 'd';
      if (write(fds[1], &done, 1) != 1) _exit(4);
    }
  }
  Reaper reaper{child};
  close(fds[1]);
  // The first store is whole on disk; then wait for the next one to be under way.
  pollfd pfd{fds[0], POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, 20000), 1);
  char c = 0;
  ASSERT_EQ(read(fds[0], &c, 1), 1);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool under_way = false;
  while (!under_way && std::chrono::steady_clock::now() < give_up) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
      if (e.path() != p) under_way = true;
    }
  }
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  reaper.pid = -1;
  close(fds[0]);
  EXPECT_TRUE(under_way);
  EXPECT_TRUE(WIFSIGNALED(status));
  std::vector<std::uint8_t> bytes;
  ASSERT_FALSE(storage::read_file_bytes(p, bytes, std::size_t{1} << 30));
  JobImage im;
  ASSERT_EQ(decode_job(bytes, {}, im).end, DecodeEnd::Ok);
  EXPECT_TRUE(im.waypoints.size() == 1500 || im.waypoints.size() == 2500) << im.waypoints.size();
  EXPECT_EQ(im.later_blocks_read, kLaterBlocks);
}

}  // namespace
}  // namespace tavix::jobs
