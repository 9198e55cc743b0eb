/*
 * Drives the icon slots against real files in a temporary folder and checks the slots, the files
 * left behind, the questions asked and the log. Files are written before rebuild is called,
 * because the slots learn about the folder there; commands then run against queued box answers.
 * The icon services, the message-box hook and the log sink are shared by the whole process, so the
 * fixture swaps them in and puts them back. The job store is not reset, so tests compare it with a
 * value read beforehand.
 */
#include "operator/tools/iconic/iconic_jobs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/log.h"
#include "operator/jobs/job_request.h"
#include "operator/tools/iconic/iconic_settings.h"
#include "platform/ui/dialogs.h"
#include "testing/temp_dir.h"

namespace tavix::iconic {
namespace {

namespace fs = std::filesystem;

// Lines are joined with nothing added between them, so tests search the text for a fragment
// instead of comparing whole lines.
class LogLines : public LogSink {
 public:
  void write(LogClass, std::string_view line) override { text += line; }
  std::string text;
};

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the file is complete before the next
// call reads it.
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Slots over a temporary icon-job folder; the boxes answered from a list,
// the questions kept, the axis names of a four-axis rig.
class IconicJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_iconic_services();
    iconic_services().axis_names = [] { return std::vector<std::string>{"Track", "Lift", "Pan", "Tilt"}; };
    // With no answer queued a box gets No, so a question the test did not expect is declined
    // instead of confirmed.
    old_hook_ = ui::set_message_box_hook([this](const ui::BoxRequest& r) {
      questions_.push_back(r.text);
      if (answers_.empty()) return ui::BoxAnswer::No;
      const ui::BoxAnswer a = answers_.front();
      answers_.erase(answers_.begin());
      return a;
    });
    old_sink_ = set_log_sink(&log_);
    jobs_.set_folder(dir_.path().string() + "/");
  }
  void TearDown() override {
    // The sink and the hook point into this fixture and would dangle once it is destroyed.
    set_log_sink(old_sink_);
    ui::set_message_box_hook(old_hook_);
    reset_iconic_services();
  }
  void settings(const std::string& body) {
    put(dir_.file(kSettingsFileName), "<?xml version=\"1.0\" encoding=\"Windows-1251\"?>\n<iconic>" + body + "</iconic>");
  }
  std::vector<bool> holding() const {
    std::vector<bool> h;
    for (int i = 0; i < jobs_.count(); ++i) h.push_back(jobs_.holds_job(i));
    return h;
  }

  testing::TempDir dir_;
  IconicJobs jobs_;
  std::vector<ui::BoxAnswer> answers_;
  std::vector<std::string> questions_;
  LogLines log_;
  LogSink* old_sink_ = nullptr;
  ui::MessageBoxHook old_hook_;
};

TEST_F(IconicJobsTest, SlotsComeFromTheFolder) {
  settings("<move_list_capacity>12</move_list_capacity>");
  put(dir_.file("1.job"), "x");
  put(dir_.file("3.job"), "x");
  put(dir_.file("3.jpg"), "x");
  put(dir_.file("5.jpg"), "x");  // a picture without its job
  jobs_.rebuild(600, 400);
  ASSERT_EQ(jobs_.count(), 12);
  std::vector<bool> want(12, false);
  // The index is the file number minus one: 1.job fills index 0, 3.job index 2, and 5.jpg alone
  // fills none.
  want[0] = want[2] = true;
  EXPECT_EQ(holding(), want);
  EXPECT_EQ(jobs_.slot(2)->job_path, dir_.path().string() + "/3.job");
  EXPECT_EQ(jobs_.slot(2)->icon_path, dir_.path().string() + "/3.jpg");
  EXPECT_EQ(jobs_.slot(12), nullptr);
  EXPECT_EQ(jobs_.slot(-1), nullptr);
}

TEST_F(IconicJobsTest, WithoutASettingsFileTheGridDecidesAndEveryAxisIsStored) {
  iconic_services().compute_grid = [](int w, int h, IconicGeometry& g) {
    g.cell_width = 140;
    // 600 by 400 gives 6 * 4 = 24 slots, and the width set through the reference must survive in
    // geometry().
    return (w / 100) * (h / 100);
  };
  jobs_.rebuild(600, 400);
  EXPECT_EQ(jobs_.count(), 24);
  EXPECT_EQ(jobs_.geometry().cell_width, 140);
  EXPECT_EQ(jobs_.axis_array(), (std::vector<int>{0, 1, 2, 3}));
  // No file: no warning.
  EXPECT_EQ(log_.text.find("WARNING"), std::string::npos);
}

TEST_F(IconicJobsTest, TitlesApplyOnlyToSlotsThatHoldJobs) {
  // Ids are slot numbers from 1. With four slots, 0 and 5 fall outside, the second title for 2
  // replaces the first, 3 has no job file, and an entry without an id is skipped.
  settings(
      "<move_list_capacity>4</move_list_capacity><title id=\"0\">zero</title><title id=\"5\">past</title>"
      "<title id=\"2\">first</title><title id=\"2\">later</title><title id=\"3\">empty slot</title>"
      "<title>no id</title>");
  put(dir_.file("2.job"), "x");
  // No grid is set, so its default would give one slot; the four come from the file's capacity.
  jobs_.rebuild(0, 0);
  ASSERT_EQ(jobs_.count(), 4);
  EXPECT_EQ(jobs_.slot(1)->title, "later");
  EXPECT_EQ(jobs_.slot(2)->title, "");
  EXPECT_EQ(jobs_.slot(0)->title, "");
  EXPECT_EQ(jobs_.slot(3)->title, "");
}

TEST_F(IconicJobsTest, AxesByNameSortedARepeatTwiceInTheArrayOnceInTheMap) {
  // Track is axis 0 and Tilt axis 3. Names must match in case, so tilt is dropped, as is the
  // unknown Zoom; the rest sort to 0, 3, 3.
  settings("<move_list_capacity>2</move_list_capacity><axis>Tilt</axis><axis>Track</axis><axis>Tilt</axis>"
           "<axis>tilt</axis><axis>Zoom</axis>");
  jobs_.rebuild(0, 0);
  EXPECT_EQ(jobs_.axis_array(), (std::vector<int>{0, 3, 3}));
  EXPECT_EQ(jobs_.axis_map().size(), 2u);
  // Saving turns the array back into names, so the file comes out in axis order with the repeat
  // kept.
  jobs_.save_settings();
  const IconicSettingsFile f = read_iconic_settings(dir_.file(kSettingsFileName));
  EXPECT_EQ(f.axes, (std::vector<std::string>{"Track", "Tilt", "Tilt"}));
}

TEST_F(IconicJobsTest, AFileWithoutAxesStoresAllAndWarns) {
  settings("<move_list_capacity>2</move_list_capacity>");
  jobs_.rebuild(0, 0);
  EXPECT_EQ(jobs_.axis_array(), (std::vector<int>{0, 1, 2, 3}));
  // A file that lacks axes warns; with no file at all the same fallback is silent.
  EXPECT_NE(log_.text.find("WARNING (UpdateMoveList): axis list not found in XML settings file"), std::string::npos);
}

TEST_F(IconicJobsTest, CapacityFourRoundTrips) {
  // The grid's 30 must lose to the file's 4, both on the first rebuild and after the save.
  iconic_services().compute_grid = [](int, int, IconicGeometry&) { return 30; };
  settings("<move_list_capacity>4</move_list_capacity>");
  put(dir_.file("4.job"), "x");
  jobs_.rebuild(1000, 1000);
  ASSERT_EQ(jobs_.count(), 4);
  jobs_.save_settings();
  jobs_.rebuild(1000, 1000);
  EXPECT_EQ(jobs_.count(), 4);
  EXPECT_EQ(read_iconic_settings(dir_.file(kSettingsFileName)).capacity, 4);
}

TEST_F(IconicJobsTest, NoSlotsKeepTheOldFile) {
  settings("<move_list_capacity>9</move_list_capacity>");
  const std::string before = read_all(dir_.file(kSettingsFileName));
  // rebuild was not called, so the list is empty; writing now would replace the stored capacity of
  // 9.
  jobs_.save_settings();
  EXPECT_EQ(read_all(dir_.file(kSettingsFileName)), before);
}

TEST_F(IconicJobsTest, CommandsOnEmptyOrMissingSlotsDoNothing) {
  settings("<move_list_capacity>3</move_list_capacity>");
  jobs_.rebuild(0, 0);
  // -1 and 3 lie outside the three slots, while 0 and 2 are inside but hold no job.
  for (int slot : {-1, 0, 2, 3}) {
    EXPECT_FALSE(jobs_.read_job(slot)) << slot;
    EXPECT_FALSE(jobs_.delete_job(slot)) << slot;
    EXPECT_FALSE(jobs_.clear_icon(slot)) << slot;
  }
  // Storing is tried only on a bad index, as an empty slot is a valid place to store into.
  EXPECT_FALSE(jobs_.store_job(3));
  EXPECT_FALSE(jobs_.edit_title(-1));
  EXPECT_TRUE(questions_.empty());
}

TEST_F(IconicJobsTest, OverwriteAnsweredNoWritesNothing) {
  settings("<move_list_capacity>3</move_list_capacity>");
  put(dir_.file("2.job"), "the old job");
  jobs_.rebuild(0, 0);
  answers_ = {ui::BoxAnswer::No};
  EXPECT_FALSE(jobs_.store_job(1));
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0], "Job #2\n\nDo you want to overwrite this job?");
  EXPECT_EQ(read_all(dir_.file("2.job")), "the old job");
  EXPECT_TRUE(jobs_.holds_job(1));
}

TEST_F(IconicJobsTest, DeleteAsksThenRemovesJobAndPicture) {
  settings("<move_list_capacity>3</move_list_capacity><title id=\"1\">keep?</title>");
  put(dir_.file("1.job"), "x");
  put(dir_.file("1.jpg"), "x");
  jobs_.rebuild(0, 0);
  answers_ = {ui::BoxAnswer::No};
  // True means the question was put, not that anything was deleted, so No also returns true here,
  // unlike in store_job.
  EXPECT_TRUE(jobs_.delete_job(0));
  EXPECT_TRUE(fs::exists(dir_.file("1.job")));
  answers_ = {ui::BoxAnswer::Yes};
  EXPECT_TRUE(jobs_.delete_job(0));
  EXPECT_EQ(questions_.back(), "Job #1\n\nDo you want to delete this job?");
  EXPECT_FALSE(fs::exists(dir_.file("1.job")));
  EXPECT_FALSE(fs::exists(dir_.file("1.jpg")));
  EXPECT_FALSE(jobs_.holds_job(0));
  EXPECT_EQ(jobs_.slot(0)->title, "");
  EXPECT_EQ(log_.text.find("Could not delete"), std::string::npos);

  // A picture that cannot be removed (a folder of files here) is logged.
  put(dir_.file("2.job"), "x");
  fs::create_directory(dir_.file("2.jpg"));
  put(dir_.file("2.jpg") / "in the way", "x");
  jobs_.rebuild(0, 0);
  answers_ = {ui::BoxAnswer::Yes};
  // The job file goes and the call still returns true, so a stuck picture does not undo the
  // deletion.
  EXPECT_TRUE(jobs_.delete_job(1));
  EXPECT_FALSE(fs::exists(dir_.file("2.job")));
  EXPECT_NE(log_.text.find("Could not delete \"" + dir_.file("2.jpg").string() + "\""), std::string::npos)
      << log_.text;
}

TEST_F(IconicJobsTest, ClearIconKeepsTheJob) {
  settings("<move_list_capacity>2</move_list_capacity>");
  put(dir_.file("2.job"), "x");
  put(dir_.file("2.jpg"), "x");
  jobs_.rebuild(0, 0);
  answers_ = {ui::BoxAnswer::Yes};
  EXPECT_TRUE(jobs_.clear_icon(1));
  EXPECT_EQ(questions_.back(), "Job #2\n\nDo you want to clear this job's icon?");
  EXPECT_TRUE(fs::exists(dir_.file("2.job")));
  EXPECT_FALSE(fs::exists(dir_.file("2.jpg")));
}

TEST_F(IconicJobsTest, DeleteAllOnEmptySlotsOnlyAsks) {
  settings("<move_list_capacity>3</move_list_capacity>");
  put(dir_.file("3.jpg"), "stray picture");
  jobs_.rebuild(0, 0);
  answers_ = {ui::BoxAnswer::Yes};
  EXPECT_TRUE(jobs_.delete_all_jobs());
  EXPECT_EQ(questions_, (std::vector<std::string>{"Do you want to delete all jobs?"}));
  // Slot 3 holds no job, so deleting all passes over it and its picture stays.
  EXPECT_TRUE(fs::exists(dir_.file("3.jpg")));

  put(dir_.file("1.job"), "x");
  put(dir_.file("2.job"), "x");
  jobs_.rebuild(0, 0);
  // One Yes covers both jobs; a question per job would have met an empty list, got No and kept the
  // second file.
  answers_ = {ui::BoxAnswer::Yes};
  EXPECT_TRUE(jobs_.delete_all_jobs());
  EXPECT_FALSE(fs::exists(dir_.file("1.job")));
  EXPECT_FALSE(fs::exists(dir_.file("2.job")));
  EXPECT_EQ(holding(), (std::vector<bool>{false, false, false}));
}

TEST_F(IconicJobsTest, ATitleEditIsWrittenAtOnce) {
  settings("<move_list_capacity>2</move_list_capacity>");
  put(dir_.file("2.job"), "x");
  jobs_.rebuild(0, 0);
  iconic_services().title_dialog = [](int n, const std::string& old) -> std::optional<std::string> {
    EXPECT_EQ(n, 2);
    EXPECT_EQ(old, "");
    return std::string("Crane up");
  };
  EXPECT_TRUE(jobs_.edit_title(1));
  // Read from disk without calling save_settings, which shows that edit_title saved it.
  const IconicSettingsFile f = read_iconic_settings(dir_.file(kSettingsFileName));
  EXPECT_EQ(f.titles, (std::vector<std::pair<int, std::string>>{{2, "Crane up"}}));
  // Cancel changes nothing but still counts as done.
  iconic_services().title_dialog = [](int, const std::string&) { return std::optional<std::string>(); };
  EXPECT_TRUE(jobs_.edit_title(1));
  EXPECT_EQ(jobs_.slot(1)->title, "Crane up");
}

TEST_F(IconicJobsTest, AnOverlongPathIsRefusedNotCut) {
  // The 300 letters alone exceed the limit of 260, whatever the length of the temporary folder's
  // path.
  const std::string path = dir_.path().string() + "/" + std::string(300, 'a') + ".job";
  answers_ = {ui::BoxAnswer::Ok};
  EXPECT_NE(iconic_job_request(0, path), 0);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_NE(questions_[0].find("longer than 260 characters"), std::string::npos);
}

// A read waits for the rig at rest and is refused when it does not come to
// rest: the loaded job stays, the head modes are not refreshed.
TEST_F(IconicJobsTest, AReadIsRefusedWhileTheRigIsNotIdle) {
  put(dir_.file("1.job"), "x");
  int waits = 0, refreshes = 0;
  // Counts the call and answers not idle; the count of 1 below shows that a refused read does not
  // ask again.
  iconic_services().wait_for_idle = [&] { return ++waits, false; };
  iconic_services().refresh_head_modes = [&] { ++refreshes; };
  const std::string before = jobs::job_store().current.full_path;
  EXPECT_EQ(iconic_job_request(jobs::kReadJob, dir_.file("1.job").string()), 1);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(refreshes, 0);
  EXPECT_EQ(jobs::job_store().current.full_path, before);
  EXPECT_NE(log_.text.find("refused - the rig is not idle"), std::string::npos) << log_.text;
}

// A store the job store cannot write (its path is a folder of files here)
// says so and leaves the slot as it was: empty, the title given on the way
// taken back, the settings file too, and the loaded job's name kept.
TEST_F(IconicJobsTest, AFailedStoreKeepsTheSlotAsItWas) {
  settings("<move_list_capacity>3</move_list_capacity>");
  // A folder at the job's path does not make the slot hold a job, so the store starts from an
  // empty slot.
  fs::create_directory(dir_.file("1.job"));
  put(dir_.file("1.job") / "in the way", "x");
  jobs_.rebuild(0, 0);
  ASSERT_FALSE(jobs_.holds_job(0));
  const std::string loaded = jobs::job_store().current.full_path;
  iconic_services().title_dialog = [](int, const std::string&) { return std::optional<std::string>("Crane up"); };
  answers_ = {ui::BoxAnswer::Ok};
  EXPECT_FALSE(jobs_.store_job(0));
  // back() on an empty vector is undefined, so the test must stop here if nothing was asked.
  ASSERT_FALSE(questions_.empty());
  EXPECT_EQ(questions_.back(), "Job #1\n\nThe job could not be saved.");
  EXPECT_FALSE(jobs_.holds_job(0));
  EXPECT_EQ(jobs_.slot(0)->title, "");
  // The title was accepted in the dialog before the store failed, so it has to be gone from the
  // file as well as the slot.
  EXPECT_EQ(read_all(dir_.file(kSettingsFileName)).find("Crane up"), std::string::npos);
  EXPECT_EQ(jobs::job_store().current.full_path, loaded);
  EXPECT_NE(log_.text.find("Store of icon job"), std::string::npos) << log_.text;
}

}  // namespace
}  // namespace tavix::iconic
