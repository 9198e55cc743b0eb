// The Cartesians Setup window on the link to the built-in controller core: a
// typed limit saved changes only its cart of carts.dbf and applied reaches
// the engine in radians; refusals send nothing; the units line follows the
// cart; stepping wraps with the carts in use; the controller list offers the
// mimic boards fitted.

#include <cmath>

#include "operator/setup/axis/cart_setup_page.h"
#include "operator/tavix/setup_window_test_support.h"
#include "operator/widgets/choice_list.h"

namespace tavix {
namespace {

// The helpers look up the window or control afresh on each call, so they act on whichever
// Cartesians Setup window is open at that moment.
class CartSetupWindow : public tavix::testing::SetupWindowTest {
 protected:
  void SetUp() override {
    SetupWindowTest::SetUp();
    // Only a destination for the start-up load; the array goes when SetUp returns and no test sees
    // it.
    std::array<Cartdata, kCartCount> carts{};
    setup::load_carts_at_startup(carts);
  }
  void close_windows() override { setup::close_cartesians_setup(); }
  void press(int command) { SetupWindowTest::press(setup::cartesians_setup_window(), command); }
  void type_into(const char* label, const std::string& text) {
    SetupWindowTest::type_into(setup::cartesians_setup_control(label), text);
  }
  // Returns the whole file as raw bytes, so that tests can compare it before and after a save.
  std::string carts_file() const { return tavix::testing::read_file(dir_.file("carts.dbf")); }
};

// Follows one typed value through two steps: Save writes it to the file as typed, in degrees, and
// Apply puts it in the engine's table in radians, so 90 is read back as 90 and then as about
// 1.5708.
TEST_F(CartSetupWindow, ASavedLimitChangesOnlyItsCartAndApplyStoresRadians) {
  setup::show_cartesians_setup(2);
  widgets::CDialogWindow* d = setup::cartesians_setup_window();
  ASSERT_NE(d, nullptr) << error_text();
  EXPECT_EQ(d->text(), "Cartesians Setup");
  // Opening cart 7 while cart 2 shows only re-targets the window.
  setup::show_cartesians_setup(7);
  EXPECT_EQ(setup::cartesians_setup_window(), d);
  EXPECT_EQ(setup::cart_work().number, 7);
  EXPECT_EQ(fixed_text(setup::cart_work().name), "Tilt");

  const std::string before = carts_file();
  // A fatal failure inside a helper only returns from that helper; the macro ends the test as
  // well, so no later step runs on a value that was never typed.
  ASSERT_NO_FATAL_FAILURE(type_into("Maximum Limit ", "90"));
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  const std::string after = carts_file();
  // Equal sizes come first because the comparisons below cut both texts at the same offsets.
  ASSERT_EQ(after.size(), before.size());
  // Cart 7 is expected in slot 8, one past its number, because a slot of the same size comes ahead
  // of cart 0. Everything before and after that slot must match byte for byte.
  const std::size_t at = 8 * Cartdata::kSize;
  EXPECT_EQ(after.substr(0, at), before.substr(0, at));
  EXPECT_EQ(after.substr(at + Cartdata::kSize), before.substr(at + Cartdata::kSize));
  Cartdata saved{};
  ASSERT_EQ(setup::read_cart_dbf(&saved, 7, true), 1);
  EXPECT_EQ(saved.max_limit, 90.0f);
  // Saving left the engine alone; Apply stores the engine form.
  EXPECT_NE(link::cart_table()[7].max_limit, static_cast<float>(M_PI / 2));
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "");
  // Allows for float rounding in the conversion from degrees, which the exact comparison of 90 in
  // the file does not need.
  EXPECT_FLOAT_EQ(link::cart_table()[7].max_limit, static_cast<float>(M_PI / 2));
}

TEST_F(CartSetupWindow, RefusedSaveAndApplyTouchNeitherFileNorEngine) {
  setup::show_cartesians_setup(3);
  ASSERT_NE(setup::cartesians_setup_window(), nullptr) << error_text();
  ASSERT_NO_FATAL_FAILURE(type_into("Minimum Limit ", "-5"));
  // Both snapshots are taken after the typing, so they show what the refused commands do and not
  // what the edit does. The engine's record is copied, since a reference would follow any change.
  const std::string before = carts_file();
  const Cartdata engine_before = link::cart_table()[3];
  setup::setup_page_state().privileged_user = 0;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdSave));
  EXPECT_EQ(error_text(), " Only Privileged Users can Save data ");
  EXPECT_EQ(carts_file(), before);

  // Mimic learn is named first, even during a run.
  bool learning = true;
  // The hook captures the local by reference, so clearing it below changes the page's answer
  // without installing a new hook.
  setup::setup_page_state().mimic_learn_on = [&] { return learning; };
  widgets::widget_state().run_active = 1;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), " Mimic Learn must be turned off before \n making any changes to cart parameters ");
  // With learning off, the active run is the one remaining reason to refuse, which brings out the
  // second message.
  learning = false;
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdApply));
  EXPECT_EQ(error_text(), "Cannot download Cart Setups at runtime");
  // Comparing the bytes covers the whole record, not just the limit that was typed.
  EXPECT_EQ(record_bytes(link::cart_table()[3]), record_bytes(engine_before));
}

TEST_F(CartSetupWindow, UnitsFollowTheCartAndSteppingWrapsOverTheCartsInUse) {
  struct Case {
    int cart;
    const char* units;
  };
  // Carts 11 and 12 lie on either side of a change from degrees to metres, which the Next step
  // below crosses again.
  for (const Case c : {Case{0, "Units in Metres"}, Case{6, "Units in Degrees"}, Case{11, "Units in Degrees"},
                       Case{12, "Units in Metres"}}) {
    setup::show_cartesians_setup(c.cart);
    ASSERT_NE(setup::cartesians_setup_window(), nullptr) << error_text();
    EXPECT_EQ(setup::cartesians_units_text(), c.units) << c.cart;
  }
  // Stepping gives the same units as opening.
  setup::show_cartesians_setup(11);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdNext));
  EXPECT_EQ(setup::cart_work().number, 12);
  EXPECT_EQ(setup::cartesians_units_text(), "Units in Metres");
  setup::show_cartesians_setup(0);
  ASSERT_NO_FATAL_FAILURE(press(widgets::kCmdPrevious));
  // Stepping back from cart 0 lands on the last cart in use, whose number is one less than the
  // count.
  EXPECT_EQ(setup::cart_work().number, setup::kCartsInUse - 1);
  EXPECT_EQ(fixed_text(setup::cart_work().name), "Target");
}

// One board accounts for four Mimic entries, listed after the two fixed choices.
TEST_F(CartSetupWindow, TheControllerListOffersTheFittedMimicBoards) {
  storage::main_settings().EasySelect = 1;
  storage::main_settings().VYQMimicBoards = 1;
  setup::show_cartesians_setup(4);
  // The cast gives null both for a missing control and for one of another type, so the assertion
  // below catches either before the list is used.
  auto* list = dynamic_cast<widgets::CMultiSelect*>(setup::cartesians_setup_control("Controller:  "));
  ASSERT_NE(list, nullptr) << error_text();
  std::vector<std::string> offered;
  for (int i = 0; i < list->count(); ++i) offered.push_back(list->item(i));
  EXPECT_EQ(offered, (std::vector<std::string>{"No Controller", "None", "Mimic 1", "Mimic 2", "Mimic 3", "Mimic 4"}));
}

TEST_F(CartSetupWindow, TheMimicDisplayAndAnUnknownCartKeepThePageShut) {
  setup::setup_page_state().mimic_blocks_cart_setup = [] { return true; };
  setup::show_cartesians_setup(1);
  EXPECT_EQ(setup::cartesians_setup_window(), nullptr);
  EXPECT_EQ(error_text(),
            "Cart setups cannot be adjusted when the mimic\n display is activated as it also accesses these setups\n"
            " hide the mimic display to access other values");
  // The hook is cleared so that the cart number alone can be what keeps the page shut.
  setup::setup_page_state().mimic_blocks_cart_setup = nullptr;
  // Carts run from 0 to kCartsInUse - 1, so this is the first number out of range.
  setup::show_cartesians_setup(setup::kCartsInUse);
  EXPECT_EQ(setup::cartesians_setup_window(), nullptr);
}

}  // namespace
}  // namespace tavix
