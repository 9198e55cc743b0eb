// The still-camera client against a camera program on 127.0.0.1: the block
// on the wire, reply texts kept within their buffers, and a link that fails.

#include "operator/remote/digicam_client.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "operator/shell/messages.h"
#include "platform/net/tcp.h"

namespace tavix::remote {
namespace {

struct Shown : shell::HeadlessMessages {
  std::vector<std::string> errors;
  int show_error(const std::string& t) override {
    errors.push_back(t);
    return 1;
  }
};

// Answers one request with `reply` as the text field (512 bytes as given,
// no terminator added) and the request's own header, status `status`.
void answer_once(net::TcpListener& l, const std::string& reply, std::int16_t status, std::array<std::uint8_t, 524>& got) {
  std::string error;
  net::TcpStream s = l.accept(2000, error);
  std::size_t n = 0;
  if (!s.is_open() || s.receive_exact(got.data(), got.size(), n, 2000) != net::IoStatus::Ok) return;
  DigicamPacket r = DigicamPacket::decode(got.data());
  r.status = status;
  r.text = {};
  std::memcpy(r.text.data(), reply.data(), std::min(reply.size(), r.text.size()));
  const auto out = r.encode();
  (void)s.send_all(out.data(), out.size(), 2000);
}

class DigicamClient : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    ASSERT_TRUE(listener_.is_open()) << error;
    shell::install_message_windows(&shown_);
  }
  void TearDown() override {
    digicam_close();
    shell::install_message_windows(nullptr);
  }
  net::TcpListener listener_;
  Shown shown_;
  std::array<std::uint8_t, 524> request_{};
};

TEST_F(DigicamClient, ARequestIsTheBlockAndRepliesStayWithinTheirBuffers) {
  std::thread peer([&] { answer_once(listener_, std::string(512, 'x'), 0, request_); });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  EXPECT_EQ(digicam_set_description("Scene 4"), 0);
  peer.join();
  const std::array<std::uint8_t, 12> head{0xDC, 0xAA, 3, 0, 2, 0, 7, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(head.begin(), head.end(), request_.begin()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(request_.data()) + 12, 7), "Scene 4");

  // A reply text without a terminator: cut to the description's buffer.
  std::thread peer2([&] { answer_once(listener_, std::string(512, 'x'), 0, request_); });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  int status = -1;
  EXPECT_EQ(digicam_get_description(status).size(), kDigicamPathChars - 1);
  peer2.join();

  // Choices split at line ends, each within 50 characters.
  std::thread peer3([&] { answer_once(listener_, "1/60\r\n" + std::string(80, 'y') + "\n1/125", 0, request_); });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  std::vector<std::string> names;
  (void)digicam_get_property_values(1, names, status);
  peer3.join();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "1/60");
  EXPECT_EQ(names[1].size(), kDigicamChoiceChars);
  EXPECT_EQ(names[2], "1/125");
  EXPECT_TRUE(shown_.errors.empty());
}

TEST_F(DigicamClient, StatusesAndFailedLinksAreShownAndAnswered) {
  std::thread peer([&] { answer_once(listener_, "", 5, request_); });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  EXPECT_EQ(digicam_trigger(true), 5);
  peer.join();
  ASSERT_EQ(shown_.errors.size(), 1u);
  EXPECT_EQ(shown_.errors[0], "DigicamControl function 2 0 Not Done\n");

  // A peer that hangs up: status 6 and the broken-link window.
  std::thread peer2([&] {
    std::string error;
    net::TcpStream s = listener_.accept(2000, error);
  });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  peer2.join();
  EXPECT_EQ(digicam_focus_step(100), kDigicamLinkFailed);
  EXPECT_NE(shown_.errors.back().find("Network connection to DigicamControl broken"), std::string::npos);

  // Nothing connected: "Not connected".
  listener_.close();
  EXPECT_EQ(digicam_connect("127.0.0.1", 1), 2);
  EXPECT_EQ(digicam_download_all(), kDigicamLinkFailed);
  EXPECT_EQ(shown_.errors.back(), "Not connected\n");
  EXPECT_EQ(digicam_connect("not an address", 80), 2);
}

// Each status as the client shows it, and the minor each request sends.
TEST_F(DigicamClient, StatusesByKindAndTheMinorsOfTriggerAndLiveView) {
  struct Case {
    std::int16_t status;
    bool window;  // an error window; else only a log line
    const char* text;
  };
  const Case statuses[] = {{1, true, "DigicamControl function 2 1 Bad Major\n"},
                           {2, true, "DigicamControl function 2 1 Bad Minor\n"},
                           {3, false, ""},
                           {4, true, "DigicamControl function 2 1 End of Data\n"}};
  for (const Case& c : statuses) {
    shown_.errors.clear();
    std::thread peer([&] { answer_once(listener_, "", c.status, request_); });
    ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
    EXPECT_EQ(digicam_trigger(false), c.status);
    peer.join();
    EXPECT_EQ(request_[4], 1);  // without focus: minor 1
    if (c.window) {
      ASSERT_EQ(shown_.errors.size(), 1u) << c.status;
      EXPECT_EQ(shown_.errors[0], c.text);
    } else {
      EXPECT_TRUE(shown_.errors.empty()) << c.status;
    }
  }
  struct Minor {
    int (*call)();
    int major, minor;
  };
  const Minor minors[] = {{[] { return digicam_trigger(true); }, 2, 0},
                          {[] { return digicam_set_live_view(true); }, 2, 2},
                          {[] { return digicam_set_live_view(false); }, 2, 3}};
  for (const Minor& m : minors) {
    std::thread peer([&] { answer_once(listener_, "", 0, request_); });
    ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
    (void)m.call();
    peer.join();
    EXPECT_EQ(request_[2], m.major);
    EXPECT_EQ(request_[4], m.minor);
  }
  // Line feeds alone split as carriage return and line feed pairs do.
  std::thread peer([&] { answer_once(listener_, "100\n200\n400", 0, request_); });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  std::vector<std::string> names;
  int status = -1;
  (void)digicam_get_property_values(0, names, status);
  peer.join();
  EXPECT_EQ(names, (std::vector<std::string>{"100", "200", "400"}));
  // Three numbers are no address.
  EXPECT_EQ(digicam_connect("127.0.0", listener_.port()), 2);
}

// A camera program that takes the request and never answers: the link goes
// after the receive time-out, status 6 with its window; the next request
// finds no link. An address of three numbers connects to nothing.
TEST_F(DigicamClient, ASilentCameraProgramBreaksTheLinkAndThreeNumbersAreNoAddress) {
  std::thread peer([&] {
    std::string error;
    net::TcpStream s = listener_.accept(2000, error);
    std::size_t n = 0;
    (void)s.receive_exact(request_.data(), request_.size(), n, 2000);
    // Silent until the client gives up and closes.
    std::uint8_t more = 0;
    (void)s.receive_exact(&more, 1, n, 10000);
  });
  ASSERT_EQ(digicam_connect("127.0.0.1", listener_.port()), 0);
  EXPECT_EQ(digicam_trigger(true), kDigicamLinkFailed);
  peer.join();
  EXPECT_EQ(request_[4], 0);  // with focus: minor 0
  ASSERT_EQ(shown_.errors.size(), 1u);
  EXPECT_NE(shown_.errors[0].find("Network connection to DigicamControl broken socket"), std::string::npos);
  EXPECT_FALSE(digicam_connected());
  EXPECT_EQ(digicam_trigger(true), kDigicamLinkFailed);
  EXPECT_EQ(shown_.errors.back(), "Not connected\n");

  EXPECT_EQ(digicam_connect("127.0.0", listener_.port()), 2);
  EXPECT_FALSE(digicam_connected());
}

}  // namespace
}  // namespace tavix::remote
