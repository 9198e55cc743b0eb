/*
 * Holds the fixed table of the nine data bases and builds and checks the header each file starts
 * with. Every position is worked out from the table's title width, so make_dbf_header and
 * check_dbf_header agree on where the key, version and end mark lie. A check yields a state and
 * the version text, from which dbf_current_layout decides whether the file can be read as it
 * stands.
 */
#include "operator/storage/dbf_header.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "operator/storage/paths.h"

namespace tavix::storage {
namespace {

// Title widths include the terminating NUL, except in the hand-held box file.
constexpr std::array<DbfSpec, kDbfCount> kSpecs{{
    {DbfId::Config, "config.dbf", "Configuration", "  VOSTELLANDER MOTION CONTROL CONFIGURATION FILE ", 50, "5.0  "},
    {DbfId::Axis, "axis.dbf", "Axis", "  VOSTELLANDER MOTION CONTROL AXIS DATA FILE ", 46, "4.0  "},
    {DbfId::Lens, "lens.dbf", "Lens", "  VOSTELLANDER MOTION CONTROL LENS DATA FILE ", 46, "5.0  "},
    {DbfId::Vtrs, "vtrs.dbf", "VTRs", "  VOSTELLANDER MOTION CONTROL VTRS DATA FILE ", 46, "4.0  "},
    {DbfId::Carts, "carts.dbf", "Carts", "  VOSTELLANDER MOTION CONTROL CARTS DATA FILE ", 47, "4.0  "},
    {DbfId::Serial, "serial.dbf", "Serial", "  VOSTELLANDER MOTION CONTROL SERIAL DATA FILE ", 48, "4.0  "},
    {DbfId::Cgi, "cgi.dbf", "CGI", "  VOSTELLANDER MOTION CONTROL CGI DATA FILE ", 45, "5.3  "},
    {DbfId::Kine, "KINE.DBF", "Kinematics", "  VOSTELLANDER MOTION CONTROL KINEMATICS DATA FILE ", 52, "5.0  "},
    {DbfId::Hhb, "HHB.DBF", "HHB", "  VOSTELLANDER MOTION CONTROL HAND HELD BOX FILE ", 49, "5.0  "},
}};

// Compares each title's length with its stated width during compilation. The axis title has 45
// characters and a NUL, so 46; the hand-held box title has 49 and no NUL. A wrong width would
// shift everything after the title.
constexpr bool titles_fit() {
  for (const auto& s : kSpecs) {
    std::size_t n = std::char_traits<char>::length(s.title);
    bool nul = s.id != DbfId::Hhb;
    if (n + (nul ? 1 : 0) != s.title_width) return false;
  }
  return true;
}
static_assert(titles_fit(), "title widths must match the title texts");

}  // namespace

// The id is used as the row number, so the table must stay in DbfId order. An id outside the table
// makes at() throw std::out_of_range.
const DbfSpec& dbf_spec(DbfId id) { return kSpecs.at(static_cast<std::size_t>(id)); }

std::size_t dbf_header_size(DbfId id) {
  return dbf_spec(id).title_width + kVersionKeyWidth + kVersionWidth + kEndMarkWidth;
}

std::vector<std::uint8_t> make_dbf_header(DbfId id, std::string_view version) {
  const DbfSpec& s = dbf_spec(id);
  if (version.empty()) version = s.version;
  // Starting from zeros supplies the NULs after the title and version and the last three bytes of
  // the end mark.
  std::vector<std::uint8_t> h(dbf_header_size(id), 0);
  std::memcpy(h.data(), s.title, std::strlen(s.title) < s.title_width ? std::strlen(s.title) : s.title_width);
  std::size_t at = s.title_width;
  std::memcpy(h.data() + at, kVersionKey, kVersionKeyWidth);
  at += kVersionKeyWidth;
  // Fills exactly five characters: "4.5" becomes "4.5  ", longer text is cut, and the sixth byte
  // stays NUL.
  for (std::size_t i = 0; i + 1 < kVersionWidth; ++i) {
    h[at + i] = i < version.size() ? static_cast<std::uint8_t>(version[i]) : ' ';
  }
  at += kVersionWidth;
  h[at] = 0x1A;
  return h;
}

HeaderCheck check_dbf_header(DbfId id, std::span<const std::uint8_t> image) {
  const DbfSpec& s = dbf_spec(id);
  HeaderCheck out;
  // Must come first, as the key and version are then read without further length checks.
  if (image.size() < dbf_header_size(id)) {
    out.state = HeaderState::Short;
    return out;
  }
  // The title is not compared: files written by other tools carry other
  // titles, and the key and the version say all that matters.
  if (std::memcmp(image.data() + s.title_width, kVersionKey, kVersionKeyWidth) != 0) {
    out.state = HeaderState::BadKey;
    return out;
  }
  const std::uint8_t* v = image.data() + s.title_width + kVersionKeyWidth;
  std::size_t n = 0;
  while (n + 1 < kVersionWidth && v[n] != 0) ++n;
  out.version.assign(reinterpret_cast<const char*>(v), n);
  // The sixth byte must be NUL as well, so the right five characters with another byte after them
  // count as OtherVersion.
  bool same = std::memcmp(v, s.version, kVersionWidth - 1) == 0 && v[kVersionWidth - 1] == 0;
  out.state = same ? HeaderState::Valid : HeaderState::OtherVersion;
  return out;
}

double dbf_version_number(std::string_view version) {
  // strtod needs a terminating NUL, which a string_view does not promise.
  std::string text(version);
  return std::strtod(text.c_str(), nullptr);
}

bool dbf_current_layout(const HeaderCheck& h) {
  if (h.state == HeaderState::Valid) return true;
  // Strictly above 4.0: a config file marked "4.5  " passes and one marked "4.0  " does not. An
  // axis file at "4.0  " has already passed as Valid.
  return h.state == HeaderState::OtherVersion && dbf_version_number(h.version) > 4.0;
}

std::filesystem::path dbf_path(const std::filesystem::path& folder, DbfId id) {
  return find_path_nocase(folder, dbf_spec(id).file_name);
}

}  // namespace tavix::storage
