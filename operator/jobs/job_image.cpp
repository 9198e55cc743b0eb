/*
 * Reads and writes little-endian numbers at byte offsets in a JobRecord; outside the record a read
 * gives 0 and a write is dropped silently.
 */
#include "operator/jobs/job_image.h"

#include "common/le_bytes.h"

namespace tavix::jobs {

namespace {
// Tests off first and then subtracts, so a huge off cannot wrap round as off + n could.
bool fits(std::size_t off, std::size_t n) { return off <= JobRecord::kSize && JobRecord::kSize - off >= n; }
}  // namespace

float JobRecord::f32(std::size_t off) const { return fits(off, 4) ? load_f32le(bytes.data() + off) : 0.0f; }
std::int32_t JobRecord::i32(std::size_t off) const { return fits(off, 4) ? load_i32le(bytes.data() + off) : 0; }
std::int16_t JobRecord::i16(std::size_t off) const { return fits(off, 2) ? load_i16le(bytes.data() + off) : 0; }
void JobRecord::set_f32(std::size_t off, float v) {
  if (fits(off, 4)) store_f32le(bytes.data() + off, v);
}
void JobRecord::set_i32(std::size_t off, std::int32_t v) {
  if (fits(off, 4)) store_i32le(bytes.data() + off, v);
}
void JobRecord::set_i16(std::size_t off, std::int16_t v) {
  if (fits(off, 2)) store_i16le(bytes.data() + off, v);
}

}  // namespace tavix::jobs
