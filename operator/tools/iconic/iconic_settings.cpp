/*
 * Turns the icon window's settings into XML text and back, with UTF-8 inside the program and
 * Windows-1251 in what it writes. Reading loads the bytes, converts them when their declaration
 * names that code page, and only then parses them as UTF-8. Writing goes the other way: a tree of
 * UTF-8 texts is built, and a visitor prints it, escaping and converting the texts on the way out.
 * Saving takes two calls, iconic_settings_text for the bytes and write_iconic_settings to store
 * them.
 */
#include "operator/tools/iconic/iconic_settings.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "common/log.h"
#include "operator/storage/atomic_file.h"
#include "operator/storage/xml_settings.h"

namespace tavix::iconic {

namespace {

// Characters of bytes 0x80..0xFF of the Windows-1251 code page (0 where the
// code page has none).
constexpr std::array<std::uint16_t, 64> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0000, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Below 0x80 the code page is ASCII, and from 0xC0 it runs in step with Unicode from U+0410, so
// byte 0xE0 gives U+0430. The table serves the 64 bytes between, 0x80 to 0xBF.
std::uint32_t byte_char(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410u + (b - 0xC0u);
  const std::uint16_t c = kHigh[b - 0x80u];
  return c != 0 ? c : 0xFFFDu;
}

// The byte of a character in the code page, or -1.
int char_byte(std::uint32_t c) {
  if (c < 0x80) return static_cast<int>(c);
  if (c >= 0x0410 && c <= 0x044F) return static_cast<int>(0xC0 + (c - 0x0410));
  // The place in the table gives the byte: the euro sign, U+20AC, stands at index 8 and becomes
  // 0x88.
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<int>(0x80 + i);
  }
  return -1;
}

void put_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The next character of UTF-8 text at `i` (advanced); a broken sequence
// gives U+FFFD for its first byte.
std::uint32_t next_utf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  int len = 0;
  std::uint32_t c = 0;
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    c = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    c = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    c = b0 & 0x07u;
  } else {
    ++i;
    return 0xFFFD;
  }
  if (i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    if ((b & 0xC0) != 0x80) {
      // Only the first byte is given up, so a good character after a broken one survives: 0xD0
      // followed by A gives U+FFFD and then A.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3Fu);
  }
  i += static_cast<std::size_t>(len);
  return c;
}

// The encoding the file's declaration names (lower case), or "".
std::string declared_encoding(std::string_view bytes) {
  // A byte order mark in front hides the declaration; the answer is then empty and the text is
  // read as UTF-8.
  if (bytes.substr(0, 5) != "<?xml") return {};
  const std::size_t end = bytes.find("?>");
  const std::string_view decl = bytes.substr(0, end);
  const std::size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return {};
  std::size_t i = at + 8;
  while (i < decl.size() && (decl[i] == ' ' || decl[i] == '=' || decl[i] == '\t')) ++i;
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
  const char quote = decl[i++];
  const std::size_t close = decl.find(quote, i);
  if (close == std::string_view::npos) return {};
  std::string name(decl.substr(i, close - i));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool cp1251_name(const std::string& name) {
  return name == "windows-1251" || name == "cp1251" || name == "x-cp1251";
}

// A whole decimal number of an element's text or an attribute, or nothing.
std::optional<long> decimal(const char* text) {
  if (text == nullptr) return std::nullopt;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '\0') return std::nullopt;
  // strtol reports overflow through errno and never clears it, so an old ERANGE would refuse a
  // good number. Text after the digits is ignored: "12 slots" gives 12.
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return std::nullopt;
  return v;
}

const char* element_text(const TiXmlElement& e) {
  // TinyXML gives null for an element that does not begin with text, such as an empty one; callers
  // get an empty string instead.
  const char* t = e.GetText();
  return t != nullptr ? t : "";
}

void append_text(TiXmlNode& parent, const char* text) { parent.LinkEndChild(new TiXmlText(text)); }

}  // namespace

std::string cp1251_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) put_utf8(out, byte_char(static_cast<unsigned char>(ch)));
  return out;
}

std::string utf8_to_cp1251_xml(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const std::uint32_t c = next_utf8(utf8, i);
    switch (c) {
      // Each continue goes on to the next character of the loop, so an entity is not followed by
      // the character itself.
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      default: break;
    }
    // Control characters other than tab and line ends have no place in XML.
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    const int b = char_byte(c);
    if (b >= 0) {
      out += static_cast<char>(b);
    } else {
      // next_utf8 gives at most 0x1FFFFF, so the longest reference is 10 characters and the
      // closing null, within the 16.
      char ref[16];
      std::snprintf(ref, sizeof ref, "&#x%X;", static_cast<unsigned>(c));
      out += ref;
    }
  }
  return out;
}

IconicSettingsFile parse_iconic_settings(std::string_view bytes, const std::string& path) {
  IconicSettingsFile f;
  std::string text;
  if (cp1251_name(declared_encoding(bytes))) {
    text = cp1251_to_utf8(bytes);
  } else {
    text.assign(bytes);
  }
  // The parser steps over a whole UTF-8 character by its first byte, also
  // one the end of the file cut off: the padding keeps it inside the text.
  text.append(storage::kXmlParserPad, '\0');
  TiXmlDocument doc;
  // The declaration may still say windows-1251 although the text is converted by now, so the
  // encoding is given outright.
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
  const TiXmlElement* root = doc.Error() ? nullptr : doc.RootElement();
  if (root == nullptr) {
    log_error("ERROR (UpdateMoveList): failed to load XML document (%s).\n", path.c_str());
    return f;
  }
  f.loaded = true;
  if (const TiXmlElement* cap = root->FirstChildElement("move_list_capacity")) {
    if (const std::optional<long> n = decimal(element_text(*cap))) {
      // An entry of 5000 is held to 1000 and 0 to 1, with a warning. Text that is no number leaves
      // capacity unset without one.
      const long held = std::clamp<long>(*n, kMinSlots, kMaxSlots);
      if (held != *n) {
        log_error("WARNING (UpdateMoveList): \"move_list_capacity\" %ld is outside %d to %d - using %ld.\n", *n,
                  kMinSlots, kMaxSlots, held);
      }
      f.capacity = static_cast<int>(held);
    }
  } else {
    log_error(
        "WARNING (UpdateMoveList): \"move_list_capacity\" node not found in XML settings file - using default "
        "value.\n");
  }
  for (const TiXmlElement* t = root->FirstChildElement("title"); t != nullptr; t = t->NextSiblingElement("title")) {
    const std::optional<long> id = decimal(t->Attribute("id"));
    // A title with a missing, unreadable or out-of-range id, such as 1001, is still kept, with
    // slot -1 in place of a number.
    const int slot = id && *id >= 0 && *id <= kMaxSlots ? static_cast<int>(*id) : -1;
    f.titles.emplace_back(slot, element_text(*t));
  }
  for (const TiXmlElement* a = root->FirstChildElement("axis"); a != nullptr; a = a->NextSiblingElement("axis")) {
    f.axes.emplace_back(element_text(*a));
  }
  return f;
}

IconicSettingsFile read_iconic_settings(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  // A true result means failure. A file that cannot be read gives the same message as one that
  // cannot be parsed.
  if (storage::read_file_bytes(path, bytes)) {
    log_error("ERROR (UpdateMoveList): failed to load XML document (%s).\n", path.string().c_str());
    return {};
  }
  return parse_iconic_settings(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
}

namespace {

// Prints the tree as it is, in the file's code page: each text node
// verbatim (the white space between the elements included), markup
// characters as entities and characters the code page lacks as references.
// The library's own printer is not used: it would escape the line ends of
// the white-space nodes, and it passes references through unchecked.
class CodePagePrinter : public TiXmlVisitor {
 public:
  std::string out;

  // The visitor's methods return true so that the walk goes on; false from VisitEnter would leave
  // out the element's children.
  bool Visit(const TiXmlDeclaration& d) override {
    out += "<?xml version=\"" + std::string(d.Version()) + "\" encoding=\"" + d.Encoding() + "\" ?>";
    return true;
  }
  bool Visit(const TiXmlComment& c) override {
    out += "<!--" + utf8_to_cp1251_xml(c.Value()) + "-->";
    return true;
  }
  bool Visit(const TiXmlText& t) override {
    out += utf8_to_cp1251_xml(t.Value());
    return true;
  }
  bool VisitEnter(const TiXmlElement& e, const TiXmlAttribute* a) override {
    out += "<" + std::string(e.Value());
    for (; a != nullptr; a = a->Next()) {
      out += " " + std::string(a->Name()) + "=\"" + utf8_to_cp1251_xml(a->Value()) + "\"";
    }
    out += e.FirstChild() != nullptr ? ">" : "/>";
    return true;
  }
  bool VisitExit(const TiXmlElement& e) override {
    // The test must match the one in VisitEnter, or an element closed with "/>" would get an end
    // tag too. An empty axis name still has a text node, so it prints with both tags.
    if (e.FirstChild() != nullptr) out += "</" + std::string(e.Value()) + ">";
    return true;
  }
};

}  // namespace

std::string iconic_settings_text(int capacity, const std::vector<std::pair<int, std::string>>& titles,
                                 const std::vector<std::string>& axes) {
  // The tree as the window builds it: each element after "\n\t", each group
  // closed by "\n"; the texts are UTF-8 here and converted when printed.
  TiXmlDeclaration decl("1.0", "Windows-1251", "");
  TiXmlComment comment("Tavix: iconic settings file");
  TiXmlElement root("iconic");
  {
    // LinkEndChild passes a node to its parent, which deletes it later, so these are made with new
    // and not deleted here; the three top nodes live on the stack.
    auto* e = new TiXmlElement("move_list_capacity");
    e->LinkEndChild(new TiXmlText(std::to_string(capacity)));
    append_text(root, "\n\t");
    root.LinkEndChild(e);
    append_text(root, "\n");
  }
  for (const auto& [slot, title] : titles) {
    auto* e = new TiXmlElement("title");
    e->SetAttribute("id", slot);
    e->LinkEndChild(new TiXmlText(title));
    append_text(root, "\n\t");
    root.LinkEndChild(e);
  }
  // This line end and the "\n\t" before the first axis leave a blank line between the two groups.
  append_text(root, "\n");
  for (const std::string& name : axes) {
    auto* e = new TiXmlElement("axis");
    e->LinkEndChild(new TiXmlText(name));
    append_text(root, "\n\t");
    root.LinkEndChild(e);
  }
  append_text(root, "\n");
  CodePagePrinter printer;
  // The three nodes are printed in file order without a document to hold them, since linking them
  // into one would hand it ownership of stack objects.
  for (const TiXmlNode* node : {static_cast<const TiXmlNode*>(&decl), static_cast<const TiXmlNode*>(&comment),
                                static_cast<const TiXmlNode*>(&root)}) {
    node->Accept(&printer);
    printer.out += '\n';
  }
  // A member of a local object is copied on return unless moved outright.
  return std::move(printer.out);
}

// The bytes must already be in the code page, as iconic_settings_text returns them; nothing is
// converted here.
std::error_code write_iconic_settings(const std::filesystem::path& path, std::string_view bytes) {
  std::error_code ec;
  // A folder that already exists is no error; a failure here returns before anything is written.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return ec;
  return storage::write_file_atomic(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace tavix::iconic
