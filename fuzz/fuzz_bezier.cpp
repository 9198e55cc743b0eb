// Bezier records as a job file brings them: the first byte picks a speed
// profile (records of 4 floats: handle x and y, slope angle, magnitude) or a
// 3D path in the handle form or the angle form (records of 9 floats). The
// list is built as the job reader builds it, then checked, given its handles
// and evaluated as a run would.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "operator/moveengine/bezier_paths.h"
#include "operator/moveengine/move_lists.h"
#include "operator/moveengine/move_records.h"
#include "operator/moveengine/move_state.h"
#include "operator/moveengine/speed_profiles.h"

using namespace tavix;
using namespace tavix::engine;

namespace {

constexpr std::size_t kMaxPoints = 64;

float f32_at(const std::uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bezpnt* velocity_list(const std::uint8_t* p, std::size_t n) {
  bezpnt* head = nullptr;
  bezpnt* last = nullptr;
  for (std::size_t i = 0; i < n; ++i, p += 16) {
    bezpnt* b = bezpnt_newvel().release();
    if (b == nullptr) break;
    b->cp[1][0] = f32_at(p);
    b->cp[1][1] = f32_at(p + 4);
    b->angle[0] = f32_at(p + 8);
    b->mag = f32_at(p + 12);
    b->prev = last;
    (last != nullptr ? last->next : head) = b;
    last = b;
  }
  return head;
}

bezpnt* path_list(const std::uint8_t* p, std::size_t n, bool handle_form) {
  bezpnt* head = nullptr;
  bezpnt* last = nullptr;
  for (std::size_t i = 0; i < n; ++i, p += 36) {
    bezpnt* b = bezpnt_new().release();
    if (b == nullptr) break;
    for (int k = 0; k < 3; ++k) b->cp[1][static_cast<std::size_t>(k)] = f32_at(p + 4 * k);
    if (handle_form) {
      for (int k = 0; k < 3; ++k) {
        b->cp[0][static_cast<std::size_t>(k)] = f32_at(p + 12 + 4 * k);
        b->cp[2][static_cast<std::size_t>(k)] = f32_at(p + 24 + 4 * k);
      }
    } else {
      b->mag = f32_at(p + 12);
      for (int k = 0; k < 3; ++k) b->angle[static_cast<std::size_t>(k)] = f32_at(p + 16 + 4 * k);
    }
    b->ntime = static_cast<float>(i);
    b->prev = last;
    (last != nullptr ? last->next : head) = b;
    last = b;
  }
  return head;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    fuzz::quiet_logs();
    reset_move_state(4);
    return true;
  }();
  (void)ready;
  if (size < 1) return 0;
  const int form = data[0] % 3;
  const std::uint8_t* body = data + 1;
  const std::size_t bytes = size - 1;
  if (form == 0) {
    bezpnt* profile = velocity_list(body, std::min(bytes / 16, kMaxPoints));
    if (profile != nullptr) {
      calccpnts(profile);
      for (bezpnt* p = profile; p != nullptr && p->next != nullptr; p = p->next) profcoef(p);
      if (checkvelpath(profile) == 0) {
        for (int kind = 0; kind < 3; ++kind) {
          for (int i = 0; i <= 16; ++i) (void)pathtime(i / 16.0, profile, kind);
        }
        (void)bezarea(0.0, 1.0, profile);
      }
    }
    bezfree(profile);
  } else {
    bezpnt* path = path_list(body, std::min(bytes / 36, kMaxPoints), form == 1);
    if (path != nullptr) {
      if (form == 1) {
        (void)calcangles(path);
      } else {
        calccpnts(path);
      }
    }
    bezfree(path);
  }
  return 0;
}
