/*
 * Drives the job store against real files in a temporary folder. Most tests build a move in the
 * engine's global move state, store it through process_job_request, change that state, then read
 * the file back and compare flat snapshots taken before and after. Because the move, the job state
 * and the settings are global, a test has to put its own move and settings in place before it
 * stores. The sweeps feed cut or patched files to the reader and check that a refused read changes
 * nothing; the kill test forks a child that stores and is killed part way.
 */
#include "operator/jobs/job_request.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <tuple>

#include "operator/jobs/job_codec.h"
#include "operator/jobs/job_file.h"
#include "operator/jobs/job_move.h"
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
  // Nothing is cleared here: waypoints are added to the move already held, so a caller that needs
  // exactly `n` of them resets the move state first.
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
    // The virtual axes are filled in full whatever `axes` is; only the hard-axis loop above
    // depends on it.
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

// One flat row of floats per waypoint, copied out of the engine's list so that it outlives a reset
// or a read. The position in the row is the only label a value has, so the order written by
// `snapshot` and the offsets in `expect_same_move` must change together.
struct WaypSnapshot {
  std::vector<std::vector<float>> values;
};
// Each row holds 12 single values, then 6 per hard axis, then 6 per virtual axis. With 6 axes the
// virtual part starts at 12 + 36 = 48. The integer fields are small enough to be exact as floats.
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
    // `cart` comes first in each group of six; the angle test in `expect_same_move` finds it by a
    // remainder of 0.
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
  // A fatal failure here leaves only this helper, not the test that called it, which is why the
  // sweeps look at HasFailure() afterwards.
  ASSERT_EQ(a.values.size(), b.values.size());
  const std::size_t cart0 = 12 + 6 * static_cast<std::size_t>(axes);
  for (std::size_t k = 0; k < a.values.size(); ++k) {
    // The length of row `a` bounds the index into row `b`, so both snapshots have to be taken with
    // the same axis count.
    for (std::size_t i = 0; i < a.values[k].size(); ++i) {
      const float x = a.values[k][i], y = b.values[k][i];
      // Picks the `cart` value of virtual axes 6, 7 and 8. With 6 hard axes `cart0` is 48, the
      // range is 84 to 101, and the remainder test leaves 84, 90 and 96.
      const bool angle = i >= cart0 + 6 * 6 && i < cart0 + 9 * 6 && (i - cart0) % 6 == 0;
      // Blanks are sorted out before any numeric comparison, since a blank in the file need not
      // keep the bit pattern it had in memory.
      if (is_blank_value(x)) {
        EXPECT_TRUE(is_blank_value(y)) << "waypoint " << k << " value " << i;
        if (canonical_blanks) {
          EXPECT_EQ(std::bit_cast<std::uint32_t>(y), kBlankBits) << "waypoint " << k << " value " << i;
        }
      } else if (angle) {
        // The conversion to degrees and back may round, so the tolerance is one millionth of the
        // value: 0.0001 for 100. For zero it is zero, so a zero must come back exactly.
        EXPECT_NEAR(x, y, std::fabs(x) * 1e-6f) << "waypoint " << k << " value " << i;
      } else {
        EXPECT_TRUE(same_bits(x, y)) << "waypoint " << k << " value " << i << ": " << x << " vs " << y;
      }
    }
  }
}

std::vector<std::uint8_t> file_bytes(const fs::path& p) {
  std::vector<std::uint8_t> b;
  EXPECT_FALSE(storage::read_file_bytes(p, b, std::size_t{1} << 30));
  return b;
}

// Sets the full path and lets split_path derive the rest, so the parts agree. `skip_existence`
// stays false: a store onto an existing file asks first unless the test sets it.
job_request request(int op, const fs::path& p) {
  job_request r;
  r.operation = op;
  r.full_path = p.string();
  split_path(r);
  return r;
}

// Each test starts from a fresh six-axis state whose messages go to `shown`. A recorded line
// begins with its kind, "E", "I" or "Q", and `shown.answer` is the reply given to questions. Tests
// that need another axis count call fresh_state again with the same recorder.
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
    // The axis count in the file name gives every pass its own file, so no store meets an existing
    // one and asks.
    job_request store = request(kStoreJob, dir.file("rt" + std::to_string(axes) + ".job"));
    ASSERT_EQ(process_job_request(store), kJobOk);
    // These waypoints join the stored ones, so a read that failed to replace the move would
    // already show in the waypoint count.
    random_move(rng, axes, 2);  // something else in the move
    job_request read = request(kReadJob, store.full_path);
    ASSERT_EQ(process_job_request(read), kJobOk) << (shown.lines.empty() ? "" : shown.lines.back());
    expect_same_move(before, snapshot(axes), axes, true);
  }
}

// Each stored move is reported once under its job name (the data log's line);
// a store that fails and a read are not.
TEST_F(JobStoreTest, EachStoredMoveIsReportedOnceByName) {
  fresh_state(3, &shown);
  std::vector<std::string> stored;
  job_state().hooks.move_stored = [&](const std::string& name) { stored.push_back(name); };
  job_request first = request(kStoreJob, dir.file("take7.job"));
  ASSERT_EQ(process_job_request(first), kJobOk);
  job_request again = request(kStoreJob, dir.file("take8.job"));
  ASSERT_EQ(process_job_request(again), kJobOk);
  job_request read = request(kReadJob, dir.file("take7.job"));
  ASSERT_EQ(process_job_request(read), kJobOk);
  // The folder "missing" does not exist, so this store fails and "take9" must not turn up in the
  // list.
  job_request nowhere = request(kStoreJob, dir.file("missing/take9.job"));
  EXPECT_EQ(process_job_request(nowhere), kJobFailed);
  EXPECT_EQ(stored, (std::vector<std::string>{"take7", "take8"}));
}

// The move a damaged read must leave alone.
void known_move() {
  engine::reset_move_state(6);
  // The fixed seed makes every call build the same values, so one snapshot serves as the reference
  // for all cuts and operations.
  std::mt19937_64 rng(42);
  random_move(rng, 6, 2);
}

TEST_F(JobStoreTest, ACorruptOrCutFileLeavesTheMoveAsItWas) {
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 3);
  job_request store = request(kStoreJob, dir.file("a.job"));
  ASSERT_EQ(process_job_request(store), kJobOk);
  const auto good = file(store.full_path);
  // Built after the store, so the move in memory differs from the one in the file and a partly
  // applied read would be noticed.
  known_move();
  const WaypSnapshot before = snapshot(6);
  const fs::path bad = dir.file("bad.job");
  // Cuts through the header, the waypoints and the settings blocks.
  tavix::testing::for_each_cut(good, [&](std::span<const std::uint8_t> f, const std::string& what) {
    tavix::testing::write_file(bad, std::string(f.begin(), f.end()));
    for (int op : {kReadJob, kReadMove, kAppendMove}) {
      // Rebuilt before each operation, because a cut file that still reads successfully changes
      // the move and would spoil the next comparison.
      known_move();
      job_request r = request(op, bad);
      // A cut is allowed to read successfully; only a refused read has to leave the move
      // untouched.
      if (process_job_request(r) != kJobOk) {
        expect_same_move(before, snapshot(6), 6);
        if (::testing::Test::HasFailure()) FAIL() << what << " op " << op;
      }
    }
  }, 251);
  // At least one cut must have been refused with this message, so the sweep cannot pass merely
  // because nothing failed.
  EXPECT_TRUE(shown.has("E Job is corrupt"));
}

// The back-to-one speed a job was stored with reads back as stored, even
// below the 0.5 fps a back to one runs at least (the run floors it).
TEST_F(JobStoreTest, AJobsBackToOneSpeedReadsBackAsStored) {
  std::mt19937_64 rng(7);
  random_move(rng, 6, 2);
  // `held` is put in the job record between store and read. As 8 differs from every stored speed,
  // a read that ignored the file's value would show.
  for (const auto& [stored, held, read] : {std::tuple{12.0f, 8.0f, 12.0f}, std::tuple{0.5f, 8.0f, 0.5f},
                                          std::tuple{0.0f, 8.0f, 0.0f}, std::tuple{0.25f, 8.0f, 0.25f}}) {
    SCOPED_TRACE(stored);
    job_state().job.set_f32(jobf::kBackToOneSpeed, stored);
    // The speed times 100 names the file, so 0.25 gives "b1-25.job" and 12 gives "b1-1200.job";
    // distinct names keep the overwrite question away.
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
  // The patches cover the whole header and the 12 bytes after it, and go to read_job directly
  // without a file on disk.
  tavix::testing::for_each_patch(good, 0, kHeaderBytes + 12, [&](std::span<const std::uint8_t> f, const std::string& what) {
    const int rc = read_job(f, false, true);
    if (rc != kJobOk) {
      // An accepted patch has replaced the move by the file's own, so `before` stays a valid
      // reference only because such a read gives the same values.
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
  // Cleared so that the count below sees only the question of the second store.
  shown.lines.clear();
  shown.answer = true;
  // The status is the same after Yes as after No, so the return value does not tell whether the
  // job was written; the check of the file's bytes does.
  EXPECT_EQ(process_job_request(r), kJobOverwritePending);
  EXPECT_EQ(std::count_if(shown.lines.begin(), shown.lines.end(), [](const std::string& l) { return l[0] == 'Q'; }), 1);
  EXPECT_EQ(check_job(file(p), false), kJobOk);
}

TEST_F(JobStoreTest, AFailedStoreKeepsTheOldJobAndTheModifiedMark) {
  const fs::path p = dir.file("keep.job");
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  random_move(rng, 6, 2);
  job_request r = request(kStoreJob, p);
  // The same file is stored three times in this test; without this the later stores would stop at
  // the overwrite question.
  r.skip_existence = true;
  ASSERT_EQ(process_job_request(r), kJobOk);
  const auto old = file(p);
  // Set after the first store, since a successful store clears the mark.
  set_job_modified();
  // Makes the rename that puts the new file in place of the old one report a full disk.
  auto previous = storage::set_atomic_rename(
      [](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); });
  EXPECT_EQ(process_job_request(r), kJobFailed);
  // The replacement is global, so it is put back at once; left in place, it would fail the stores
  // that follow.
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
  // Testing for an absent job gives its own status and shows nothing, while reading the same path
  // below fails with a message.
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
  // The explicit length of 12 keeps the zero bytes; without it the string would end at the first
  // one.
  old += std::string("\x06\x06\xB5\x69\x0F\x00\x01\x00\xB5\x69\x0F\x00", 12);
  tavix::testing::write_file(dir.file("old.job"), old);
  job_request o = request(kReadJob, dir.file("old.job"));
  EXPECT_EQ(process_job_request(o), kJobOk);
  // Unlike a corrupt file, an old version does not preserve the move: the two waypoints from above
  // are gone although the status is success.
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
  // A trailing number goes up by one and is padded to at least three digits, growing when it must:
  // 7 gives 008, 999 gives 1000. A name without one, even an empty name, gets 001.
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
  // `name_ext` still says "take.job" here, so the expected path shows that build_path works from
  // `name` and `extension`.
  build_path(r);
  EXPECT_EQ(r.full_path, "/rig/jobs/take001.job");
}

TEST_F(JobStoreTest, TitleShowsThePathUpTo60CharactersAndTheMark) {
  std::string title;
  job_state().hooks.base_title = [] { return std::string("Base"); };
  job_state().hooks.set_title = [&](const std::string& t) { title = t; };
  job_request r;
  // 1 + 55 + 4 characters make exactly 60, the longest path shown whole. One more "a" below makes
  // 61, and the title falls back to the name with its extension.
  r.full_path = "/" + std::string(55, 'a') + ".job";  // 60 characters
  show_job_title(r);
  EXPECT_EQ(title, "Base NO HARDWARE - " + r.full_path);
  r.full_path = "/" + std::string(56, 'a') + ".job";  // 61
  show_job_title(r);
  EXPECT_EQ(title, "Base NO HARDWARE - " + std::string(56, 'a') + ".job");
  // The title is not asked for again here: changing the mark must itself send the new text through
  // the set_title hook.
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
  // With the same settings, a store under operation 5 succeeds but leaves no copy in the backup
  // folder; only the plain store below does.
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
  // "take099.job" is never written: auto-store needs only its name, and raises 099 to 100.
  job_store().current.full_path = dir.file("take099.job").string();
  split_path(job_store().current);
  EXPECT_EQ(autostore_job(), kJobOk);
  EXPECT_TRUE(fs::exists(dir.file("take100.job")));
  // The source path moves on to the file just stored, so the next auto-store counts from 100.
  EXPECT_EQ(job_store().current.source_path, dir.file("take100.job").string());

  EXPECT_EQ(store_job_by_id(1), kJobOk);
  EXPECT_TRUE(fs::exists(dir.file("saveit.job")));
  EXPECT_EQ(store_job_by_id(0), kJobOk);  // AutoStoreJob off: nothing stored
  EXPECT_FALSE(fs::exists(dir.file("current.job")));
  // Emptied first, so the two waypoints found afterwards can only have come from the file.
  engine::reset_move_state(6);
  EXPECT_EQ(read_job_by_id(1), kJobOk);
  EXPECT_EQ(engine::move_state().nwayp, 2);

  engine::reset_move_state(6);
  job_store().current.folder = dir.path().string() + "/";
  EXPECT_FALSE(startup_read_job("", "/bin/Tavix"));  // no autoread.job
  // A start-up read that finds nothing also clears the current path, which still named a job
  // before the call.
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
  // Index 7 lies beyond the file's six axes (0 to 5), so this mark must survive the read.
  job_state().axes[7].axis_number = 77;
  job_request read = request(kReadJob, store.full_path);
  ASSERT_EQ(process_job_request(read), kJobOk);
  EXPECT_TRUE(shown.has("I Job has fewer axes than system"));
  EXPECT_EQ(job_state().axes[7].axis_number, 77);
  EXPECT_EQ(engine::move_state().nwayp, 2);
}

// The move of store `round` in the kill test: 32 axes, 2,500 waypoints
// (a file of several hundred kilobytes, written over many writes), each
// round's values its own.
void kill_test_move(int round) {
  engine::reset_move_state(32);
  engine::MoveState& m = engine::move_state();
  for (int i = 0; i < 2500; ++i) {
    (void)engine::addwayp();
    m.lastwayp->time = static_cast<float>(i);
    // Position values carry the round: round 3, axis 5 holds 3005. Files of different rounds
    // therefore differ, and the test can tell old from new.
    for (int a = 0; a < 32; ++a) m.lastwayp->pos[a] = static_cast<float>(round * 1000 + a);
  }
}
// Encodes in memory the file that a store of this round should write. It also leaves that round's
// move in the engine, which the forked child then relies on.
std::vector<std::uint8_t> kill_test_file(int round) {
  kill_test_move(round);
  return encode_job(gather_job_image(false), kFormat541, test::kWritten);
}
std::vector<std::string> temporaries(const fs::path& folder, const fs::path& job) {
  std::vector<std::string> t;
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.path() != job) t.push_back(e.path().filename().string());
  }
  return t;
}

// Stores killed at random points leave the old job or the new one byte for
// byte; the next store removes what they left.
TEST(JobStoreKill, KilledStoresLeaveTheOldOrTheNewJobAndNoTemporaryAfterTheNextStore) {
  SCOPED_TRACE(tavix::testing::seed_trace());
  std::mt19937_64 rng = tavix::testing::seeded_rng();
  tavix::testing::TempDir dir;
  const fs::path p = dir.file("big.job");
  fresh_state(32);
  job_request first = request(kStoreJob, p);
  first.skip_existence = true;
  kill_test_move(0);
  ASSERT_EQ(process_job_request(first), kJobOk);
  std::vector<std::uint8_t> old_file = kill_test_file(0);
  int old_round = 0;
  // Shows that the in-memory encoding matches a real store byte for byte; every later comparison
  // rests on this.
  ASSERT_EQ(file_bytes(p), old_file);
  int killed_while_writing = 0;
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::vector<std::uint8_t> new_file = kill_test_file(round);
    // Killed when the temporary holds this many bytes (past the whole
    // file: once the store is done).
    const std::size_t kill_at = std::uniform_int_distribution<std::size_t>(0, new_file.size() + new_file.size() / 8)(rng);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    // The child gets its own copy of the move and stores that; the parent's state does not change,
    // only the shared folder does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(done[0]);
      // The move of this round is the parent's, built just before.
      job_request r = request(kStoreJob, p);
      r.skip_existence = true;
      const char c = process_job_request(r) == kJobOk ? 'd' : 'f';
      if (write(done[1], &c, 1) != 1) _exit(4);
      // Waits for the parent's SIGKILL. Returning instead would let the child carry on as a second
      // copy of the test program.
      pause();
      _exit(0);
    }
    // With the parent's write end closed, a child that dies early causes a hang-up that wakes
    // poll, rather than an endless wait.
    close(done[1]);
    bool finished = false;
    for (;;) {
      // The store's end, or a millisecond: then the temporary's size again.
      pollfd pfd{done[0], POLLIN, 0};
      if (poll(&pfd, 1, 1) == 1) {
        finished = true;
        break;
      }
      std::size_t biggest = 0;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir.path(), ec)) {
        if (e.path() != p) biggest = std::max<std::size_t>(biggest, e.file_size(ec));
      }
      // A kill point past the file's size never ends the loop here; it waits for the child's byte.
      // A kill point of 0 stops at the first look, even with no temporary yet.
      if (biggest >= kill_at && kill_at <= new_file.size()) break;
    }
    kill(child, SIGKILL);
    int status = 0;
    // Once the child is reaped it can no longer touch the folder, so the bytes read next are
    // final.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(done[0]);
    const auto now = file_bytes(p);
    const bool is_old = now == old_file;
    const bool is_new = now == new_file;
    EXPECT_TRUE(is_old || is_new) << "the job is neither the old nor the new file (" << now.size() << " bytes)";
    if (!finished) ++killed_while_writing;
    // The file decides, not `finished`: a child killed after the rename but before its byte was
    // sent leaves the new job with `finished` still false.
    if (is_new) {
      old_file = new_file;
      old_round = round;
    }
    // The next store (of the job as the file now holds it) leaves the folder
    // with the job alone.
    if (round % 4 == 0) {
      // The engine holds this round's move, but the file may hold an earlier one. Rebuilding that
      // one makes the store write the same bytes, so `old_file` stays right.
      kill_test_move(old_round);
      job_request next = request(kStoreJob, p);
      next.skip_existence = true;
      ASSERT_EQ(process_job_request(next), kJobOk);
      EXPECT_EQ(temporaries(dir.path(), p), std::vector<std::string>{});
      EXPECT_EQ(file_bytes(p), old_file);
    }
  }
  // Guards against a run in which nearly every store finished before the kill and proved little.
  // About eight in nine kill points fall within the file's size.
  EXPECT_GT(killed_while_writing, 5);
}

TEST(JobStoreKill, OnlyTemporariesOfDeadStoresGo) {
  tavix::testing::TempDir dir;
  // A process id that no process has.
  pid_t dead = 4000000;
  while (kill(dead, 0) == 0 || errno == EPERM) --dead;
  const std::string live = std::to_string(getpid());
  const std::vector<std::string> stale = {".a.job." + std::to_string(dead) + "-AbC123", ".b.job.XyZ789"};
  // Each name misses one condition for removal: a living writer, a different extension (twice), a
  // held lock, and no leading dot.
  const std::vector<std::string> kept = {".a.job." + live + "-QwE456", ".profile.AbC123", ".c.dbf.XyZ789",
                                         ".a.job.held12", "a.job.AbC123"};
  for (const auto& n : stale) tavix::testing::write_file(dir.file(n), "x");
  for (const auto& n : kept) tavix::testing::write_file(dir.file(n), "x");
  // One whose writer holds its lock (an older store still writing).
  const int held = open(dir.file(".a.job.held12").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock ties the lock to this open of the file, so another open conflicts with it even within
  // the same process.
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  EXPECT_EQ(storage::remove_stale_temporaries(dir.path(), ".job"), 2);
  // Closed only after the sweep, because closing releases the lock that protects the file.
  close(held);
  for (const auto& n : stale) EXPECT_FALSE(fs::exists(dir.file(n))) << n;
  for (const auto& n : kept) EXPECT_TRUE(fs::exists(dir.file(n))) << n;
}

}  // namespace
}  // namespace tavix::jobs
