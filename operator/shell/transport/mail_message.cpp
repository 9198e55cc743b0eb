#include "operator/shell/transport/mail_message.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <algorithm>

#include "common/log.h"

namespace tavix::transport {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* kBoundaryBase = "_.__.__YEB__Mailer__Part_Boundary_";
// One base64 line of 72 characters carries 54 bytes.
constexpr std::size_t kBlockBytes = 54;
constexpr std::size_t kProgressBytes = 10000;

// A header text on one line: a CR or LF in a name, an address or the
// subject would start a header line of its own.
std::string one_line(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

void ensure_crlf(std::string& s) {
  if (s.size() < 2 || s.compare(s.size() - 2, 2, "\r\n") != 0) s += "\r\n";
}

const char* type_text(int type) {
  switch (type) {
    case CMIMEMessage::kTextPlain: return "text/plain";
    case CMIMEMessage::kAttachment:
    case CMIMEMessage::kContentId: return "application/octet-stream";
    case CMIMEMessage::kTextHtml: return "text/html;\r\n\tcharset=\"iso-8859-1\"";
    case CMIMEMessage::kMixed: return "multipart/mixed";
    case CMIMEMessage::kAlternative: return "multipart/alternative";
    case CMIMEMessage::kRelated: return "multipart/related";
    default: return nullptr;
  }
}

bool is_container(int type) { return type >= CMIMEMessage::kMixed && type <= CMIMEMessage::kRelated; }

// Wraps text at blanks so no line runs past `width` where a blank allows it.
std::string wrap(const std::string& text, int width) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string::npos;
    std::string line = text.substr(start, last ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    while (static_cast<int>(line.size()) > width) {
      const std::size_t cut = line.rfind(' ', static_cast<std::size_t>(width));
      if (cut == std::string::npos || cut == 0) break;
      std::size_t keep = cut;
      while (keep > 0 && (line[keep - 1] == ' ' || line[keep - 1] == '\t')) --keep;
      out += line.substr(0, keep) + "\r\n";
      std::size_t next = cut;
      while (next < line.size() && (line[next] == ' ' || line[next] == '\t')) ++next;
      line = line.substr(next);
    }
    out += line;
    if (last) break;
    out += "\r\n";
    start = end + 1;
  }
  return out;
}

std::string file_name_of(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Encodes `n` bytes (a whole line's block at most) into `out`; the characters written.
std::size_t encode_into(const std::uint8_t* in, std::size_t n, char* out) {
  char* o = out;
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = kAlphabet[(v >> 6) & 63];
    *o++ = kAlphabet[v & 63];
  }
  const std::size_t rest = n - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{in[i]} << 16;
    if (rest == 2) v |= std::uint32_t{in[i + 1]} << 8;
    *o++ = kAlphabet[(v >> 18) & 63];
    *o++ = kAlphabet[(v >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    *o++ = '=';
  }
  return static_cast<std::size_t>(o - out);
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string mail_date(std::time_t t) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return "";
  const long offset_min = tm.tm_gmtoff / 60;
  const long magnitude = std::labs(offset_min);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[static_cast<std::size_t>(tm.tm_wday % 7)], tm.tm_mday,
                kMonths[static_cast<std::size_t>(tm.tm_mon % 12)], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec, offset_min < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return text;
}

// ---- CMailMessage

bool CMailMessage::AddRecipient(const std::string& address, const std::string& friendly, int kind) {
  recipients.push_back(CRecipient{kind, address, friendly});
  return true;
}

bool CMailMessage::AddRecipients(const std::string& list, int kind) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(start, end - start);
    const std::size_t open = item.find('<');
    if (open == std::string::npos) {
      if (!item.empty()) AddRecipient(item, "", kind);
    } else {
      const std::size_t close = item.find('>');
      if (close == std::string::npos || close < open) return false;
      AddRecipient(item.substr(open + 1, close - open - 1), item.substr(0, open), kind);
    }
    start = end + 1;
  }
  return true;
}

std::string CMailMessage::sender_address() const {
  const std::size_t open = from.find('<');
  const std::size_t close = from.find('>', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return one_line(from);
  return one_line(from.substr(open + 1, close - open - 1));
}

void CMailMessage::add_header_line(const std::string& line) { header += line + "\r\n"; }

void CMailMessage::prepare_header() {
  add_header_line("From: " + one_line(from_prefix + from));
  for (int kind : {kTo, kCc}) {
    std::string line;
    for (const CRecipient& r : recipients) {
      if (r.kind != kind) continue;
      if (!line.empty()) line += ", ";
      line += one_line(r.sFriendly) + "<" + one_line(r.sEmail) + ">";
    }
    if (!line.empty()) add_header_line((kind == kTo ? "To: " : "Cc: ") + line);
  }
  add_header_line("Date: " + mail_date(clock ? clock() : std::time(nullptr)));
  add_header_line("Subject: " + one_line(subject));
  add_header_line("X-Mailer: " + one_line(mailer));
}

bool CMailMessage::prepare_body() {
  ensure_crlf(body);
  return true;
}

bool CMailMessage::Format() {
  error_.clear();
  header.clear();
  prepare_header();
  if (dynamic_cast<CMIMEMessage*>(this) == nullptr) header += "\r\n";
  return prepare_body();
}

// ---- CMIMEMessage

CMIMEMessage::CMIMEPart& CMIMEMessage::AddPart(const std::string& content, int type, const std::string& parameters,
                                               int options, bool file_parameter) {
  CMIMEPart part;
  part.options = options | (file_parameter ? kFileParameter : 0);
  part.type = type;
  part.parameters = parameters;
  part.content = content;
  if (root_.empty()) {
    if (is_container(type)) {
      root_.push_back(std::move(part));
      return root_.front();
    }
    CMIMEPart mixed;
    mixed.type = kMixed;
    root_.push_back(std::move(mixed));
  }
  std::vector<CMIMEPart>& parts = root_.front().parts;
  if (type == kTextPlain) return *parts.insert(parts.begin(), std::move(part));
  parts.push_back(std::move(part));
  return parts.back();
}

bool CMIMEMessage::Format() { return CMailMessage::Format(); }

void CMIMEMessage::prepare_header() {
  CMailMessage::prepare_header();
  add_header_line("MIME-Version: 1.0");
}

bool CMIMEMessage::prepare_body() {
  if (!body.empty()) {
    CMIMEPart text;
    text.type = kTextPlain;
    text.options = kEncode7Bit;
    text.content = body;
    if (root_.empty()) {
      root_.push_back(std::move(text));
    } else {
      root_.front().parts.insert(root_.front().parts.begin(), std::move(text));
    }
    body.clear();
  }
  bool ok = true;
  if (!root_.empty()) ok = write_part(root_.front(), '0');
  ensure_crlf(body);
  return ok;
}

bool CMIMEMessage::write_part(const CMIMEPart& part, char level) {
  if (is_container(part.type)) return write_container(part, level);
  if (part.type == kTextPlain || part.type == kTextHtml) {
    write_text(part);
    return true;
  }
  return write_attachment(part);
}

bool CMIMEMessage::write_container(const CMIMEPart& part, char level) {
  char line[160];
  std::snprintf(line, sizeof line, "Content-Type: %s;%s\r\n\tboundary=_%c%s", type_text(part.type),
                part.parameters.c_str(), level, kBoundaryBase);
  body += line;
  body += "\r\n\r\n";
  if (preamble_) {
    body += "This is a multi-part message in MIME format.";
    body += "\r\n\r\n";
    preamble_ = false;
  }
  bool ok = true;
  for (const CMIMEPart& sub : part.parts) {
    if (type_text(sub.type) == nullptr) continue;
    ensure_crlf(body);
    body += "\r\n";
    std::snprintf(line, sizeof line, "--_%c%s\r\n", level, kBoundaryBase);
    body += line;
    ok = write_part(sub, static_cast<char>(level + 1)) && ok;
  }
  ensure_crlf(body);
  std::snprintf(line, sizeof line, "--_%c%s--\r\n", level, kBoundaryBase);
  body += line;
  return ok;
}

void CMIMEMessage::write_text(const CMIMEPart& part) {
  const int encoding = part.options & 0xFFFF;
  const char* word = "7Bit";
  if (encoding == kEncodeQuotedPrintable || (encoding == 0 && part.type == kTextHtml)) word = "quoted-printable";
  body += std::string("Content-Type: ") + type_text(part.type) + part.parameters + "\r\n";
  body += std::string("Content-Transfer-Encoding: ") + word + "\r\n\r\n";
  body += wrap(part.content, line_length);
}

bool CMIMEMessage::write_attachment(const CMIMEPart& part) {
  const bool in_memory = (part.options & kInMemory) != 0;
  const std::string name = file_name_of(in_memory ? part.parameters : part.content);
  char line[512];
  if (part.type == kAttachment) {
    const std::string file = (part.options & kFileParameter) != 0 ? "; file=" + one_line(name) : std::string();
    std::snprintf(line, sizeof line, "Content-Type: %s%s\r\n", type_text(part.type), file.c_str());
    body += line;
    body += "Content-Transfer-Encoding: base64\r\n";
    std::snprintf(line, sizeof line, "Content-Disposition: attachment; filename=%s\r\n", one_line(name).c_str());
    body += line;
  } else {
    std::snprintf(line, sizeof line, "Content-Type: %s\r\n", type_text(part.type));
    body += line;
    body += "Content-Transfer-Encoding: base64\r\n";
    std::snprintf(line, sizeof line, "Content-ID: <%s>\r\n", one_line(part.parameters).c_str());
    body += line;
  }
  body += "\r\n";
  std::ifstream file;
  std::size_t total = part.content.size();
  if (!in_memory) {
    file.open(part.content, std::ios::binary);
    std::error_code ec;
    total = file ? static_cast<std::size_t>(std::filesystem::file_size(part.content, ec)) : 0;
    if (!file || ec) {
      // The report would leave without what it was sent for.
      error_ = "Unable to read the attachment " + part.content;
      log_error("%s\n", error_.c_str());
      return false;
    }
  }
  // Every 54 bytes make 72 characters and a line end: room for all of it at once.
  body.reserve(body.size() + (total / kBlockBytes + 2) * (72 + 2) + 2);
  // The file is read in runs of whole blocks; each block is one line.
  constexpr std::size_t kRun = kBlockBytes * 1024;
  std::vector<std::uint8_t> run(kRun);
  std::size_t offset = 0, since_note = 0;
  char encoded[80];
  for (;;) {
    std::size_t got = 0;
    if (in_memory) {
      got = std::min(kRun, part.content.size() - offset);
      std::copy_n(reinterpret_cast<const std::uint8_t*>(part.content.data()) + offset, got, run.begin());
    } else {
      file.read(reinterpret_cast<char*>(run.data()), static_cast<std::streamsize>(kRun));
      got = static_cast<std::size_t>(file.gcount());
      if (file.bad()) {
        error_ = "Unable to read the attachment " + part.content;
        log_error("%s\n", error_.c_str());
        return false;
      }
    }
    offset += got;
    since_note += got;
    if (since_note >= kProgressBytes) {
      since_note = 0;
      log_level(9, "--- %dK\n", static_cast<int>(offset / 1024));
    }
    bool last = false;
    for (std::size_t at = 0;; at += kBlockBytes) {
      const std::size_t n = std::min(kBlockBytes, got - std::min(got, at));
      if (n == 0 && got == kRun && at >= got) break;  // the run ended on a block: read on
      std::size_t len = encode_into(run.data() + at, n, encoded);
      encoded[len++] = '\r';
      encoded[len++] = '\n';
      body.append(encoded, len);
      // A shorter block, also an empty one, is the last.
      if (n < kBlockBytes) {
        last = true;
        break;
      }
    }
    if (last) break;
  }
  body += "\r\n";
  return true;
}

}  // namespace tavix::transport
