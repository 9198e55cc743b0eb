/*
 * Turns the text form of an FBX file into a Document tree and opens files of either form. A file's
 * bytes are loaded whole, then go to the binary reader or to read_text; there the Lexer cuts
 * tokens that are views into the text, and the recursive Parser, holding one token ahead, copies
 * them into nested elements. The parser's value and child lists are shared scratch space, one
 * child list per depth. The first error is kept and ends parsing.
 */
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/fbx/fbx_read.h"

namespace tavix::fbx {

namespace {

// A token of the text form. Line breaks carry no meaning: an element is a
// name followed by ':', its values are separated by ',', and '{' opens its
// children. Comments run from ';' to the end of the line.
struct Token {
  enum class Kind { End, Name, Word, Text, Number, Star, Comma, Open, Close, Bad };
  Kind kind = Kind::End;
  // A view into the source text, without a string's quotes or a name's ':'; it lasts only as long
  // as that text.
  std::string_view text;
  std::size_t line = 1;
};

// What each byte is to the lexer; looked up once a byte, as every byte of
// the file passes through here.
enum CharClass : std::uint8_t { kWordChar, kPunct, kBlank, kNewline, kComment };

// Bytes not set here keep zero, which is kWordChar, so letters, digits, signs and bytes above 127
// form words.
constexpr std::array<CharClass, 256> make_classes() {
  std::array<CharClass, 256> c{};
  for (const unsigned char p : {',', '{', '}', ':', '"', '*'}) c[p] = kPunct;
  for (const unsigned char b : {' ', '\t', '\r'}) c[b] = kBlank;
  c['\n'] = kNewline;
  c[';'] = kComment;
  return c;
}
constexpr std::array<CharClass, 256> kClasses = make_classes();

// char may be signed, so without the cast a byte above 127 could index before the table.
CharClass class_of(char c) { return kClasses[static_cast<unsigned char>(c)]; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token next() {
    skip_space();
    Token t;
    t.line = line_;
    // At the end of the text the default End token comes back, however often next() is called.
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    const std::size_t start = pos_;
    if (class_of(c) == kPunct) {
      switch (c) {
        case ',':
          return single(t, Token::Kind::Comma);
        case '{':
          return single(t, Token::Kind::Open);
        case '}':
          return single(t, Token::Kind::Close);
        case '*':
          return single(t, Token::Kind::Star);
        case '"': {
          // There are no escapes: the next quote closes the string. Line breaks inside it are
          // added to line_ so that later errors name the right line.
          const auto close = s_.find('"', pos_ + 1);
          // An unclosed string swallows the rest of the text, so this Bad token is followed by
          // End.
          if (close == std::string_view::npos) {
            t.kind = Token::Kind::Bad;
            pos_ = s_.size();
            return t;
          }
          t.kind = Token::Kind::Text;
          t.text = s_.substr(pos_ + 1, close - pos_ - 1);
          line_ += count_newlines(t.text);
          pos_ = close + 1;
          return t;
        }
        default:  // ':' without a name
          t.kind = Token::Kind::Bad;
          ++pos_;
          return t;
      }
    }
    while (pos_ < s_.size() && class_of(s_[pos_]) == kWordChar) ++pos_;
    t.text = s_.substr(start, pos_ - start);
    // The colon must touch the word. It is tested before the number check, so "12:" is a name,
    // while "Key :" gives a word and then a Bad token.
    if (pos_ < s_.size() && s_[pos_] == ':') {
      ++pos_;
      t.kind = Token::Kind::Name;
    } else if (looks_numeric(t.text)) {
      t.kind = Token::Kind::Number;
    } else {
      t.kind = Token::Kind::Word;
    }
    return t;
  }

 private:
  static std::size_t count_newlines(std::string_view s) {
    std::size_t n = 0;
    const char* p = s.data();
    const char* const end = p + s.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++n;
      ++p;
    }
    return n;
  }
  // Decides by the first character, so "-x" counts as a number and is then refused by
  // parse_number. The word is never empty, as next() calls this only after taking a word
  // character.
  static bool looks_numeric(std::string_view w) {
    if (w == "nan" || w == "inf") return true;  // written for values that are no number
    const char c = w[0];
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }
  Token& single(Token& t, Token::Kind k) {
    t.kind = k;
    t.text = s_.substr(pos_, 1);
    ++pos_;
    return t;
  }
  void skip_space() {
    while (pos_ < s_.size()) {
      switch (class_of(s_[pos_])) {
        case kNewline:
          ++line_;
          ++pos_;
          break;
        case kBlank:
          ++pos_;
          break;
        case kComment: {
          const auto eol = s_.find('\n', pos_);
          // Stops on the line break, not past it, so the next turn of the loop counts the line.
          pos_ = eol == std::string_view::npos ? s_.size() : eol;
          break;
        }
        default:
          return;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
};

// Tries a 64-bit integer first unless the word has a '.', 'e' or 'E'; what does not fit falls
// through to double, so 9223372036854775808 becomes a Real. Both forms must use up the whole word.
bool parse_number(std::string_view w, Value& v) {
  const char* b = w.data();
  const char* e = w.data() + w.size();
  // std::from_chars does not accept a leading plus.
  if (*b == '+') ++b;
  const bool real = w.find_first_of(".eE") != std::string_view::npos;
  if (!real) {
    std::int64_t i = 0;
    const auto r = std::from_chars(b, e, i);
    if (r.ec == std::errc() && r.ptr == e) {
      v.kind = Value::Kind::Int;
      v.i = i;
      return true;
    }
  }
  double d = 0;
  const auto r = std::from_chars(b, e, d);
  // Out of range is let through: from_chars then leaves d alone, so 1e-400 reads as 0.
  if ((r.ec != std::errc() && r.ec != std::errc::result_out_of_range) || r.ptr != e) return false;
  v.kind = Value::Kind::Real;
  v.d = d;
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view s) : lex_(s) { tok_ = lex_.next(); }

  ReadResult run(Document& out) {
    out = Document{};
    out.binary = false;
    while (result_.ok() && tok_.kind != Token::Kind::End) {
      Element e;
      if (!element(e, 0)) break;
      out.root.children.push_back(std::move(e));
    }
    if (result_.ok() && out.root.children.empty()) {
      // An empty, blank or comment-only text holds no scene at all.
      result_.error = ReadError::BadValue;
      result_.message = "text FBX file holds no element";
    }
    if (result_.ok()) {
      if (const Element* h = out.root.child("FBXHeaderExtension")) {
        if (const Element* v = h->child("FBXVersion")) out.version = static_cast<int>(v->integer(0));
      }
      if (out.version == 0) {
        // 6.x files written without a header extension still say their
        // version in the leading comment; without either, assume 6.1.
        out.version = 6100;
      }
    }
    return result_;
  }

 private:
  // Keeps only the first error; offset carries a line number here. Returning false lets callers
  // fail and return in one step.
  bool fail(ReadError e, std::string msg) {
    if (result_.ok()) {
      result_.error = e;
      result_.offset = tok_.line;
      result_.message = std::move(msg) + " at line " + std::to_string(tok_.line);
    }
    return false;
  }
  void advance() { tok_ = lex_.next(); }

  // Enters with tok_ on the element's name and, on success, leaves it on the token after the
  // element.
  bool element(Element& e, int depth) {
    // This check also keeps depth a valid index into children_.
    if (depth >= kMaxDepth) return fail(ReadError::TooDeep, "elements nested too deeply");
    if (tok_.kind != Token::Kind::Name) return fail(ReadError::BadValue, "expected an element name");
    e.name.assign(tok_.text);
    advance();
    bool array_mark = false;
    std::int64_t array_count = 0;
    if (tok_.kind == Token::Kind::Star) {
      advance();
      Value n;
      if (tok_.kind != Token::Kind::Number || !parse_number(tok_.text, n) || n.kind != Value::Kind::Int ||
          n.i < 0) {
        return fail(ReadError::BadArray, "bad array count");
      }
      array_mark = true;
      array_count = n.i;
      advance();
    } else if (is_value(tok_.kind)) {
      // Gathered in a list kept from element to element, then moved into
      // one allocation of the right size (key lists run to thousands).
      values_.clear();
      for (;;) {
        if (!value(values_.emplace_back())) return false;
        if (tok_.kind != Token::Kind::Comma) break;
        advance();
        // A trailing comma is an error: "A: 1,2," stops here.
        if (!is_value(tok_.kind)) return fail(ReadError::BadValue, "expected a value after ','");
      }
      e.values.reserve(values_.size());
      std::move(values_.begin(), values_.end(), std::back_inserter(e.values));
    }
    if (tok_.kind == Token::Kind::Open) {
      advance();
      // Children gather in this depth's list, kept from element to element.
      std::vector<Element>& kids = children_[static_cast<std::size_t>(depth)];
      kids.clear();
      while (tok_.kind != Token::Kind::Close) {
        if (tok_.kind == Token::Kind::End) return fail(ReadError::Truncated, "file ends inside '" + e.name + "'");
        // The new child's reference stays valid during the recursion, which fills only the lists
        // of deeper levels.
        if (!element(kids.emplace_back(), depth + 1)) return false;
      }
      e.children.reserve(kids.size());
      std::move(kids.begin(), kids.end(), std::back_inserter(e.children));
      advance();
    }
    if (array_mark) return fold_array(e, array_count);
    return true;
  }

  // "Name: *N { a: v, v, ... }" becomes one array value of N numbers.
  bool fold_array(Element& e, std::int64_t count) {
    const Element* a = e.child("a");
    const std::size_t n = a ? a->values.size() : 0;
    // The cast cannot change count, as element() refused negative ones. "*0" passes with no "a"
    // child and yields an empty IntArray.
    if (static_cast<std::uint64_t>(count) != n) return fail(ReadError::BadArray, "array count does not match its values");
    Value arr;
    bool all_int = true;
    for (const Value& v : a ? a->values : std::vector<Value>{}) {
      if (!v.is_number()) return fail(ReadError::BadArray, "array holds a value that is not a number");
      all_int = all_int && v.kind == Value::Kind::Int;
    }
    // One real value makes the whole array real: 1, 2.5, 3 is stored as 1.0, 2.5, 3.0 in reals.
    if (all_int) {
      arr.kind = Value::Kind::IntArray;
      arr.ints.reserve(n);
      for (std::size_t k = 0; k < n; ++k) arr.ints.push_back(a->values[k].i);
    } else {
      arr.kind = Value::Kind::RealArray;
      arr.reals.reserve(n);
      for (std::size_t k = 0; k < n; ++k) arr.reals.push_back(a->values[k].as_real());
    }
    e.values.clear();
    e.values.push_back(std::move(arr));
    // Must follow the copying, as the pointer a leads into these children.
    e.children.clear();
    return true;
  }

  static bool is_value(Token::Kind k) {
    return k == Token::Kind::Number || k == Token::Kind::Word || k == Token::Kind::Text;
  }

  // Quoted and bare words both become Text, so the tree no longer tells them apart.
  bool value(Value& v) {
    switch (tok_.kind) {
      case Token::Kind::Number:
        if (!parse_number(tok_.text, v)) return fail(ReadError::BadValue, "bad number '" + std::string(tok_.text) + "'");
        break;
      case Token::Kind::Word:
      case Token::Kind::Text:
        v.kind = Value::Kind::Text;
        v.s.assign(tok_.text);
        break;
      default:
        return fail(ReadError::BadValue, "expected a value");
    }
    advance();
    return true;
  }

  Lexer lex_;
  Token tok_;
  ReadResult result_;
  std::vector<Value> values_;
  // One list per allowed depth, so the outer vector never grows and references into it hold.
  std::vector<std::vector<Element>> children_ = std::vector<std::vector<Element>>(kMaxDepth);
};

}  // namespace

ReadResult read_text(std::string_view text, Document& out) {
  if (text.find('\0') != std::string_view::npos) {
    ReadResult r;
    r.error = ReadError::BadValue;
    r.message = "text FBX file holds a NUL byte";
    return r;
  }
  return Parser(text).run(out);
}

ReadResult read_file(const std::string& path, Document& out) {
  ReadResult r;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    r.error = ReadError::Open;
    r.message = "cannot open " + path;
    return r;
  }
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  // tellg gives -1 when the seek or the query failed.
  if (size < 0) {
    r.error = ReadError::Open;
    r.message = "cannot read " + path;
    return r;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<std::uint64_t>(size) > kMaxFileBytes) {
    r.error = ReadError::TooLarge;
    r.message = path + " is larger than the reader accepts";
    return r;
  }
  f.seekg(0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!f.read(bytes.data(), size)) {
    r.error = ReadError::Open;
    r.message = "cannot read " + path;
    return r;
  }
  const std::span<const std::uint8_t> span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  if (is_binary_fbx(span)) return read_binary(span, out);
  return read_text(bytes, out);
}

}  // namespace tavix::fbx
