#pragma once
// The element tree of an FBX file, as both the binary and the text readers
// produce it: every element has a name, a list of values and child elements.
// Object names are normalised to the text form "Class::Name" (the binary
// form stores "Name\0\1Class").

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::fbx {

struct Value {
  enum class Kind { Int, Real, Text, Raw, IntArray, RealArray };
  Kind kind = Kind::Int;
  std::int64_t i = 0;
  double d = 0.0;
  std::string s;  // Text and Raw
  std::vector<std::int64_t> ints;
  std::vector<double> reals;

  bool is_number() const { return kind == Kind::Int || kind == Kind::Real; }
  bool is_array() const { return kind == Kind::IntArray || kind == Kind::RealArray; }
  double as_real() const { return kind == Kind::Real ? d : static_cast<double>(i); }
  std::int64_t as_int() const;
  std::size_t array_size() const { return kind == Kind::IntArray ? ints.size() : reals.size(); }
  double real_at(std::size_t k) const;
  std::int64_t int_at(std::size_t k) const;
};

struct Element {
  std::string name;
  std::vector<Value> values;
  std::vector<Element> children;

  // First child of that name, or null.
  const Element* child(std::string_view child_name) const;
  // Number of values; text of value k ("" when not text); number of value k
  // (0 when not a number).
  std::string_view text(std::size_t k) const;
  double real(std::size_t k) const;
  std::int64_t integer(std::size_t k) const;
};

struct Document {
  int version = 0;  // 7400, 7500, 6100 ...
  bool binary = false;
  Element root;     // unnamed; the file's top-level elements are its children
};

}  // namespace tavix::fbx
