// The lookup table check and acceptance, and copying another axis's settings
// into the axis page's working copy.

#include "operator/setup/axis/axis_copy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/blank.h"
#include "operator/setup/axis/axis_setup_page.h"
#include "operator/setup/common/record_files.h"
#include "operator/shell/messages.h"
#include "operator/storage/dbf_test_support.h"
#include "operator/storage/fresh_settings.h"

namespace tavix::setup {
namespace {

// Stands in for the message windows: error texts are kept in the order shown, so tests can compare
// both wording and number.
struct Recorded : shell::HeadlessMessages {
  int show_error(const std::string& text) override {
    errors.push_back(text);
    return static_cast<int>(text.size());
  }
  std::vector<std::string> errors;
};

// Gives each test settings files in a temporary directory, a recorder for errors and an empty
// working record.
class AxisCopy : public storage::test::DbfFixture {
 protected:
  void SetUp() override {
    DbfFixture::SetUp();
    ASSERT_EQ(storage::write_fresh_settings(dir.path(), storage::FreshSettingsOptions{8, 1, 2}), "");
    storage::main_settings().SoftAxes = 8;
    shell::install_message_windows(&messages);
    // The curve and the working record are shared by the whole process. They are cleared before
    // and after each test so that no table carries over.
    reset_axis_lookup_curve();
    axis_work() = Axisdata{};
  }
  void TearDown() override {
    // The recorder is a member of the fixture, so it is uninstalled before it is destroyed.
    shell::install_message_windows(nullptr);
    reset_axis_lookup_curve();
    axis_work() = Axisdata{};
    storage::main_settings() = storage::MainSettings{};
    DbfFixture::TearDown();
  }
  // 20 entries: the given ones, blank after.
  static std::array<float, 20> column(std::initializer_list<float> v) {
    std::array<float, 20> c{};
    // Unused entries must be blank and not 0: a 0 is a valid table value and would be counted as a
    // point. Takes at most 20 values.
    c.fill(blank_float());
    std::copy(v.begin(), v.end(), c.begin());
    return c;
  }
  Recorded messages;
};

TEST_F(AxisCopy, LookupTablesAreCountedAndCheckedForStrictMonotony) {
  const float b = blank_float();
  struct Case {
    const char* what;
    std::array<float, 20> in;
    std::array<float, 20> out;
    int expected;
    const char* message;
  };
  // Expected is the number of leading points, or -1 for a refusal. A blank second output leaves
  // one point, which passes because a single point has no direction. Outputs 3, 2, 2 fail on the
  // second step, where the difference is 0 after a fall.
  const std::vector<Case> cases = {
      {"rising both", column({0, 10, 20}), column({1, 2, 3}), 3, nullptr},
      {"falling input, rising output", column({30, 20, 10}), column({1, 2, 3}), 3, nullptr},
      {"blank third input stops the count", column({0, 10, b, 30, 40}), column({1, 2, 3, 4, 5}), 2, nullptr},
      {"blank second output", column({0, 10, 20}), column({1, b, 3}), 1, nullptr},
      {"equal inputs", column({0, 10, 10, 20}), column({1, 2, 3, 4}), -1,
       " Invalid spline input data \n 0 difference or change in direction"},
      {"input turns back", column({0, 10, 5}), column({1, 2, 3}), -1,
       " Invalid spline input data \n 0 difference or change in direction"},
      {"equal falling outputs", column({0, 10, 20}), column({3, 2, 2}), -1,
       " Invalid spline output data \n 0 difference or change in direction"},
      {"equal rising outputs", column({0, 10, 20}), column({1, 2, 2}), -1,
       " Invalid spline output data \n 0 difference or change in direction"},
  };
  for (const Case& c : cases) {
    messages.errors.clear();
    EXPECT_EQ(check_lens_table(c.in.data(), c.out.data(), 20, true), c.expected) << c.what;
    if (c.message != nullptr) {
      // Compares the whole list, so a second message would fail the case as well.
      EXPECT_EQ(messages.errors, std::vector<std::string>{c.message}) << c.what;
    } else {
      EXPECT_TRUE(messages.errors.empty()) << c.what;
    }
    // Without reporting the answer is the same and nothing is shown.
    messages.errors.clear();
    EXPECT_EQ(check_lens_table(c.in.data(), c.out.data(), 20, false), c.expected) << c.what;
    EXPECT_TRUE(messages.errors.empty()) << c.what;
  }
}

TEST_F(AxisCopy, AnAcceptedTableBuildsTheCurveAndARefusedOneChangesNothing) {
  // Falling inputs with rising outputs are valid, as each column is judged by its own direction.
  const auto in = column({30, 20, 10});
  const auto out = column({1, 2, 3});
  ASSERT_TRUE(accept_lookup_table(in.data(), out.data()));
  EXPECT_EQ(axis_work().lookup_controller[1], 20.0f);
  EXPECT_EQ(axis_work().lookup_axis[2], 3.0f);
  // The blanks are copied too, so entries left from an earlier table cannot survive behind a
  // shorter one.
  EXPECT_TRUE(is_blank_value(axis_work().lookup_axis[3]));
  // Stays 0 although a curve now exists: the record never holds its address.
  EXPECT_EQ(axis_work().lookup_curve_ptr, 0u);
  // Kept to compare after the refusal: the same address shows that the curve was not rebuilt or
  // dropped.
  const root::cseg* accepted = axis_lookup_curve().get();
  ASSERT_NE(accepted, nullptr);

  const Axisdata before = axis_work();
  const auto bad_in = column({0, 10, 10, 20});
  const auto bad_out = column({1, 2, 3, 4});
  EXPECT_FALSE(accept_lookup_table(bad_in.data(), bad_out.data()));
  // The check's own message comes first, then the one from accept_lookup_table.
  EXPECT_EQ(messages.errors, (std::vector<std::string>{" Invalid spline input data \n 0 difference or change in direction",
                                                       "  Invalid Algo Spline input values. "}));
  // Comparing bytes also catches a change in a field this test does not name.
  EXPECT_EQ(record_bytes(axis_work()), record_bytes(before));
  EXPECT_EQ(axis_lookup_curve().get(), accepted);
}

TEST_F(AxisCopy, CopyingKeepsTheAxisIdentityAndWiringAndAFailedReadKeepsTheRecord) {
  Axisdata work{};
  ASSERT_EQ(read_axis_dbf(&work, 5), 1);
  // Number and wiring get known values, so the checks after the copy can tell whether they were
  // kept.
  work.axis_number = 5;
  work.board = 3;
  work.port = 4;
  work.control_mode = 2;
  Axisdata source{};
  ASSERT_EQ(read_axis_dbf(&source, 2), 1);
  // The source is given a velocity and a name of its own and written back, so that finding them in
  // the copy proves they were read from disk.
  source.max_velocity = 77.0f;
  set_fixed_text(source.name, "Source");
  ASSERT_EQ(write_axis_dbf(&source, 2), 1);

  ASSERT_TRUE(copy_axis_settings(work, 2));
  EXPECT_EQ(fixed_text(work.name), "Source");
  EXPECT_EQ(work.max_velocity, 77.0f);
  EXPECT_EQ(work.type, source.type);
  EXPECT_EQ(work.axis_number, 5);
  EXPECT_EQ(work.board, 3);
  EXPECT_EQ(work.port, 4);
  EXPECT_EQ(work.control_mode, 2);

  // The page's action: a source outside the axes is refused and keeps the record.
  axis_work() = work;
  // Far outside the 8 axes of this setup, so it is refused before any read.
  int bad = 40;
  // No window or page is needed: the dialog argument is not used, and the refusal returns before
  // anything is closed or refreshed.
  copy_axis_from(nullptr, &bad);
  EXPECT_EQ(messages.errors, std::vector<std::string>{"File read error, axis data not read in.\n"});
  EXPECT_EQ(record_bytes(axis_work()), record_bytes(work));
}

}  // namespace
}  // namespace tavix::setup
