/*
 * Reads a parsed element tree leniently: a missing index or a value of the wrong kind yields zero,
 * empty text or null, so callers need no checks but cannot tell an absent number from a stored
 * zero.
 */
#include "platform/fbx/fbx_document.h"

#include <cmath>
#include <limits>

namespace tavix::fbx {

std::int64_t Value::as_int() const {
  if (kind == Kind::Int) return i;
  if (kind != Kind::Real || !std::isfinite(d)) return 0;
  // The limits lie just inside the 64-bit range, since casting a double beyond it is undefined.
  // Within them the fraction is cut off: -2.9 gives -2.
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  return static_cast<std::int64_t>(d);
}

double Value::real_at(std::size_t k) const {
  if (kind == Kind::RealArray) return k < reals.size() ? reals[k] : 0.0;
  if (kind == Kind::IntArray) return k < ints.size() ? static_cast<double>(ints[k]) : 0.0;
  return 0.0;
}

std::int64_t Value::int_at(std::size_t k) const {
  if (kind == Kind::IntArray) return k < ints.size() ? ints[k] : 0;
  if (kind == Kind::RealArray && k < reals.size()) {
    Value v;
    v.kind = Kind::Real;
    v.d = reals[k];
    return v.as_int();
  }
  return 0;
}

const Element* Element::child(std::string_view child_name) const {
  for (const Element& c : children) {
    if (c.name == child_name) return &c;
  }
  return nullptr;
}

std::string_view Element::text(std::size_t k) const {
  if (k >= values.size() || values[k].kind != Value::Kind::Text) return {};
  // The view points into the element's own string and must not outlive it.
  return values[k].s;
}

double Element::real(std::size_t k) const {
  if (k >= values.size() || !values[k].is_number()) return 0.0;
  return values[k].as_real();
}

std::int64_t Element::integer(std::size_t k) const {
  if (k >= values.size() || !values[k].is_number()) return 0;
  return values[k].as_int();
}

}  // namespace tavix::fbx
