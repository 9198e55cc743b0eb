#pragma once
// The static descriptor of a numeric field: label, limits, number type and
// the bound program variable. One per field kind; a page writes the bound
// variable (and sometimes the label or the read-only word) before creating
// the field. Held in memory only: no file or peer reads it.

#include <cstdint>

namespace tavix::widgets {

// Number types of a field.
enum NumberType : std::int32_t { kNumReal = 0, kNumInteger = 1, kNumHex = 2 };

// The bound variable: a float for real fields, an int otherwise.
struct BoundNumber {
  float* real = nullptr;
  int* integer = nullptr;

  BoundNumber() = default;
  BoundNumber(float* f) : real(f) {}  // NOLINT: a descriptor table names the variable alone
  BoundNumber(int* i) : integer(i) {}  // NOLINT
  bool empty() const { return real == nullptr && integer == nullptr; }
};

struct NumericDesc {
  char label[64] = {};   // empty: no label
  char format[10] = {};  // printf format written by number_format
  std::int32_t allow_negative = 0;
  std::int32_t number_type = kNumReal;  // NumberType; any other value shows an int in hexadecimal
  std::int32_t digits = 4;
  std::int32_t decimals = 2;
  std::int32_t has_maximum = 0;  // exactly 1: the refusal also names the maximum
  float maximum = 0;
  std::int32_t has_minimum = 0;  // exactly 1: the refusal also names the minimum
  float minimum = 0;
  std::int32_t active_at_run_time = 0;
  std::int32_t unused_flag1 = 0;  // kept in its place; no widget reads it
  std::int32_t unused_flag2 = 0;
  BoundNumber value;
  std::int32_t read_only = 0;
  void (*unused_hook)() = nullptr;  // set by the lens pages; no widget reads it
  std::int16_t step = 0;
  std::int16_t label_alignment = 0;  // 1: left-aligned, else centred
  std::int16_t text_alignment = 0;   // 2: right-aligned, else centred
  float label_fraction = 0;          // label width share, used when 0.1 < f < 0.9
};

// The descriptor of a stand-alone number button, as the per-axis tables and
// the tool pages name it: the same record.
using NumFieldDef = NumericDesc;

inline bool is_real(const NumericDesc& d) { return d.number_type == kNumReal; }

// The record's format text for the older numeric button: real "  %<d+p>.<p>f",
// integer "  %<d+p>d", other types " %4x".
void number_format(NumericDesc& d);

}  // namespace tavix::widgets
