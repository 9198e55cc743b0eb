/*
 * Checks a generated list of seams in two ways: against a reviewed list on disk, and against the
 * std::function members declared in the headers. Lists are handled as sets of lines, so order,
 * repeats and blank lines make no difference. Both checks return their findings as text, one per
 * line, and an empty string when there are none.
 */
#include "testing/seam_list_check.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace tavix::testing {
namespace {

// A file that can't be opened reads as empty, so a missing reviewed list makes every actual line
// show up as added.
std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> lines_of(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.insert(line);
  }
  return out;
}

// The body of `struct name {`, comments taken out; "" when not in `text`.
std::string struct_body(const std::string& text, const std::string& name) {
  // A seam's owner is a struct of services, or a class whose public
  // function members are its seams.
  std::string head = "struct " + name + " {";
  // Only a match at the start of a line counts, which passes over indented, nested declarations.
  std::size_t at = text.find(head);
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find(head, at + 1);
  if (at == std::string::npos) {
    head = "class " + name + " {";
    at = text.find(head);
    while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find(head, at + 1);
  }
  if (at == std::string::npos) return "";
  std::size_t i = at + head.size();
  int depth = 1;
  std::string body;
  // Ends after the brace that closes the type. That brace is kept in the body, so even a type
  // without members gives a non-empty result, and "" can mean not found.
  while (i < text.size() && depth > 0) {
    if (text.compare(i, 2, "//") == 0) {
      i = text.find('\n', i);
      if (i == std::string::npos) break;
      continue;
    }
    if (text[i] == '{') ++depth;
    if (text[i] == '}') --depth;
    body += text[i++];
  }
  return body;
}

// The names of the body's std::function members (a std::function inside
// another template, or a parameter, is no member).
std::vector<std::string> function_members(const std::string& body) {
  std::vector<std::string> out;
  const std::string key = "std::function<";
  for (std::size_t at = body.find(key); at != std::string::npos; at = body.find(key, at + 1)) {
    std::size_t i = at + key.size();
    // Finds the '>' that closes the type: in std::function<std::vector<int>()> the depth goes 1,
    // 2, 1, 0.
    int depth = 1;
    while (i < body.size() && depth > 0) {
      if (body[i] == '<') ++depth;
      if (body[i] == '>') --depth;
      ++i;
    }
    // Takes a name followed by ';' or by a default value and ';'. For
    // std::function<void(std::function<void()>)> cb; the outer type leaves " cb;" and gives cb,
    // while the inner one leaves ")> cb;" and is rejected.
    static const std::regex member(R"(^\s*(\w+)\s*(=[^;]*)?;)");
    std::smatch m;
    const std::string rest = body.substr(i, 200);
    if (std::regex_search(rest, m, member)) out.push_back(m[1]);
  }
  return out;
}

}  // namespace

std::string seam_list_difference(const std::string& actual, const std::filesystem::path& reviewed) {
  const std::set<std::string> have = lines_of(actual);
  const std::set<std::string> want = lines_of(read_all(reviewed));
  std::string out;
  for (const std::string& l : have) {
    if (!want.count(l)) out += "+ " + l + "\n";
  }
  for (const std::string& l : want) {
    if (!have.count(l)) out += "- " + l + "\n";
  }
  return out;
}

std::string undeclared_in_list(const std::string& actual, const std::filesystem::path& sources) {
  std::set<std::string> owners, listed;
  for (const std::string& line : lines_of(actual)) {
    const std::size_t colons = line.find("::");
    const std::size_t blank = line.find(' ');
    // A usable line has the form "Owner::member rest"; it gives the owner "Owner" and the listed
    // name "Owner::member". Lines without "::" or a blank are passed over.
    if (colons == std::string::npos || blank == std::string::npos) continue;
    owners.insert(line.substr(0, colons));
    listed.insert(line.substr(0, blank));
  }
  std::string out;
  std::set<std::string> found;
  for (const char* folder : {"operator", "root"}) {
    // Throws when the folder doesn't exist, so `sources` must hold both.
    for (const auto& e : std::filesystem::recursive_directory_iterator(sources / folder)) {
      if (e.path().extension() != ".h") continue;
      const std::string text = read_all(e.path());
      for (const std::string& owner : owners) {
        const std::string body = struct_body(text, owner);
        if (body.empty()) continue;
        found.insert(owner);
        for (const std::string& m : function_members(body)) {
          if (!listed.count(owner + "::" + m)) out += owner + "::" + m + "\n";
        }
      }
    }
  }
  // An owner no header declares is reported too, or a renamed type would drop out of the check
  // unnoticed.
  for (const std::string& owner : owners) {
    if (!found.count(owner)) out += owner + " (no declaration found)\n";
  }
  return out;
}

}  // namespace tavix::testing
