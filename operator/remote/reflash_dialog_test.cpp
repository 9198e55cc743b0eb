// Reflashing a node against a scripted node: what is sent, how long it
// waits (virtual time), and what the status lines say.

#include "operator/remote/reflash_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "platform/ui/app.h"
#include "platform/ui/one_shot.h"
#include "platform/ui/window.h"
#include "testing/ui/input_glue.h"

namespace tavix::remote {
namespace {

// The address of head 2 in these tests. Head 2 is node 1 to the send service, which is why the
// checks below expect 1.
const nwd::Address kNode2{127, 0, 0, 3};

// Makes an acknowledgement of 30 bytes, longer than the 24-byte buffer it is read into, so the
// tests also cover a datagram that is cut to fit. Another `first` makes one of a different type.
std::vector<std::uint8_t> ack_from(const nwd::Address& a, char first = 'P') {
  std::vector<std::uint8_t> d(30, 0);
  d[0] = static_cast<std::uint8_t>(first);
  for (std::size_t i = 0; i < 4; ++i) d[4 + i] = static_cast<std::uint8_t>(a[i]);
  return d;
}

// The node answers each datagram with what `answer` gives (nothing: silent).
class ReflashFixture : public ::testing::Test {
 protected:
  // The functions capture the fixture, so they record into its members and must not be used after
  // it is gone.
  ReflashServices services() {
    ReflashServices s;
    s.send = [this](int node, const std::uint8_t* b, std::size_t n) {
      sent.push_back({node, std::vector<std::uint8_t>(b, b + n)});
      // `answer` gets the number of datagrams sent so far, this one included: 1 is the request, 2
      // the first block. Its replies are queued at once, so the first wait already finds them.
      for (auto& d : answer(sent.size())) waiting.push_back(d);
    };
    s.receive = [this](std::uint8_t* buf, int capacity) {
      if (waiting.empty()) return 0;
      const std::vector<std::uint8_t> d = waiting.front();
      waiting.pop_front();
      // What does not fit in the buffer is dropped with the datagram and does not turn up in the
      // next read.
      const int n = std::min<int>(capacity, static_cast<int>(d.size()));
      std::copy_n(d.begin(), n, buf);
      return n;
    };
    s.sleep_ms = [this](int ms) {
      // Time is only added up, so a ten-second timeout costs the test nothing.
      slept += ms;
      ++waits;
    };
    s.read_image = [this](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
      // Only this one path exists, and only once a test has set `image`.
      if (path != "btls\\Temp.btl" || !image) return std::nullopt;
      return image;
    };
    s.message = [this](const std::string& t) { messages.push_back(t); };
    s.show = [this](const std::string& st, const std::optional<std::string>& adv) {
      status = st;
      if (adv) advice = *adv;
    };
    return s;
  }

  std::function<std::vector<std::vector<std::uint8_t>>(std::size_t)> answer = [](std::size_t) {
    return std::vector<std::vector<std::uint8_t>>{ack_from(kNode2)};
  };
  std::vector<std::pair<int, std::vector<std::uint8_t>>> sent;
  std::deque<std::vector<std::uint8_t>> waiting;
  std::optional<std::vector<std::uint8_t>> image;
  std::vector<std::string> messages;
  std::string status, advice;
  long slept = 0;
  int waits = 0;
};

TEST_F(ReflashFixture, WithoutAHeadOrAnImageNothingIsSent) {
  image = std::vector<std::uint8_t>(100, 1);
  EXPECT_FALSE(reflash_program(-1, "btls\\Temp.btl", kNode2, services()));
  EXPECT_EQ(messages, std::vector<std::string>{"No head selected for reflashing"});
  messages.clear();
  EXPECT_FALSE(reflash_program(2, "", kNode2, services()));
  // A path from the image table that read_image cannot supply gives the same message as no path at
  // all, hence two equal messages.
  EXPECT_FALSE(reflash_program(2, "btls\\KQVU_Axis.btl", kNode2, services()));
  EXPECT_EQ(messages, std::vector<std::string>(2, "The selected btl file is not in this Tavix folder"));
  EXPECT_TRUE(sent.empty());
}

TEST_F(ReflashFixture, ASilentNodeIsGivenFiftyWaits) {
  image = std::vector<std::uint8_t>(100, 1);
  answer = [](std::size_t) { return std::vector<std::vector<std::uint8_t>>{}; };
  EXPECT_FALSE(reflash_program(2, "btls\\Temp.btl", kNode2, services()));
  EXPECT_EQ(waits, 50);
  // 50 waits of 100 ms each.
  EXPECT_EQ(slept, 5000);
  EXPECT_EQ(status, "No connection to Node 2.");
  EXPECT_EQ(advice, "Please connect and then try again.");
  // The request is not repeated during the waits, and no block follows it.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 1);
  std::vector<std::uint8_t> request(24, 0);
  request[0] = 'Q';
  request[1] = 2;
  request[2] = 180;
  request[4] = 180;
  EXPECT_EQ(sent[0].second, request);
}

TEST_F(ReflashFixture, ImagesGoInFullAcknowledgedBlocksTheLastPaddedWithZeros) {
  // The two sizes cover both endings: 3000 is 1024 + 1024 + 952, while 2048 fills two blocks
  // exactly and so needs a third of zeros. Each makes four datagrams.
  for (const std::size_t bytes : {std::size_t{3000}, std::size_t{2048}}) {
    SCOPED_TRACE(bytes);
    // The fixture lives through both rounds, so the first round's datagrams must go before the
    // count is checked again.
    sent.clear();
    image = std::vector<std::uint8_t>(bytes, 0x5C);
    EXPECT_TRUE(reflash_program(2, "btls\\Temp.btl", kNode2, services()));
    ASSERT_EQ(sent.size(), 4u);  // the request and three blocks
    for (std::size_t b = 1; b < 4; ++b) {
      EXPECT_EQ(sent[b].first, 1);
      ASSERT_EQ(sent[b].second.size(), 1024u);
    }
    EXPECT_EQ(sent[3].second, bytes == 2048 ? std::vector<std::uint8_t>(1024, 0) : [] {
      std::vector<std::uint8_t> last(1024, 0);
      // 3000 - 2048 = 952 bytes of image, then 72 zeros up to 1024.
      std::fill_n(last.begin(), 3000 - 2048, 0x5C);
      return last;
    }());
    EXPECT_EQ(status, "Node 2 has been successfully reflashed.");
    EXPECT_EQ(advice,
              "Once all required heads are reflashed, close this window, remove ReflashEther from your .ini file, and "
              "restart Tavix.");
  }
}

TEST_F(ReflashFixture, AnUnacknowledgedBlockIsAFailureAfterTenSeconds) {
  image = std::vector<std::uint8_t>(3000, 1);
  // The request and the first block are acknowledged, the second is not.
  answer = [](std::size_t n) {
    // n counts the request as 1, so n = 3 is the second block.
    return n <= 2 ? std::vector<std::vector<std::uint8_t>>{ack_from(kNode2)} : std::vector<std::vector<std::uint8_t>>{};
  };
  EXPECT_FALSE(reflash_program(2, "btls\\Temp.btl", kNode2, services()));
  // The request and two blocks: the unanswered block is neither sent again nor followed by the
  // third.
  EXPECT_EQ(sent.size(), 3u);
  EXPECT_EQ(status, "Node 2 - REFLASH FAILURE.");
  EXPECT_EQ(advice, " ");  // left as the reflash start set it
  // One wait for the request, one for the first block and the full 100 for the second.
  EXPECT_EQ(waits, 1 + 1 + 100);
}

TEST_F(ReflashFixture, OnlyTheSelectedNodeAcknowledges) {
  image = std::vector<std::uint8_t>(10, 1);
  // Another node's answers, and a datagram that is no answer, count for nothing.
  answer = [](std::size_t) {
    // The first reply has the right type but another node's address; the second has the right
    // address but a first byte that is neither 'Q' nor 'P'.
    return std::vector<std::vector<std::uint8_t>>{ack_from({127, 0, 0, 2}), ack_from(kNode2, 'Z')};
  };
  EXPECT_FALSE(reflash_program(2, "btls\\Temp.btl", kNode2, services()));
  EXPECT_EQ(status, "No connection to Node 2.");
  EXPECT_TRUE(reflash_ack(ack_from(kNode2, 'Q').data(), 24, kNode2));
  // Seven bytes lack the last byte of the address, so the datagram is refused although the rest is
  // right.
  EXPECT_FALSE(reflash_ack(ack_from(kNode2).data(), 7, kNode2));
}

}  // namespace
}  // namespace tavix::remote

namespace tavix::remote {
namespace {

// The dialog itself, offscreen: real clicks on a head, an image and
// "Program"; the status line follows; the close box ends it.
TEST_F(ReflashFixture, TheDialogsChoicesAndProgramButtonWithRealClicks) {
  ui::ensure_application();
  // The fixture does not manage this flag, so the test itself switches it off again after the
  // dialog returns.
  show_reflash_without_screen(true);
  image = std::vector<std::uint8_t>(1500, 3);
  std::array<nwd::Address, 8> addresses{};
  addresses[0] = {127, 0, 0, 2};
  addresses[1] = kNode2;
  const auto click = [](ui::Window* w) {
    // A failed ASSERT leaves only this lambda, not the test around it.
    ASSERT_NE(w, nullptr);
    tavix::testing::mouse_click(*w, ui::MouseButton::Left, ui::Point{6, 6});
  };
  std::string status_shown, first_status;
  ui::OneShot act;
  // Armed before the dialog is shown, because show_reflash_dialog returns only when the dialog has
  // been closed. By the time this runs the modal loop is going and reflash_window() is set.
  act.start(0, [&] {
    ui::Window* d = reflash_window();
    ASSERT_NE(d, nullptr);
    // "Program" with nothing chosen: the message, nothing sent.
    tavix::testing::mouse_click(*d->child(kReflashProgram), ui::MouseButton::Left,
                                tavix::testing::centre_of(*d->child(kReflashProgram)));
    click(d->child(kReflashHeadIds[1]));
    // Index 5 is Temp.btl, the one image the scripted read_image can supply.
    click(d->child(kReflashImageIds[5]));
    tavix::testing::mouse_click(*d->child(kReflashProgram), ui::MouseButton::Left,
                                tavix::testing::centre_of(*d->child(kReflashProgram)));
    // Copied while the dialog still exists, since its labels are gone once show_reflash_dialog
    // returns.
    status_shown = d->child(7393)->text();
    // Saves a picture of the dialog only when the variable is set and not empty; its value is the
    // start of the file name.
    if (const char* png = std::getenv("TAVIX_GRAB_PNG"); png != nullptr && *png) {
      (void)d->grab_png(std::string(png) + "-reflash.png");
    }
    // Ends the modal loop; without it show_reflash_dialog would not return and the test would
    // hang.
    d->close();
  });
  show_reflash_dialog(services(), addresses, 2);
  show_reflash_without_screen(false);
  // The one message comes from the first press, made before a head was chosen; the second press
  // adds none.
  EXPECT_EQ(messages, std::vector<std::string>{"No head selected for reflashing"});
  EXPECT_EQ(status_shown, "Node 2 has been successfully reflashed.");
  // 1500 bytes are 1024 + 476, so two blocks follow the request. The first press sent nothing.
  ASSERT_EQ(sent.size(), 3u);  // the request and two blocks, to head 2's node
  EXPECT_EQ(sent[0].first, 1);
  EXPECT_EQ(reflash_window(), nullptr);
}

}  // namespace
}  // namespace tavix::remote
