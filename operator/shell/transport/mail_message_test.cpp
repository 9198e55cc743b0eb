#include "operator/shell/transport/mail_message.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tavix::transport {
namespace {

constexpr const char* kBoundary0 = "_0_.__.__YEB__Mailer__Part_Boundary_";

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Base64, BlocksPadAndLines) {
  EXPECT_EQ(base64_encode(std::string("")), "");
  EXPECT_EQ(base64_encode(std::string("f")), "Zg==");
  EXPECT_EQ(base64_encode(std::string("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(std::string("foo")), "Zm9v");
  EXPECT_EQ(base64_encode(std::string("foobar")), "Zm9vYmFy");
  EXPECT_EQ(base64_encode(std::string(54, 'x')).size(), 72u);
  const std::vector<std::uint8_t> all{0x00, 0xFF, 0xFE};
  EXPECT_EQ(base64_encode(all), "AP/+");
}

TEST(MailMessage, RecipientListsAndTheirRefusal) {
  CMailMessage m;
  EXPECT_TRUE(m.AddRecipients("Crew Lead <lead@example.org>;desk@example.org"));
  ASSERT_EQ(m.recipients.size(), 2u);
  EXPECT_EQ(m.recipients[0].sEmail, "lead@example.org");
  EXPECT_EQ(m.recipients[0].sFriendly, "Crew Lead ");
  EXPECT_EQ(m.recipients[1].sEmail, "desk@example.org");
  EXPECT_EQ(m.recipients[1].sFriendly, "");
  // An item with "<" and no ">" after it ends the list; those before it stay.
  EXPECT_FALSE(m.AddRecipients("a@example.org;Bad <b@example.org", CMailMessage::kCc));
  EXPECT_EQ(m.recipients.size(), 3u);
  m.from = "\"Tavix\" <rig@example.org>";
  EXPECT_EQ(m.sender_address(), "rig@example.org");
}

class MimeMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    m.from = "\"Tavix\" <rig@example.org>";
    m.subject = "Report";
    m.AddRecipient("lead@example.org", "Lead ");
    m.clock = [] { return std::time_t{1797340000}; };
  }
  CMIMEMessage m;
  tavix::testing::TempDir dir;
};

TEST_F(MimeMessage, AloneTheTextIsTheRootPart) {
  m.body = "Axis 3 tripped.";
  ASSERT_TRUE(m.Format());
  EXPECT_NE(m.header.find("From: \"Tavix\" <rig@example.org>\r\nTo: Lead <lead@example.org>\r\nDate: "),
            std::string::npos)
      << m.header;
  EXPECT_NE(m.header.find("\r\nSubject: Report\r\nX-Mailer: YEB Mailer\r\nMIME-Version: 1.0\r\n"), std::string::npos);
  EXPECT_EQ(m.body.rfind("Content-Type: text/plain\r\nContent-Transfer-Encoding: 7Bit\r\n\r\nAxis 3 tripped.\r\n", 0),
            0u)
      << m.body;
}

TEST_F(MimeMessage, TextFirstThenTheAttachmentInMultipartMixed) {
  // 55296 bytes fill exactly one read of the file.
  for (std::size_t size : {std::size_t{100}, std::size_t{108}, std::size_t{55296}}) {
    CMIMEMessage msg;
    msg.clock = m.clock;
    const auto path = dir.file("report" + std::to_string(size) + ".zip");
    std::ofstream(path, std::ios::binary) << std::string(size, '\x7f');
    msg.AddPart(path.string(), CMIMEMessage::kAttachment, "", 0);
    msg.body = "See the archive.";
    ASSERT_TRUE(msg.Format());
    const std::string& b = msg.body;
    EXPECT_EQ(b.rfind(std::string("Content-Type: multipart/mixed;\r\n\tboundary=") + kBoundary0 + "\r\n\r\n" +
                          "This is a multi-part message in MIME format.\r\n\r\n",
                      0),
              0u)
        << b;
    const std::size_t text = b.find("Content-Type: text/plain");
    const std::size_t attachment = b.find("Content-Disposition: attachment; filename=report");
    ASSERT_NE(text, std::string::npos);
    ASSERT_NE(attachment, std::string::npos);
    EXPECT_LT(text, attachment);
    EXPECT_EQ(count(b, std::string("--") + kBoundary0 + "\r\n"), 2u);
    EXPECT_NE(b.find(std::string("--") + kBoundary0 + "--\r\n"), std::string::npos);
    // 108 bytes are two whole blocks: the empty third block leaves an empty
    // line before the part's closing one.
    const bool whole = size % 54 == 0;
    const std::string last_line = base64_encode(std::string(whole ? 54 : size % 54, '\x7f'));
    const std::string tail = whole ? last_line + "\r\n\r\n\r\n" : last_line + "\r\n\r\n";
    EXPECT_EQ(count(b, last_line + "\r\n"), whole ? size / 54 : 1u) << size;
    EXPECT_NE(b.find(tail + "--" + kBoundary0 + "--"), std::string::npos) << size << "\n" << b;
  }
}

TEST_F(MimeMessage, AnUnreadableAttachmentFailsTheMessage) {
  m.AddPart(dir.file("missing.zip").string(), CMIMEMessage::kAttachment, "");
  m.body = "text";
  EXPECT_FALSE(m.Format());
  EXPECT_NE(m.error().find("missing.zip"), std::string::npos);
}

TEST_F(MimeMessage, HeaderTextsStayOnTheirLineAndTheDateIsInTheCLocale) {
  m.subject = "Report\r\nBcc: someone@example.org";
  m.recipients[0].sFriendly = "Lead\n";
  const char* before = std::setlocale(LC_TIME, nullptr);
  const std::string saved = before != nullptr ? before : "C";
  std::setlocale(LC_TIME, "de_DE.UTF-8");  // absent on most machines: then nothing changes
  ASSERT_TRUE(m.Format());
  std::setlocale(LC_TIME, saved.c_str());
  EXPECT_NE(m.header.find("Subject: Report  Bcc: someone@example.org\r\n"), std::string::npos) << m.header;
  EXPECT_EQ(m.header.find("\r\nBcc:"), std::string::npos);
  EXPECT_NE(m.header.find("To: Lead <lead@example.org>"), std::string::npos);
  const std::string date = mail_date(std::time_t{1797340000});
  EXPECT_NE(m.header.find("Date: " + date + "\r\n"), std::string::npos);
  // "Wed, 16 Dec 2026 ..." with a numeric zone: English names whatever the locale.
  EXPECT_EQ(date.size(), 31u) << date;
  EXPECT_TRUE(date[26] == '+' || date[26] == '-') << date;
}

}  // namespace
}  // namespace tavix::transport
