#include "root/hardware/robots/kuka_telegram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tavix::hw {

namespace {

// A decimal number at the start of a piece (leading blanks allowed); a text
// that is no number reads as 0. False for a number that is not finite.
bool read_number(std::string_view piece, float& out) {
  std::array<char, kKukaAxisSpan + 1> z{};
  const std::size_t n = std::min(piece.size(), kKukaAxisSpan);
  std::memcpy(z.data(), piece.data(), n);
  char* end = nullptr;
  const double v = std::strtod(z.data(), &end);
  if (end == z.data()) {
    out = 0.0f;
    return true;
  }
  if (!std::isfinite(v) || std::fabs(v) > 1.0e30) return false;
  out = static_cast<float>(v);
  return true;
}

void read_axes(std::string_view text, KukaTelegram& t) {
  const std::size_t at = text.find("AXISACT");
  if (at == std::string_view::npos) return;
  std::string_view rest = text.substr(at + 7, kKukaAxisSpan);
  if (const std::size_t lf = rest.find('\n'); lf != std::string_view::npos) rest = rest.substr(0, lf + 1);
  t.axisact = true;
  // Pieces between double quotes, empty ones skipped: the 2nd, 4th, ... are
  // the values, whatever the attributes before them are called.
  int piece = 0;
  std::size_t i = 0;
  std::array<float, kKukaJoints> got{};
  int values = 0;
  while (i < rest.size() && values < kKukaJoints) {
    while (i < rest.size() && rest[i] == '"') ++i;
    if (i >= rest.size()) break;
    const std::size_t q = rest.find('"', i);
    const std::size_t end = q == std::string_view::npos ? rest.size() : q;
    ++piece;
    if (piece % 2 == 0) {
      if (!read_number(rest.substr(i, end - i), got[static_cast<std::size_t>(values)])) return;  // untrusted
      ++values;
    }
    i = end;
  }
  t.degrees = got;
  t.values = values;
}

void read_ipoc(std::string_view text, KukaTelegram& t) {
  const std::size_t at = text.find("<IPOC>");
  if (at == std::string_view::npos) return;
  std::string_view rest = text.substr(at + 6);
  rest = rest.substr(0, std::min(rest.find('<'), kKukaIpocMax));
  // Only the text up to a zero byte: the IPOC goes back as text.
  rest = rest.substr(0, rest.find('\0'));
  std::memcpy(t.ipoc.data(), rest.data(), rest.size());
  t.ipoc[rest.size()] = '\0';
  t.has_ipoc = true;
}

}  // namespace

KukaTelegram kuka_read_telegram(const char* text, std::size_t n) {
  KukaTelegram t;
  if (text == nullptr) return t;
  const std::string_view v(text, std::min(n, kKukaBuffer));
  read_axes(v, t);
  read_ipoc(v, t);
  return t;
}

std::size_t kuka_build_reply(char* out, std::size_t size, const std::array<float, kKukaJoints>& c,
                             const char* ipoc) {
  if (out == nullptr || size == 0) return 0;
  std::array<double, kKukaJoints> k{};
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = std::isfinite(c[i]) ? static_cast<double>(c[i]) : 0.0;
  const int n = std::snprintf(out, size,
                              "<Sen Type=\"ImFree\">\r\n"
                              "<AKorr A1=\"%8.6f\" A2=\"%8.6f\" A3=\"%8.6f\" A4=\"%8.6f\" A5=\"%8.6f\" A6=\"%8.6f\" />\r\n"
                              "<IPOC>%.63s</IPOC>\r\n"
                              "</Sen>",
                              k[0], k[1], k[2], k[3], k[4], k[5], ipoc != nullptr ? ipoc : "");
  if (n < 0 || static_cast<std::size_t>(n) >= size) return 0;
  return static_cast<std::size_t>(n);
}

}  // namespace tavix::hw
