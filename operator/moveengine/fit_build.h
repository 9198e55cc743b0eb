#pragma once
// Helpers for building curve chains piece by piece: a builder with a scratch
// head (so every piece can be linked "after the previous segment"), a
// polynomial segment with exact end time, and a check that a chain holds only
// finite numbers.

#include <array>

#include "root/curves/cseg.h"

namespace tavix::engine {

// Collects pieces after a scratch head that lives in the builder itself. What
// is not taken with finish() is freed with the builder.
class ChainBuilder {
 public:
  ChainBuilder() = default;
  ~ChainBuilder();
  ChainBuilder(const ChainBuilder&) = delete;
  ChainBuilder& operator=(const ChainBuilder&) = delete;

  // The newest segment (the scratch head while nothing was added). Functions
  // that link after a given segment take this; call advance() afterwards.
  root::cseg* last() { return last_; }
  root::cseg* first() { return head_.next; }
  bool empty() const { return head_.next == nullptr; }

  // Links a whole piece after last(). False (nothing linked) for an empty piece.
  bool push(root::CsegChain piece);
  // Moves last() on to the chain's tail after something was linked to it.
  void advance();
  // Hands over everything after the scratch head (first segment's prev cleared).
  root::CsegChain finish();

 private:
  root::cseg head_{};
  root::cseg* last_ = &head_;
};

// Links `piece` after `prev` (non-null) and returns the piece's last segment;
// null, and nothing linked, for an empty piece.
root::cseg* link_after(root::cseg* prev, root::CsegChain piece);

// A coefficient segment from t0 to exactly t1 with c0..c5 as given; empty when
// memory runs out.
root::CsegChain poly_seg(float t0, float t1, const std::array<float, 6>& c);

// True when every time and coefficient of the chain is finite.
bool chain_is_finite(const root::cseg* head);

}  // namespace tavix::engine
