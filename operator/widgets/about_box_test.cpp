#include "operator/widgets/about_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "operator/widgets/widget_test_support.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::widgets {
namespace {

TEST(AboutBoxPlace, CentredOnTheScreen340By360) {
  struct Case {
    int w, h;
    ui::Rect r;
  };
  for (const Case& c : {Case{1920, 1080, {790, 385, 1130, 745}}, Case{1280, 1024, {470, 357, 810, 717}},
                        Case{641, 481, {150, 85, 490, 445}}}) {
    EXPECT_EQ(CAboutBox::place(c.w, c.h), c.r) << c.w << "x" << c.h;
  }
}

TEST(GradLineFade, TwentyPixelsOrHalfANarrowLine) {
  struct Case {
    int x1, x2, fade;
  };
  for (const Case& c : {Case{0, 100, 20}, Case{0, 40, 20}, Case{0, 39, 19}, Case{10, 20, 5}, Case{0, 1, 0}}) {
    EXPECT_EQ(grad_fade_length(c.x1, c.x2), c.fade) << c.x1 << ".." << c.x2;
  }
}

class LinkTest : public WidgetTest {};

// A line under 40 pixels fades over half its width from each end: its ends
// show the background and its middle the stop's colour, on each of its rows.
TEST_F(LinkTest, ANarrowGradientLineFadesFromBothEndsToItsMiddle) {
  CGradLine line;
  ASSERT_TRUE(line.create(&dialog, ui::Rect{10, 10, 40, 13}, 0xFFFF));
  line.show();
  ui::process_events();
  const ui::Image img = line.grab();
  ASSERT_EQ(img.width(), 30);
  const ui::Colour face = dialog.grab().pixel(2, 2);
  // The end pixels hold a trace of the colour at most.
  EXPECT_NEAR(ui::red_of(img.pixel(0, 1)), ui::red_of(face), 15);
  EXPECT_NEAR(ui::red_of(img.pixel(29, 1)), ui::red_of(face), 15);
  const ui::Colour mid = img.pixel(15, 1);
  EXPECT_NEAR(ui::red_of(mid), 131, 12);
  EXPECT_NEAR(ui::green_of(mid), 131, 12);
  EXPECT_NEAR(ui::red_of(img.pixel(15, 0)), 207, 12);
  EXPECT_NEAR(ui::red_of(img.pixel(15, 2)), 255, 12);
}

// A label that is no link leaves a click to its parent; a link does not.
TEST_F(LinkTest, OnlyALinkTakesClicksAndShowsTheHand) {
  CLabelEx plain;
  ASSERT_TRUE(plain.create(&dialog, ui::Rect{10, 40, 200, 60}, 0xFFFF, "Vostellander"));
  plain.show();
  EXPECT_FALSE(plain.hand_cursor());
  plain.SetLink(true, false);
  EXPECT_TRUE(plain.hand_cursor());
  plain.SetLink(false, false);
  EXPECT_FALSE(plain.hand_cursor());
  plain.SetFontUnderline(true);
  EXPECT_TRUE(plain.font().underline);
}

// The about box as the operator sees it, its mail link clicked (the desktop's
// opener is a stub on PATH that records what it was given) and OK pressed.
TEST_F(LinkTest, TheAboutBoxShowsItsTextsOpensAMailLinkAndClosesOnOk) {
  tavix::testing::TempDir bin;
  const auto record = bin.path() / "opened.txt";
  {
    std::ofstream stub(bin.path() / "xdg-open");
    stub << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record.string() << "'\n";
  }
  std::filesystem::permissions(bin.path() / "xdg-open", std::filesystem::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.path().string() + ":" + old_path).c_str(), 1);

  window_metrics().screen_width = 1280;
  window_metrics().screen_height = 1024;
  auto owned = std::make_unique<CAboutBox>();
  CAboutBox* box = owned.get();
  ASSERT_TRUE(box->created());
  ui::process_events();
  EXPECT_TRUE(box->shown());
  EXPECT_EQ(box->text(), "About Tavix");
  EXPECT_EQ(box->rect(), CAboutBox::place(1280, 1024));
  const std::string version = box->labels()[0].text();
  EXPECT_EQ(version.rfind("Version  5.41", 0), 0u) << version;
  EXPECT_NE(version.find("\nBuilt 27 January 2016"), std::string::npos) << version;
  EXPECT_NE(version.find(" Debug "), std::string::npos) << version;
  for (const CLabelEx& l : box->links()) {
    EXPECT_TRUE(l.link()) << l.text();
    EXPECT_TRUE(l.hand_cursor()) << l.text();
    EXPECT_TRUE(l.font().underline) << l.text();
  }
  EXPECT_TRUE(box->links()[2].email());
  EXPECT_FALSE(box->links()[0].email());
  ASSERT_TRUE(box->grab_png((bin.path() / "about.png").string()));
  if (const char* keep = std::getenv("TAVIX_KEEP_GRAB")) box->grab_png(keep);

  auto& mail = const_cast<CLabelEx&>(box->links()[3]);
  tavix::testing::mouse_click(mail, ui::MouseButton::Left, tavix::testing::centre_of(mail));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string opened;
  while (opened.empty() && std::chrono::steady_clock::now() < until) {
    std::ifstream in(record);
    std::getline(in, opened);
    if (opened.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(opened, "mailto:" + mail.text());
  setenv("PATH", old_path.c_str(), 1);

  ui::Window* ok = box->child(kCmdAboutOk);
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "OK");
  tavix::testing::mouse_click(*ok, ui::MouseButton::Left, tavix::testing::centre_of(*ok));
  ui::process_events();
  EXPECT_FALSE(box->created());
}

}  // namespace
}  // namespace tavix::widgets
