#pragma once
// Report mail: a message with its recipients and RFC 5322 header lines,
// and its MIME form (RFC 2045/2046): a text part first, then base64
// attachments (RFC 4648), inside a multipart/mixed root. The report sender
// builds one CMIMEMessage, adds recipients and the archive, formats it and
// hands it to the SMTP client (smtp_client.h).
//
// Window thread; nothing here blocks.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavix::transport {

// RFC 4648 base64 with the standard alphabet and "=" padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);
inline std::string base64_encode(const std::string& text) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

class CMailMessage {
 public:
  enum RecipientKind : int { kTo = 0, kCc = 1, kBcc = 2 };
  struct CRecipient {
    int kind = kTo;
    std::string sEmail;
    std::string sFriendly;
  };

  CMailMessage() = default;
  virtual ~CMailMessage() = default;

  std::string from;         // the sender: a display name and "<address>", or a bare address
  std::string from_prefix;  // between "From: " and the sender in the header
  std::string subject;
  std::string mailer = "YEB Mailer";
  std::string header;       // built by Format
  std::string body;
  int line_length = 76;
  std::vector<CRecipient> recipients;
  // The local time of the Date line (tests fix it); default: now.
  std::function<std::time_t()> clock;

  bool AddRecipient(const std::string& address, const std::string& friendly, int kind = kTo);
  // "Name <address>;address;..." : false at an item with "<" and no ">" after it.
  bool AddRecipients(const std::string& list, int kind = kTo);

  // Builds the header and the body; false (with `error`) when a part's
  // content could not be read: such a message must not be sent.
  virtual bool Format();
  const std::string& error() const { return error_; }

  // The sender's address alone (what is between "<" and ">", or the whole text).
  std::string sender_address() const;

 protected:
  void add_header_line(const std::string& line);
  virtual void prepare_header();
  virtual bool prepare_body();
  std::string error_;
};

// The Date line's text for a local time: "Mon, 14 Dec 2026 12:00:00 +0100",
// in the C locale whatever the program's locale.
std::string mail_date(std::time_t t);

class CMIMEMessage : public CMailMessage {
 public:
  enum Type : int {
    kTextPlain = 0,
    kAttachment = 1,
    kContentId = 2,
    kTextHtml = 3,
    kMixed = 1000,
    kAlternative = 1001,
    kRelated = 1002,
  };
  enum Option : int {
    kEncode7Bit = 1,
    kEncodeQuotedPrintable = 16,
    kEncodeBase64 = 32,
    kInMemory = 0x20000,
    kFileParameter = 0x100000,
  };
  struct CMIMEPart {
    int options = 0;
    int type = kTextPlain;
    std::string parameters;
    std::string content;  // the text, the bytes (kInMemory), or the file's path
    std::vector<CMIMEPart> parts;
  };

  CMIMEMessage() = default;
  // A part; `file_parameter` adds "; file=" to an attachment's type line.
  CMIMEPart& AddPart(const std::string& content, int type, const std::string& parameters, int options = 0,
                     bool file_parameter = false);
  bool Format() override;

 protected:
  void prepare_header() override;
  bool prepare_body() override;

 private:
  bool write_part(const CMIMEPart& part, char level);
  bool write_container(const CMIMEPart& part, char level);
  void write_text(const CMIMEPart& part);
  bool write_attachment(const CMIMEPart& part);

  std::vector<CMIMEPart> root_;  // empty, or the root part
  bool preamble_ = true;
};

}  // namespace tavix::transport
