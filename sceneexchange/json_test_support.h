/*
 * Turns a JSON text into a tree of Json values by recursive descent. JsonParser keeps a position
 * in the text, and value() picks the form to read from the next character, calling itself for
 * nested elements. On malformed text parse() returns false and may leave the tree partly filled,
 * so the result has to be tested before the tree is read.
 */
#pragma once
// A small JSON reader for the reference files the tests compare against
// (numbers, strings, null, booleans, arrays and objects).

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tavix::quobel::testing {

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  double number = 0.0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& k) const {
    // A missing key gives one shared null value, so lookups can be chained through absent objects
    // without a test at each step.
    static const Json none;
    const auto it = fields.find(k);
    return it == fields.end() ? none : it->second;
  }
  // Unlike the lookup by name, an index out of range throws.
  const Json& operator[](std::size_t k) const { return items.at(k); }
  bool is_null() const { return kind == Kind::Null; }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& s) : s_(s) {}
  bool parse(Json& out) {
    const bool ok = value(out);
    space();
    // Text left over after the value is an error, so "1 2" fails.
    return ok && p_ == s_.size();
  }

 private:
  void space() {
    while (p_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  // Moves the position only on a full match, so value() can try one word after another.
  bool lit(const char* w) {
    const std::string word(w);
    if (s_.compare(p_, word.size(), word) != 0) return false;
    p_ += word.size();
    return true;
  }
  bool value(Json& v) {
    space();
    if (p_ >= s_.size()) return false;
    const char c = s_[p_];
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++p_;
      space();
      if (p_ < s_.size() && s_[p_] == '}') return ++p_, true;
      for (;;) {
        Json key;
        space();
        if (!string(key)) return false;
        space();
        if (p_ >= s_.size() || s_[p_++] != ':') return false;
        if (!value(v.fields[key.text])) return false;
        space();
        // After a comma the loop demands another key, so a trailing comma fails.
        if (p_ < s_.size() && s_[p_] == ',') { ++p_; continue; }
        return p_ < s_.size() && s_[p_++] == '}';
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++p_;
      space();
      if (p_ < s_.size() && s_[p_] == ']') return ++p_, true;
      for (;;) {
        v.items.emplace_back();
        if (!value(v.items.back())) return false;
        space();
        if (p_ < s_.size() && s_[p_] == ',') { ++p_; continue; }
        return p_ < s_.size() && s_[p_++] == ']';
      }
    }
    if (c == '"') return string(v);
    if (lit("null")) return true;
    if (lit("true")) { v.kind = Json::Kind::Bool; v.number = 1; return true; }
    if (lit("false")) { v.kind = Json::Kind::Bool; return true; }
    char* end = nullptr;
    v.number = std::strtod(s_.c_str() + p_, &end);
    // strtod that consumed nothing means the text is no value at all.
    if (end == s_.c_str() + p_) return false;
    v.kind = Json::Kind::Number;
    p_ = static_cast<std::size_t>(end - s_.c_str());
    return true;
  }
  bool string(Json& v) {
    if (p_ >= s_.size() || s_[p_] != '"') return false;
    ++p_;
    v.kind = Json::Kind::String;
    while (p_ < s_.size() && s_[p_] != '"') {
      // Steps over the backslash and takes the next character as it is, so an escaped quote does
      // not end the string.
      if (s_[p_] == '\\' && p_ + 1 < s_.size()) ++p_;
      v.text += s_[p_++];
    }
    return p_ < s_.size() && s_[p_++] == '"';
  }
  // Held by reference: the text must outlive the parser.
  const std::string& s_;
  std::size_t p_ = 0;
};

}  // namespace tavix::quobel::testing
