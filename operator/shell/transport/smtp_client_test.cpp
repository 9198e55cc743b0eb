#include "operator/shell/transport/smtp_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavix::transport {
namespace {

// A scripted SMTP server on 127.0.0.1: for each command line it reads, the
// script gives the pieces to answer with (sent one by one, so a reply can
// arrive split); it keeps every byte it received.
class ScriptedPeer {
 public:
  using Script = std::function<std::vector<std::string>(const std::string& line)>;
  ScriptedPeer(std::vector<std::string> greeting, Script script) {
    std::string error;
    listener_ = net::TcpListener::open("127.0.0.1", 0, error);
    thread_ = std::thread([this, greeting = std::move(greeting), script = std::move(script)] {
      std::string e;
      net::TcpStream s = listener_.accept(10000, e);
      if (!s.is_open()) return;
      for (const std::string& piece : greeting) (void)s.send_all(piece.data(), piece.size(), 5000);
      std::string pending;
      bool data = false;
      for (;;) {
        char buf[4096];
        std::size_t got = 0;
        if (s.receive_some(buf, sizeof buf, got, 10000) != net::IoStatus::Ok || got == 0) return;
        received += std::string(buf, got);
        pending.append(buf, got);
        for (;;) {
          std::string line;
          if (data) {
            const std::size_t end = pending.find("\r\n.\r\n");
            if (end == std::string::npos) break;
            line = ".";
            pending.erase(0, end + 5);
            data = false;
          } else {
            const std::size_t eol = pending.find("\r\n");
            if (eol == std::string::npos) break;
            line = pending.substr(0, eol);
            pending.erase(0, eol + 2);
            if (line == "DATA") data = true;
          }
          for (const std::string& piece : script(line)) (void)s.send_all(piece.data(), piece.size(), 5000);
          if (line == "QUIT") return;
        }
      }
    });
  }
  ~ScriptedPeer() {
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return listener_.port(); }
  std::string received;

 private:
  net::TcpListener listener_;
  std::thread thread_;
};

// A server that accepts everything; EHLO answered in three lines over two packets.
std::vector<std::string> willing(const std::string& line) {
  if (line.rfind("EHLO", 0) == 0) return {"250-rig.example.org\r\n250-SIZE 1000", "0000\r\n250 OK\r\n"};
  if (line.rfind("HELO", 0) == 0) return {"250 OK\r\n"};
  if (line == "DATA") return {"354 go on\r\n"};
  if (line == "QUIT") return {"221 bye\r\n"};
  return {"250 OK\r\n"};
}

CMIMEMessage report() {
  CMIMEMessage m;
  m.from = "\"Tavix Rig\" <rig@example.org>";
  m.subject = "Report";
  m.AddRecipient("lead@example.org", "Lead ");
  m.body = "first line\n.\n.x stays\nend";
  return m;
}

TEST(Smtp, SendsOneMessageWithTheAddressAloneAndDotsDoubled) {
  ScriptedPeer peer({"220 ready\r\n"}, willing);
  CSMTP smtp("127.0.0.1", peer.port());
  smtp.SetTimeouts(5000, 5000);
  ASSERT_TRUE(smtp.Connect()) << smtp.ErrorText();
  CMIMEMessage m = report();
  ASSERT_TRUE(smtp.Send(m)) << smtp.ErrorText();
  EXPECT_TRUE(smtp.Disconnect()) << smtp.ErrorText();
  const std::string& r = peer.received;
  EXPECT_NE(r.find("HELO "), std::string::npos) << r;
  EXPECT_NE(r.find("MAIL FROM:<rig@example.org>\r\nRCPT TO:<lead@example.org>\r\nDATA\r\n"), std::string::npos) << r;
  // "." and ".x" lines each get one more dot: the server's removal gives them back.
  EXPECT_NE(r.find("first line\r\n..\r\n..x stays\r\nend\r\n"), std::string::npos) << r;
  EXPECT_NE(r.find("\r\n.\r\nQUIT\r\n"), std::string::npos) << r;
  EXPECT_FALSE(smtp.Send(m, true));
  EXPECT_EQ(smtp.ErrorText(), "Must be connected");
  // A retry through the entry point sends the formatted text as it was.
  ScriptedPeer again({"220 ready\r\n"}, willing);
  std::string error;
  ASSERT_TRUE(send_mail_message(MailAccount{"127.0.0.1", again.port(), "", "", false, ""}, m, true, error)) << error;
  const std::size_t body = r.find("first line");
  EXPECT_NE(again.received.find(r.substr(body, r.find("\r\n.\r\n") - body)), std::string::npos);
}

TEST(Smtp, MultiLineRepliesKeepTheDialogueInStep) {
  ScriptedPeer peer({"220-first\r\n", "220 ready\r\n"}, willing);
  CSMTP smtp("rig", "secret-pass", "127.0.0.1", peer.port());
  smtp.SetTimeouts(5000, 5000);
  // No encrypted link: the login is not sent, and nothing tells the password.
  EXPECT_FALSE(smtp.Connect());
  EXPECT_EQ(smtp.ErrorText().find("secret"), std::string::npos);
  EXPECT_NE(smtp.ErrorText().find("login is not sent"), std::string::npos) << smtp.ErrorText();
  EXPECT_EQ(peer.received.find("AUTH"), std::string::npos) << peer.received;
}

TEST(Smtp, PlainLoginWhereAllowed) {
  ScriptedPeer peer({"220 ready\r\n"}, [](const std::string& line) -> std::vector<std::string> {
    if (line == "AUTH LOGIN") return {"334 VXNlcm5hbWU6\r\n"};
    if (line == base64_encode(std::string("rig"))) return {"334 UGFzc3dvcmQ6\r\n"};
    if (line == base64_encode(std::string("pass"))) return {"235 ok\r\n"};
    return willing(line);
  });
  CSMTP smtp("rig", "pass", "127.0.0.1", peer.port());
  smtp.SetTimeouts(5000, 5000);
  smtp.AllowPlainAuth(true);
  ASSERT_TRUE(smtp.Connect()) << smtp.ErrorText();
  EXPECT_TRUE(smtp.Disconnect());
  EXPECT_NE(peer.received.find("EHLO "), std::string::npos);
}

TEST(Smtp, RefusalsAndSilenceFailTheStepWithTheirText) {
  {
    ScriptedPeer peer({"220 ready\r\n"}, [](const std::string& line) -> std::vector<std::string> {
      if (line.rfind("MAIL", 0) == 0) return {"550 no\r\n"};
      return willing(line);
    });
    CSMTP smtp("127.0.0.1", peer.port());
    smtp.SetTimeouts(5000, 5000);
    ASSERT_TRUE(smtp.Connect());
    CMIMEMessage m = report();
    EXPECT_FALSE(smtp.Send(m));
    EXPECT_EQ(smtp.ErrorText(), "550:SMTP server error");
    (void)smtp.Disconnect();
  }
  {
    ScriptedPeer peer({"220 ready\r\n"}, [](const std::string& line) -> std::vector<std::string> {
      if (line.rfind("RCPT", 0) == 0) return {"550 unknown user\r\n"};
      return willing(line);
    });
    CSMTP smtp("127.0.0.1", peer.port());
    smtp.SetTimeouts(5000, 5000);
    ASSERT_TRUE(smtp.Connect());
    CMIMEMessage m = report();
    EXPECT_FALSE(smtp.Send(m));
    EXPECT_NE(smtp.ErrorText().find("lead@example.org refused: 550 unknown user"), std::string::npos)
        << smtp.ErrorText();
    EXPECT_EQ(peer.received.find("DATA"), std::string::npos);
    (void)smtp.Disconnect();
  }
  {
    // A server that never greets: the step fails after its time-out.
    ScriptedPeer peer({}, willing);
    CSMTP smtp("127.0.0.1", peer.port());
    smtp.SetTimeouts(5000, 300);
    EXPECT_FALSE(smtp.Connect());
    EXPECT_EQ(smtp.ErrorText(), "Server didn't respond.");
  }
}

}  // namespace
}  // namespace tavix::transport
