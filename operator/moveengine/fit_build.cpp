#include "operator/moveengine/fit_build.h"

#include <cmath>

namespace tavix::engine {

using root::cseg;
using root::CsegChain;

ChainBuilder::~ChainBuilder() { root::cseg_freechain(head_.next); }

bool ChainBuilder::push(CsegChain piece) {
  if (!piece) return false;
  last_ = link_after(last_, std::move(piece));
  return true;
}

void ChainBuilder::advance() {
  while (last_->next != nullptr) last_ = last_->next;
}

CsegChain ChainBuilder::finish() {
  cseg* first = head_.next;
  head_.next = nullptr;
  last_ = &head_;
  if (first != nullptr) first->prev = nullptr;
  return CsegChain(first);
}

cseg* link_after(cseg* prev, CsegChain piece) {
  if (!piece) return nullptr;
  cseg* first = piece.release();
  prev->next = first;
  first->prev = prev;
  cseg* tail = first;
  while (tail->next != nullptr) tail = tail->next;
  return tail;
}

CsegChain poly_seg(float t0, float t1, const std::array<float, 6>& c) {
  CsegChain s = root::cseg_new(t0, t1 - t0, c[0], 0.0f, 0.0f, 0.0f);
  if (!s) return s;
  for (int k = 0; k < 6; ++k) s->coef[k] = c[k];
  s->end = t1;
  return s;
}

bool chain_is_finite(const cseg* head) {
  for (const cseg* s = head; s != nullptr; s = s->next) {
    if (!std::isfinite(s->start) || !std::isfinite(s->end)) return false;
    for (float c : s->coef) {
      if (!std::isfinite(c)) return false;
    }
  }
  return true;
}

}  // namespace tavix::engine
