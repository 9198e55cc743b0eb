/*
 * Turns older binary records into current ones, and a current lens back into its older form, by
 * running tables of offset-to-offset copies over raw bytes. A current record is first written out
 * as bytes, the copies are laid over them and the result is decoded again, so whatever a table
 * does not name keeps its value. Sizes are tested once at the top of each conversion, and the
 * copying below relies on that. A 3.7 lens takes two steps: convert_lens_from_3_7 gives the older
 * lens record, which convert_old_lens_record then brings up to date.
 */
#include "operator/storage/record_convert.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "common/blank.h"
#include "common/le_bytes.h"

namespace tavix::storage {
namespace {

enum class Kind { I16, I32, F32, F32Gain, Bytes };

// One field copy: old offset -> new offset. Bytes copies `count` bytes; the
// numeric kinds copy one value. F32Gain divides by 2.55, the gain scale the
// 3.7 layout stored its servo gains in.
struct Move {
  std::size_t from;
  Kind kind;
  std::size_t to;
  // Only Kind::Bytes reads this; the other kinds have a fixed width, so their table rows leave it
  // out.
  std::size_t count = 0;
};

// Offsets are not checked here, so every row must fit both spans. The moves run in order, and one
// source offset may appear twice to fill two fields.
void apply(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::initializer_list<Move> moves) {
  for (const Move& m : moves) {
    const std::uint8_t* src = in.data() + m.from;
    std::uint8_t* dst = out.data() + m.to;
    switch (m.kind) {
      // Two bytes are read but four are written, so -1 stored as FF FF becomes FF FF FF FF. The
      // target field must have four bytes to itself.
      case Kind::I16: store_i32le(dst, load_i16le(src)); break;
      // The four bytes are copied without being read as a number, so special float patterns
      // survive and odd offsets such as 70 need no alignment.
      case Kind::I32: case Kind::F32: std::memcpy(dst, src, 4); break;
      case Kind::F32Gain: store_f32le(dst, load_f32le(src) / 2.55f); break;
      case Kind::Bytes: std::memcpy(dst, src, m.count); break;
    }
  }
}

// Runs of n consecutive fields of one kind, `step` bytes apart on each side.
void apply_run(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, std::size_t from,
               std::size_t from_step, Kind kind, std::size_t to, std::size_t n) {
  // The target always moves on by 4, because each numeric kind writes four bytes. With from 10,
  // step 2, to 12 and n 7, the last pass reads at 22 and writes at 36. Kind::Bytes does not fit
  // here, as its count would be 0.
  for (std::size_t i = 0; i < n; ++i) apply(in, out, {{from + i * from_step, kind, to + 4 * i}});
}

template <class R, class F>
bool map_into(R& rec, F&& body) {
  // Starting from the record's present bytes, and not from zeros, is what lets fields without a
  // row keep their values.
  auto bytes = record_bytes(rec);
  body(std::span<std::uint8_t>(bytes));
  return decode_record(ByteSpan(bytes), rec);
}

}  // namespace

// Apply this once per record: the results overlap the inputs, so a 2 becomes 1 and a second pass
// would make it 0.
std::int32_t axis_type_from_3_7(std::int32_t type) {
  switch (type) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 5: return 3;
    case 32: return 4;
    case 64: return 5;
    case 128: return 6;
    case 512: return 7;
    case 4096: return 8;
    default: return type;
  }
}

bool convert_old_lens_record(std::span<const std::uint8_t> old, Lensdata& lens, LensAxes& axes) {
  if (old.size() < kOldLensSize) return false;
  // All work is done on copies that are handed over at the end, so a refused record leaves the
  // caller's lens and axes as they were.
  LensAxes work_axes = axes;
  for (std::size_t i = 0; i < kLensAxisCount; ++i) {
    (void)decode_record(old.subspan(kOldLensAxisOffsets[i], Axisdata::kSize), work_axes[i]);
  }
  Lensdata work = lens;
  // The fields from 728 on sit in the gaps after the embedded axis records: the first one runs
  // from 92 to 92 + 636 = 728, the second from 740 to 1376, and the fourth ends at 2660. Offset 52
  // has no row, so the caller's value there stays.
  map_into(work, [&](std::span<std::uint8_t> out) {
    apply(old, out,
          {{0, Kind::I32, 0},
           {44, Kind::F32, 44}, {48, Kind::F32, 48}, {56, Kind::F32, 56}, {60, Kind::F32, 60},
           {64, Kind::F32, 64}, {68, Kind::F32, 68}, {72, Kind::F32, 72}, {76, Kind::F32, 76},
           {80, Kind::I32, 80}, {84, Kind::I32, 84}, {88, Kind::I32, 88},
           {728, Kind::I32, 92}, {732, Kind::F32, 96}, {736, Kind::F32, 100},
           {1376, Kind::I32, 104}, {1380, Kind::F32, 108}, {1384, Kind::F32, 112},
           {2660, Kind::F32, 116}, {2664, Kind::F32, 120}, {2668, Kind::I32, 124},
           {2676, Kind::Bytes, 132, 8 * 20 * 4},     // eight tables of 20 floats
           {3316, Kind::Bytes, 772, 4 * 6 * 4}});    // four tables of 6 floats
  });
  work.word_944 = 0;
  // The name field is filled with '#' first; the old name with its NUL goes
  // over it, so the bytes after a short name stay '#'.
  work.lens_name.fill('#');
  // The old name may fill its field without a NUL, so the search stops at the field's length, and
  // the terminator is written only when there is room for it.
  std::size_t n = 0;
  while (n < Lensdata::kNameLen && old[4 + n] != 0) ++n;
  std::memcpy(work.lens_name.data(), old.data() + 4, n);
  if (n < Lensdata::kNameLen) work.lens_name[n] = '\0';
  // The axis records were decoded with names of their own; these are replaced by the lens name,
  // with its '#' fill.
  for (Axisdata& a : work_axes) {
    std::copy(work.lens_name.begin(), work.lens_name.end(), a.name.begin());
  }
  lens = work;
  axes = work_axes;
  return true;
}

bool convert_lens_to_old_record(Lensdata& lens, const LensAxes& axes, std::span<std::uint8_t> old) {
  if (old.size() < kOldLensSize) return false;
  // This changes the caller's record, and it must come before the bytes are taken below.
  lens.word_944 = 0;
  const auto cur = record_bytes(lens);
  std::span<const std::uint8_t> in(cur);
  // The inverse of every copy of the forward map.
  apply(in, old,
        {{0, Kind::I32, 0},
         {44, Kind::F32, 44}, {48, Kind::F32, 48}, {56, Kind::F32, 56}, {60, Kind::F32, 60},
         {64, Kind::F32, 64}, {68, Kind::F32, 68}, {72, Kind::F32, 72}, {76, Kind::F32, 76},
         {80, Kind::I32, 80}, {84, Kind::I32, 84}, {88, Kind::I32, 88},
         {92, Kind::I32, 728}, {96, Kind::F32, 732}, {100, Kind::F32, 736},
         {104, Kind::I32, 1376}, {108, Kind::F32, 1380}, {112, Kind::F32, 1384},
         {116, Kind::F32, 2660}, {120, Kind::F32, 2664}, {124, Kind::I32, 2668},
         {132, Kind::Bytes, 2676, 8 * 20 * 4},
         {772, Kind::Bytes, 3316, 4 * 6 * 4}});
  // Each axis is encoded whole into its 636 bytes, between the single fields written above. Bytes
  // of `old` that neither step writes keep what the caller had there.
  for (std::size_t i = 0; i < kLensAxisCount; ++i) {
    (void)encode_record(axes[i], old.subspan(kOldLensAxisOffsets[i], Axisdata::kSize));
  }
  // Clearing the field first ends a shorter name with zeros, so the '#' fill does not reach the
  // old layout. A name as long as the field gets no terminator.
  std::memset(old.data() + 4, 0, Lensdata::kNameLen);
  const std::string name = fixed_text(lens.lens_name);
  std::memcpy(old.data() + 4, name.data(), std::min(name.size(), Lensdata::kNameLen));
  return true;
}

bool convert_trigger_from_4_0(std::span<const std::uint8_t> old, TrigRecord& out) {
  if (old.size() < kOldTriggerSize) return false;
  TrigRecord work = out;
  std::memcpy(work.name.data(), old.data() + 4, TrigRecord::kNameLen);
  work.enabled = load_i32le(old.data() + 25);
  work.field_12 = load_i32le(old.data() + 29);
  // Both tables hold floats 4 bytes apart at odd offsets, so they are loaded by bytes: element 1
  // comes from 61 and from 261.
  for (std::size_t i = 0; i < 20; ++i) {
    work.on_times[i] = load_f32le(old.data() + 57 + 4 * i);
    work.off_times[i] = load_f32le(old.data() + 257 + 4 * i);
  }
  out = work;
  return true;
}

bool convert_axis_from_3_7(std::span<const std::uint8_t> old, Axisdata& out) {
  if (old.size() < kAxis37Size) return false;
  Axisdata work = out;
  map_into(work, [&](std::span<std::uint8_t> o) {
    // The value at 84 has two rows because it feeds both 120 and 108. A gain stored as 51 arrives
    // as 51 / 2.55 = 20.
    apply(old, o,
          {{0, Kind::I16, 0}, {2, Kind::I16, 4}, {4, Kind::Bytes, 8, 20},
           {24, Kind::F32, 48}, {28, Kind::F32, 52}, {32, Kind::I16, 60}, {34, Kind::I16, 64},
           {68, Kind::I16, 100}, {70, Kind::F32, 104}, {74, Kind::I16, 256},
           {76, Kind::F32, 112}, {80, Kind::F32, 116}, {84, Kind::F32, 120}, {84, Kind::F32, 108},
           {108, Kind::I16, 56}, {110, Kind::I16, 144},
           {112, Kind::F32Gain, 148}, {116, Kind::F32Gain, 152}, {120, Kind::F32Gain, 156},
           {128, Kind::I16, 240}, {130, Kind::I16, 244}, {132, Kind::F32, 248}, {136, Kind::I16, 252},
           {142, Kind::F32, 272}, {146, Kind::F32, 276}, {150, Kind::F32, 280}, {154, Kind::F32, 284},
           {158, Kind::F32, 264}, {162, Kind::F32, 268}, {166, Kind::F32, 288}, {170, Kind::I16, 292}});
    // Eight floats from 36 end at 68, where the next row of the table above starts reading; on the
    // new side they fill 68 to 100.
    apply_run(old, o, 36, 4, Kind::F32, 68, 8);   // velocities .. hand-held box jerk
    apply_run(old, o, 88, 4, Kind::F32, 124, 5);  // run factor .. zero time
  });
  // The translation has to follow the map, which has just put the widened 3.7 code into the field.
  work.type = axis_type_from_3_7(work.type);
  // The 3.7 name field is 20 bytes; keep it terminated inside the new one.
  std::fill(work.name.begin() + 20, work.name.end(), '\0');
  // The table above has no source for the lookup fields, so they are set to blank here whatever
  // the record held before.
  work.lookup_controller.fill(blank_float());
  work.lookup_axis.fill(blank_float());
  work.lookup_control_axis = 0;
  out = work;
  return true;
}

bool convert_lens_from_3_7(std::span<const std::uint8_t> old, std::span<std::uint8_t> old_lens) {
  if (old.size() < kLens37Size || old_lens.size() < kOldLensSize) return false;
  // Only three axes have a source here; the fourth embedded record in `old_lens` is left alone.
  // Each axis is decoded from `old_lens` first, so values without a 3.7 source survive the round
  // trip. Its type is translated here and must not be translated again in the next step.
  for (std::size_t i = 0; i < kLens37AxisOffsets.size(); ++i) {
    Axisdata a{};
    (void)decode_record(ByteSpan(old_lens).subspan(kOldLensAxisOffsets[i], Axisdata::kSize), a);
    (void)convert_axis_from_3_7(old.subspan(kLens37AxisOffsets[i], kAxis37Size), a);
    (void)encode_record(a, old_lens.subspan(kOldLensAxisOffsets[i], Axisdata::kSize));
  }
  apply(old, old_lens,
        {{0, Kind::I16, 0}, {2, Kind::Bytes, 4, 20},
         {22, Kind::F32, 44}, {26, Kind::F32, 48}, {30, Kind::F32, 56}, {34, Kind::F32, 60},
         {38, Kind::F32, 64}, {42, Kind::F32, 68}, {46, Kind::F32, 72}, {50, Kind::F32, 76},
         {54, Kind::I16, 80}, {56, Kind::I16, 84}, {58, Kind::I16, 88},
         {572, Kind::I16, 728}, {574, Kind::F32, 732}, {578, Kind::F32, 736},
         {1094, Kind::I16, 1376}, {1096, Kind::F32, 1380}, {1100, Kind::F32, 1384},
         {1616, Kind::F32, 2660}, {1620, Kind::F32, 2664}, {1624, Kind::I16, 2668}});
  std::memset(old_lens.data() + 24, 0, 20);  // the 20-byte name ends in the 40-byte field
  return true;
}

bool convert_camera_axis_from_3_7(std::span<const std::uint8_t> old, Camaxdat& out) {
  if (old.size() < kCameraAxis37Size) return false;
  return map_into(out, [&](std::span<std::uint8_t> o) {
    apply(old, o,
          {{0, Kind::I16, 0}, {2, Kind::F32, 4}, {6, Kind::F32, 8}, {10, Kind::I16, 12}, {12, Kind::I16, 16},
           {14, Kind::F32, 20}, {18, Kind::F32, 24}, {22, Kind::F32, 28},
           {26, Kind::F32Gain, 32}, {30, Kind::F32Gain, 36}, {34, Kind::F32Gain, 40},
           {42, Kind::F32, 124}, {68, Kind::I16, 180}, {70, Kind::F32, 176}});
    // Nine 16-bit values: the last is read at 46 + 8 * 2 = 62 and written at 128 + 8 * 4 = 160.
    apply_run(old, o, 46, 2, Kind::I16, 128, 9);  // slate frames .. rack port
  });
}

bool convert_external_camera_from_3_7(std::span<const std::uint8_t> old, Cameradata& out) {
  if (old.size() < kCamera37Size) return false;
  return map_into(out, [&](std::span<std::uint8_t> o) {
    apply(old, o, {{0, Kind::F32, 0}, {4, Kind::I16, 4}, {6, Kind::F32, 8}, {24, Kind::F32, 40}});
    apply_run(old, o, 10, 2, Kind::I16, 12, 7);
  });
}

bool convert_carts_from_3_7(std::span<const std::uint8_t> old, Cartdata& out) {
  if (old.size() < kCart37Size) return false;
  return map_into(out, [&](std::span<std::uint8_t> o) {
    apply(old, o,
          {{0, Kind::I16, 20}, {22, Kind::I16, 44}, {24, Kind::F32, 48}, {30, Kind::F32, 56},
           {34, Kind::I16, 60}, {36, Kind::I16, 64}});
    // Five floats, the last going from 18 to 40, just before the row that fills 44.
    apply_run(old, o, 2, 4, Kind::F32, 24, 5);
  });
}

}  // namespace tavix::storage
