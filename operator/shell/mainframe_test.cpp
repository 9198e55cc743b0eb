#include "operator/shell/mainframe.h"

#include <gtest/gtest.h>

#include "operator/shell/graph_windows.h"
#include "operator/shell/messages.h"
#include "operator/widgets/dialog_window.h"
#include "operator/shell/shell_test_support.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/app.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/text_fit.h"
#include "testing/temp_dir.h"
#include "testing/ui/input_glue.h"

namespace tavix::shell {
namespace {

class MainFrameTest : public ::testing::Test {
 protected:
  // These globals survive from one test to the next. They are reset before a window is built, so a
  // test that needs other values, such as its own lamp services, sets them in its body.
  void SetUp() override {
    ui::ensure_application();
    widgets::reset_widget_state();
    widgets::led_services() = widgets::LedServices{};
    reset_graph_windows();
    reset_messages();
  }
  // The lamp services may still hold a test's lambdas, so they are replaced with empty ones.
  // Events still waiting are then run here rather than in the next test.
  void TearDown() override {
    widgets::led_services() = widgets::LedServices{};
    ui::process_events();
  }
  // Only the size and font are fixed; the remaining settings keep their defaults, and a test
  // changes just the ones it is about.
  static MainWindowConfig sized(int w, int h) {
    MainWindowConfig c;
    c.screen_width = w;
    c.screen_height = h;
    c.default_font = "Sans Serif";
    return c;
  }
};

TEST_F(MainFrameTest, GrabShowsTheStatusRowAndItsLamps) {
  MainWindowConfig config = sized(1024, 768);
  config.network_direct = 1;
  config.vyq_nwd_board = true;
  widgets::led_services().load_boards = [] { return 4; };
  // The two flags pick the lamp colour: nodes 0 and 1 give {true, false} and show green, node 2
  // gives {true, true} and shows red, node 3 gives {false, false} and shows grey.
  widgets::led_services().node_flags = [](int node) { return widgets::NodeFlags{node <= 2, node == 2}; };
  std::vector<std::string> built;
  MainWindowServices services;
  // The builder is found by the area's index. It notes the title, size and create flag it was
  // given, and paints a background colour that the last pixel check of this test looks for.
  services.build_area[static_cast<size_t>(MainArea::Numeric)] = [&](CTavixWnd& a, int w, int h, bool create) {
    built.push_back(a.title() + " " + std::to_string(w) + "x" + std::to_string(h) + (create ? " new" : ""));
    a.SetBackgroundColour(ui::rgb(200, 200, 255));
  };
  CMainWindow main(config, services);
  ASSERT_TRUE(main.Create());
  EXPECT_EQ(main_window(), &main);
  EXPECT_EQ(main.text(), "Tavix 5.41 - 27 January 2016 - ");
  main.show_initial();
  main.layout_main_window(true);
  // A text of several lines shows its last line in the one row.
  main.show_status("Welcome to \nTAVIX \nAxes engaged\n");

  const MainLayout& l = main.layout();
  const widgets::WindowMetrics& m = widgets::window_metrics();
  EXPECT_EQ(l.main_area.width(), main.client_size().width);
  // The main area and the status row share out the client height with nothing left between them.
  EXPECT_EQ(l.main_area.height() + l.row_height, main.client_size().height);
  EXPECT_EQ(m.main_area_width, l.main_area.width());
  EXPECT_EQ(m.row_height, l.row_height);
  // One entry means the numeric area was built once, even though the window was both shown and
  // laid out.
  ASSERT_EQ(built.size(), 1u);
  EXPECT_EQ(built[0], "Numeric Window " + std::to_string(l.main_area.width()) + "x" +
                          std::to_string(l.main_area.height()) + " new");
  EXPECT_TRUE(main.area(MainArea::Numeric)->shown());
  EXPECT_FALSE(main.area(MainArea::Timelapse)->shown());
  EXPECT_EQ(main.area(MainArea::Laconic), nullptr);  // Laconic off: never made

  testing::TempDir tmp;
  std::string png = tmp.file("main.png").string();
  // The picture goes through a PNG file and back, so the saving is tested along with the drawing.
  ASSERT_TRUE(main.grab_png(png));
  ui::Image shot = ui::Image::load(png);
  ASSERT_FALSE(shot.empty());
  // Half way down the status row, so one y serves the panes and the lamps alike.
  const int y = l.status_information.top + l.row_height / 2;
  // Status texts: button-face panes; the information pane holds the latest line.
  EXPECT_EQ(shot.pixel(l.status_information.right - 3, y), ui::button_face_colour());
  EXPECT_EQ(shot.pixel(l.status_hhb_speed.left + 3, y), ui::button_face_colour());
  EXPECT_EQ(main.status_information().text(), "Axes engaged");
  int dark = 0;
  // Counts dark pixels, those with red below 128, in the first 200 columns. Looking for some dark
  // pixels keeps the check independent of the exact shape of the letters.
  for (int x = 0; x < 200; ++x) dark += ui::red_of(shot.pixel(x, y)) < 128 ? 1 : 0;
  EXPECT_GT(dark, 0) << "no text drawn in the information pane";
  // Lamps: slot 0 node 0 green, slot 1 blank, slot 2 node 1 green, slot 3 node 2 red, slot 4 node 3 grey.
  auto lamp = [&](int slot) { return shot.pixel(l.led_rects[static_cast<size_t>(slot)].left + 7, y); };
  EXPECT_EQ(lamp(0), ui::rgb(0, 200, 0));
  EXPECT_EQ(lamp(1), ui::button_face_colour());
  EXPECT_EQ(lamp(2), ui::rgb(0, 200, 0));
  EXPECT_EQ(lamp(3), ui::rgb(230, 0, 0));
  EXPECT_EQ(lamp(4), ui::rgb(150, 150, 150));
  EXPECT_EQ(main.node_led(0)->id(), 0);  // lamp ids are node indexes
  EXPECT_EQ(main.node_led(1)->id(), kBlankLamp);
  // Slot and node differ because the blank lamp takes slot 1: slot 3 carries node 2.
  EXPECT_EQ(main.node_led(3)->id(), 2);
  // The main display area above shows the numeric editor's area.
  EXPECT_EQ(shot.pixel(l.main_area.width() / 2, l.main_area.height() / 2), ui::rgb(200, 200, 255));
}

TEST_F(MainFrameTest, DefaultDisplayFollowsThePrecedenceOfTheSettings) {
  struct Case {
    int iconic, timelapse, laconic, waypoint, spin;
    MainArea shown;
    int kind;
  };
  // A setting claims the display only at 2; at 0 or 1 the choice passes on to the next column. In
  // the second row iconic is 1, so timelapse at 2 wins although the later ones are 2 as well. When
  // none is 2, the numeric area is shown with kind 0.
  const Case cases[] = {
      {2, 2, 2, 2, 2, MainArea::Iconic, kDisplayIconic},
      {1, 2, 2, 2, 2, MainArea::Timelapse, kDisplayTimelapse},
      {0, 1, 2, 2, 2, MainArea::Laconic, kDisplayLaconic},
      {0, 1, 1, 2, 2, MainArea::WaypointIcons, kDisplayWaypointIcons},
      {0, 1, 0, 1, 2, MainArea::SpinRig, kDisplaySpinRig},
      {0, 1, 0, 0, 1, MainArea::Numeric, 0},
  };
  for (const Case& c : cases) {
    MainWindowConfig config = sized(800, 600);
    config.iconic = c.iconic;
    config.timelapse_display = c.timelapse;
    config.laconic = c.laconic;
    config.waypoint_icons = c.waypoint;
    config.spin_rig = c.spin;
    // Starts at 0, so the later check for 0 also holds when the service isn't called at all; only
    // the iconic case needs a call with 1.
    int mimic = 0;
    MainWindowServices services;
    services.set_mimic_display = [&](int v) { mimic = v; };
    CMainWindow main(config, services);
    ASSERT_TRUE(main.Create());
    main.layout_main_window(true);
    EXPECT_EQ(main.display_kind(), c.kind) << static_cast<int>(c.shown);
    EXPECT_TRUE(main.area(c.shown)->shown()) << static_cast<int>(c.shown);
    int shown = 0;
    for (int a = 0; a < kMainAreaCount; ++a) {
      CTavixWnd* w = main.area(static_cast<MainArea>(a));
      // An area may be null, as the Laconic one is when its setting is off, so the pointer is
      // tested before it is asked. The sum must be 1: showing the right area is not enough if
      // another stays visible too.
      shown += (w != nullptr && w->shown()) ? 1 : 0;
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(mimic, c.shown == MainArea::Iconic ? 1 : 0);
  }
}

TEST_F(MainFrameTest, ResizeLaysOutAgainAndMovesTheGraphWindows) {
  std::vector<int> switched;
  MainWindowServices services;
  services.switch_display = [&](int k) { switched.push_back(k); };
  CMainWindow main(sized(800, 600), services);
  ASSERT_TRUE(main.Create());
  main.move(ui::Rect{0, 0, 800, 600});
  main.show();
  main.layout_main_window(true);
  // Made while the window is still 800 wide, so a match with the 1000 wide layout further down
  // proves that the graph window was moved.
  create_graph_windows(0);
  main.move(ui::Rect{0, 0, 1000, 700});
  // Runs waiting events before the checks, so that any part of the resize that goes through the
  // queue is done.
  ui::process_events();
  EXPECT_EQ(main.layout().main_area.width(), 1000);
  EXPECT_EQ(main.area(MainArea::Numeric)->rect(), main.layout().main_area);
  EXPECT_EQ(graph_window(GraphWindow::GraphicalDisplay)->rect(), main.layout().main_area);
  // Only asks that the display was switched at least once; the kind and the number of calls are
  // left open.
  EXPECT_FALSE(switched.empty());
  EXPECT_EQ(main.status_hhb_speed().rect(), main.layout().status_hhb_speed);
}

// The right button's double click on the frame swaps the testing title in
// and the kept one back; a left double click leaves the title alone.
TEST_F(MainFrameTest, RightDoubleClickSwapsTheTestingTitle) {
  MainWindowServices services;
  CMainWindow main(sized(800, 600), services);
  ASSERT_TRUE(main.Create());
  // Set after Create, so the title that must come back is the one standing at the moment of the
  // swap, not the one the window began with.
  main.set_text("Tavix - take007");
  const ui::Point at{5, 5};
  testing::mouse_double_click(main, ui::MouseButton::Left, at);
  EXPECT_EQ(main.text(), "Tavix - take007");
  testing::mouse_double_click(main, ui::MouseButton::Right, at);
  EXPECT_EQ(main.text(), "TavixNT - Testing");
  testing::mouse_double_click(main, ui::MouseButton::Right, at);
  EXPECT_EQ(main.text(), "Tavix - take007");
}

TEST_F(MainFrameTest, DroppedFilesByTheirExtension) {
  std::vector<std::string> jobs, imports;
  MainWindowServices services;
  services.read_job = [&](const std::string& p) {
    jobs.push_back(p);
    // The return value decides the log line: a path containing "bad" fails and gives the "E" line,
    // another gives the "I" line.
    return p.find("bad") == std::string::npos;
  };
  services.cgi_import = [&](const std::string& p) { imports.push_back(p); };
  MainWindowConfig config = sized(800, 600);
  CMainWindow main(config, services);
  ASSERT_TRUE(main.Create());
  // Made after Create, so the comparison of the whole list below concerns the drop alone.
  RecordingLog log;
  // ".JOB" and ".DAT" are there to show that case doesn't matter in the extension. The failed job
  // doesn't stop the files after it, and the two imports add no log line from the window.
  main.drop_files({"/j/Shot.JOB", "/j/bad.job", "/d/move.xyz", "/d/cam.DAT", "/d/scene.fbx", "/d/notes.txt"});
  EXPECT_EQ(jobs, (std::vector<std::string>{"/j/Shot.JOB", "/j/bad.job"}));
  EXPECT_EQ(imports, (std::vector<std::string>{"/d/move.xyz", "/d/cam.DAT"}));
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "I Information: Read in dropped file /j/Shot.JOB\n",
                           "E Failed to read in dropped file /j/bad.job\n",
                           "I File /d/scene.fbx not recognised, only '.job', '.xyz' and '.dat' files accepted\n",
                           "I File /d/notes.txt not recognised, only '.job', '.xyz' and '.dat' files accepted\n"}));
}

TEST_F(MainFrameTest, NetworkQuestionsAnswerByTheirButton) {
  std::vector<std::string> asked;
  ui::BoxAnswer answer = ui::BoxAnswer::Cancel;
  // The hook reads answer through a reference, so assigning to that variable changes the reply to
  // later boxes.
  ui::set_message_box_hook([&](const ui::BoxRequest& r) {
    asked.push_back(r.text);
    return answer;
  });
  // The two questions read their buttons in opposite ways: Cancel means continue for the loopback
  // question and stop for the subnet one, and Ok the reverse.
  EXPECT_TRUE(ask_loopback_continue());  // Cancel: true
  EXPECT_FALSE(ask_subnet_continue({192, 168, 0, 7}, {10, 0, 1, 50}));
  answer = ui::BoxAnswer::Ok;
  EXPECT_FALSE(ask_loopback_continue());
  EXPECT_TRUE(ask_subnet_continue({192, 168, 0, 7}, {10, 0, 1, 50}));
  // The hook refers to locals of this test, so it has to be taken out before they go.
  ui::set_message_box_hook({});
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[1].rfind("The machine on which Tavix is running is currently using IP address 192.168.0.7\n\n"
                           "But the axis boards are using ip addresses starting with 10.0.1.50.\n\nPlease set one "
                           "of your network adapters to a static ip address starting with 10.0.1.\n\n",
                           0),
            0u)
      << asked[1];
}

TEST_F(MainFrameTest, RecentFileListsAreReadAtConstructionAndSaved) {
  testing::TempDir tmp;
  // The services hold only a pointer to this object, so it is declared ahead of the window and
  // must outlive it.
  ui::SavedSettings saved(tmp.file("saved.ini").string());
  // Each list has its own section: jobs in "Tavix5", CGI files in "Tavix5_Cgi" and texts in
  // "Tavix5_Txt". The CGI section is left out here, and its list must then come up empty.
  saved.set("Tavix5", "file1", "/jobs/a.job");
  saved.set("Tavix5_Txt", "file1", "/cfg/x.ini");
  MainWindowServices services;
  services.saved_settings = &saved;
  CMainWindow main(sized(800, 600), services);
  EXPECT_EQ(main.recent_jobs().entries(), (std::vector<std::string>{"/jobs/a.job"}));
  EXPECT_TRUE(main.recent_cgi().entries().empty());
  EXPECT_EQ(main.recent_text().entries(), (std::vector<std::string>{"/cfg/x.ini"}));
  main.recent_cgi().add("/data/m.xyz");
  main.save_recent_files();
  EXPECT_EQ(saved.get("Tavix5_Cgi", "file1"), "/data/m.xyz");
}

TEST_F(MainFrameTest, VersionCommandOpensOneVersionWindow) {
  MainWindowConfig config = sized(800, 600);
  config.hardware = 1;
  config.load_boards = 1;
  MainWindowServices services;
  // Kind 0 asks for the version word and any other kind gets 0, an empty date. Board -1 gives 1 <<
  // 16 | 64, which decodes to type 64, version 0.01.
  services.board_version = [](int board, int kind) { return kind == 0 ? (board + 2) << 16 | 64 : 0; };
  CMainWindow main(config, services);
  ASSERT_TRUE(main.Create());
  // A reference to the shared metrics: the values set here are what the version windows read when
  // they open, which makes their sizes predictable.
  widgets::WindowMetrics& m = widgets::window_metrics();
  m.screen_width = 600;
  m.row_height = 20;
  main.send_command(kCmdVersionInformation);
  main.send_command(kCmdVersionInformation);  // the open one is brought forward
  ui::process_events();
  int open = 0;
  widgets::CDialogWindow* shown = nullptr;
  for (ui::Window* w : main.children()) {
    if (w->text() == "Version information") {
      ++open;
      shown = dynamic_cast<widgets::CDialogWindow*>(w);
    }
  }
  ASSERT_EQ(open, 1);
  ASSERT_NE(shown, nullptr);
  // 240/600 of the screen wide, (4 rows + 5) rows high.
  // 40 % of the screen, or wider where the item column (30 %) needs it for
  // its longest name; as high as its rows.
  EXPECT_GE(shown->client_size().width, 240);
  // With hardware on and one board there are 4 rows, and 5 more for headings and button: 9 rows of
  // 20.
  EXPECT_EQ(shown->client_size().height, 9 * 20);
  EXPECT_TRUE(ui::clipped_texts(*shown).empty()) << ui::describe(ui::clipped_texts(*shown));
  EXPECT_EQ(shown->child(widgets::kCmdExit)->text(), "Exit");
  shown->send_command(widgets::kCmdExit);

  // Board software versions: 0.6 x 0.8 of the screen at (0.2, 0.2), the
  // history on a scrolling page.
  m.screen_height = 500;
  main.send_command(kCmdBoardSoftwareVersions);
  widgets::CDialogWindow* history = nullptr;
  for (ui::Window* w : main.children()) {
    // Asking for created() as well keeps a window that is already closed from being taken for the
    // open one.
    if (w->text() == "Board Software Versions" && w->created()) history = dynamic_cast<widgets::CDialogWindow*>(w);
  }
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->client_size(), (ui::Size{360, 400}));
  // The text sits inside the scrolling page, not directly in the dialog, so it is looked up as a
  // descendant; 1 is the first id the page hands out.
  ui::Window* text = history->descendant(1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text().rfind(" Version Information \n Tavix Version  5.41 \n", 0), 0u);
  history->send_command(widgets::kCmdExit);
}

TEST_F(MainFrameTest, ColouredSchemeDrawsTheStatusPanesRed) {
  // Set before the window is built, after the fixture has reset the widget state.
  widgets::widget_state().tavix_colour = true;
  CMainWindow main(sized(1024, 768), {});
  ASSERT_TRUE(main.Create());
  main.show_initial();
  main.layout_main_window(true);
  testing::TempDir tmp;
  ASSERT_TRUE(main.grab_png(tmp.file("main.png").string()));
  ui::Image shot = ui::Image::load(tmp.file("main.png").string());
  const MainLayout& l = main.layout();
  EXPECT_EQ(shot.pixel(l.status_goto_seconds.left + 3, l.status_goto_seconds.top + l.row_height / 2),
            ui::rgb(196, 0, 0));
}

TEST_F(MainFrameTest, OwnCommandsReachTheirServices) {
  RecordingLog log;
  set_log_verbosity(0);
  std::vector<std::string> calls;
  MainWindowServices services;
  services.board_version = [&](int board, int kind) {
    calls.push_back("version " + std::to_string(board) + " " + std::to_string(kind));
    return 0;
  };
  services.show_multi_head_setup = [&] { calls.push_back("multi-head"); };
  services.open_report_dialog = [&] { calls.push_back("report"); };
  CMainWindow main(sized(800, 600), services);
  ASSERT_TRUE(main.Create());
  for (int command : {kCmdBoardDebugInfo, kCmdMultiHeadSetup, kCmdReportProblem}) main.send_command(command);
  // The exact list shows that each command made one service call, and that the debug request asks
  // board 1 for kind 0.
  EXPECT_EQ(calls, (std::vector<std::string>{"version 1 0", "multi-head", "report"}));
  // at() throws on an empty log, where an index would read past the end.
  EXPECT_EQ(log.lines.at(0), "I Requesting Debug info from root\n");
}

TEST_F(MainFrameTest, MenuPopUpsCheckTheLensAndRebuildRecentFiles) {
  MainWindowServices services;
  services.lens_count = [] { return 3; };
  services.current_lens = [] { return 1; };
  services.jobs_folder = [] { return std::string("/rig/jobs/"); };
  CMainWindow main(sized(800, 600), services);
  ASSERT_TRUE(main.Create());

  PopupMenu lens;
  // Item 0 starts out checked although the current lens is 1, so the pop-up has to clear the old
  // mark as well as set the new one.
  for (int i = 0; i < 4; ++i) lens.items.push_back(ui::MenuItem{kFirstLensItem + i, "Lens", i == 0});
  main.init_menu_popup(lens, kLensMenuIndex, false);
  EXPECT_FALSE(lens.items[0].checked);
  EXPECT_TRUE(lens.items[1].checked);
  EXPECT_FALSE(lens.items[2].checked);

  main.recent_jobs().add("/rig/jobs/other.job");
  main.recent_jobs().add("/rig/jobs/a/take2.job");
  PopupMenu file;
  // Items and submenus run in parallel: each id 0 stands for a submenu and follows its marker,
  // which puts the jobs list at index 2 and the CGI list at index 4.
  for (int id : {kFileMenuFirstItem, kRecentJobsMarker, 0, kRecentCgiMarker, 0}) {
    file.items.push_back(ui::MenuItem{id, "item"});
    file.submenus.push_back(id == 0 ? std::make_unique<PopupMenu>() : nullptr);
  }
  file.submenus[2]->items.push_back(ui::MenuItem{1599, "stale"});
  main.init_menu_popup(file, 1, false);  // not the file menu's index: untouched
  EXPECT_EQ(file.submenus[2]->items.size(), 1u);
  main.init_menu_popup(file, 0, false);
  // Two entries, so the stale one was removed and not merely added to. The job added last comes
  // first, and its path loses the jobs folder: "/rig/jobs/a/take2.job" becomes "a/take2.job".
  ASSERT_EQ(file.submenus[2]->items.size(), 2u);
  EXPECT_EQ(file.submenus[2]->items[0].command, kRecentJobsFirst);
  EXPECT_EQ(file.submenus[2]->items[0].text, "a/take2.job");
  EXPECT_EQ(file.submenus[2]->items[1].command, kRecentJobsFirst + 1);
  EXPECT_TRUE(file.submenus[4]->items.empty());  // no CGI files yet
}

}  // namespace
}  // namespace tavix::shell
