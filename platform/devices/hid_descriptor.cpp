/*
 * Turns a HID report descriptor into a list of button and value fields, and reads or writes those
 * fields in a report. The parser walks the items once: global items change a state that lasts,
 * local items gather usages for the next main item, and each input or output item turns both into
 * capabilities with bit offsets. The first error ends the walk. The field functions then work from
 * the capabilities alone. Offsets count from a leading id byte, so a report passed to them must
 * have that byte even when the device does not number its reports.
 */
#include "platform/devices/hid_descriptor.h"

#include <algorithm>
#include <array>

namespace tavix::devices {

namespace {

// Item types and the tags this reader acts on.
enum ItemType : int { kMain = 0, kGlobal = 1, kLocal = 2 };
enum MainTag : int { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : int {
  kUsagePage = 0x0,
  kLogicalMin = 0x1,
  kLogicalMax = 0x2,
  kPhysicalMin = 0x3,
  kPhysicalMax = 0x4,
  kReportSize = 0x7,
  kReportId = 0x8,
  kReportCount = 0x9,
  kPush = 0xA,
  kPop = 0xB,
};
enum LocalTag : int { kUsage = 0x0, kUsageMin = 0x1, kUsageMax = 0x2 };
constexpr std::uint8_t kLongItem = 0xFE;
constexpr std::uint32_t kFlagConstant = 0x01;
constexpr std::uint32_t kFlagVariable = 0x02;
constexpr std::uint32_t kCollectionApplication = 0x01;
constexpr std::size_t kMaxLocalUsages = 256;
// This limit is for the data bits alone; the id byte comes on top.
constexpr std::uint32_t kMaxReportBits = kHidMaxReportBytes * 8;

// State that holds from item to item until changed, and that push and pop save and restore as a
// whole. A report size or id of 0 means none was given, since the parser refuses 0 for both.
struct Globals {
  std::uint16_t usage_page = 0;
  std::int32_t logical_min = 0, logical_max = 0;
  std::int32_t physical_min = 0, physical_max = 0;
  bool physical_set = false;
  std::uint32_t report_size = 0, report_count = 0;
  std::uint8_t report_id = 0;
};

// A usage as a local item gives it: the page in the high half when the
// item had four bytes.
struct Usage {
  std::uint16_t page = 0;
  std::uint16_t id = 0;
};

// State for one main item only: run clears it after each one, so usages never leak into the next
// field or collection.
struct Locals {
  std::vector<Usage> usages;
  bool has_min = false, has_max = false;
  Usage min{}, max{};
  void clear() { *this = Locals{}; }
};

// The usage of an open collection. The innermost one is recorded with each field as its link.
struct Collection {
  std::uint16_t page = 0, usage = 0;
};

// Good for one run only, as the position, the state and the capabilities are never reset. It does
// not own the descriptor bytes, which must outlive it.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
  HidParseResult run();

 private:
  // Returns false so that a bool method can fail in one statement; run uses the comma form to
  // return result_ instead. Since at_ moves on only after an item is done, the offset is that of
  // the item at fault.
  bool fail(const char* why) {
    result_.error = why;
    result_.offset = at_;
    return false;
  }
  bool main_item(int tag, std::uint32_t data);
  bool add_field(bool output, std::uint32_t flags);
  // A usage without its own page takes the global page in force when the main item comes, not when
  // the usage was read. With page 0x01, usage 0x30 becomes 0x01:0x30.
  Usage resolve(Usage u) const { return u.page == 0 ? Usage{g_.usage_page, u.id} : u; }
  // Input and output reports with the same id are separate, so each has its own running length.
  std::uint32_t& bits(bool output, std::uint8_t id) { return output ? out_bits_[id] : in_bits_[id]; }

  std::span<const std::uint8_t> d_;
  std::size_t at_ = 0;
  HidParseResult result_;
  HidCaps caps_;
  Globals g_;
  std::vector<Globals> stack_;
  Locals l_;
  std::vector<Collection> collections_;
  // Set by the first outermost application collection, which alone gives the device its usage.
  bool top_seen_ = false;
  // Data bits laid out so far for each report id, without the id byte. Index 0 serves a device
  // that has no ids.
  std::array<std::uint32_t, 256> in_bits_{}, out_bits_{};
  // Kept apart from the bit counts because a field with a count of 0 still makes its report exist.
  std::array<bool, 256> in_used_{}, out_used_{};
};

HidParseResult Reader::run() {
  if (d_.size() > kHidMaxDescriptorBytes) {
    fail("the descriptor is longer than 4096 bytes");
    return result_;
  }
  while (at_ < d_.size()) {
    const std::uint8_t prefix = d_[at_];
    // This test must come before the normal decoding, which would read 0xFE as a two-byte item of
    // the reserved type.
    if (prefix == kLongItem) {
      // A long item: its length follows; nothing here uses one.
      if (at_ + 2 >= d_.size()) return fail("a long item runs past the end"), result_;
      const std::size_t n = d_[at_ + 1];
      // Three bytes come before the data: prefix, length and the long item's tag.
      if (at_ + 3 + n > d_.size()) return fail("a long item runs past the end"), result_;
      at_ += 3 + n;
      continue;
    }
    static constexpr std::array<std::size_t, 4> kSizes{0, 1, 2, 4};
    // The prefix holds size, type and tag from the low bits up, and size code 3 means four bytes.
    // Prefix 0x75 gives size 1, type 1 and tag 7: a report size in one byte.
    const std::size_t size = kSizes[prefix & 3u];
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (at_ + 1 + size > d_.size()) return fail("an item runs past the end"), result_;
    std::uint32_t data = 0;
    // Item data is little-endian: the bytes 0x34 0x12 give 0x1234.
    for (std::size_t i = 0; i < size; ++i) data |= static_cast<std::uint32_t>(d_[at_ + 1 + i]) << (8 * i);
    // Signed data of the logical and physical extents.
    std::int32_t sdata = 0;
    // The sign comes from the item's own width. One byte 0xFF is -1, so a maximum of 255 has to be
    // given as the two bytes 0xFF 0x00.
    if (size == 1) sdata = static_cast<std::int8_t>(data);
    if (size == 2) sdata = static_cast<std::int16_t>(data);
    if (size == 4) sdata = static_cast<std::int32_t>(data);
    switch (type) {
      case kMain:
        // On failure main_item has already filled in the error. Locals are cleared after
        // collections too, not just after fields.
        if (!main_item(tag, data)) return result_;
        l_.clear();
        break;
      case kGlobal:
        switch (tag) {
          case kUsagePage: g_.usage_page = static_cast<std::uint16_t>(data); break;
          case kLogicalMin: g_.logical_min = sdata; break;
          case kLogicalMax: g_.logical_max = sdata; break;
          case kPhysicalMin: g_.physical_min = sdata; g_.physical_set = true; break;
          case kPhysicalMax: g_.physical_max = sdata; g_.physical_set = true; break;
          case kReportSize:
            // 32 bits is also the widest field hid_field_bits can return.
            if (data == 0 || data > 32) return fail("a report size outside 1..32 bits"), result_;
            g_.report_size = data;
            break;
          case kReportId:
            if (data == 0 || data > 255) return fail("a report id outside 1..255"), result_;
            g_.report_id = static_cast<std::uint8_t>(data);
            caps_.numbered = true;
            break;
          case kReportCount:
            // Together with the size limit this bounds size times count, which add_field
            // multiplies in 32 bits.
            if (data > kMaxReportBits) return fail("a report count beyond the largest report"), result_;
            g_.report_count = data;
            break;
          case kPush:
            if (stack_.size() >= static_cast<std::size_t>(kHidMaxDepth)) return fail("pushes nest too deep"), result_;
            stack_.push_back(g_);
            break;
          case kPop:
            if (stack_.empty()) return fail("a pop without a push"), result_;
            // The pop brings back the report id and the physical flag too, but caps_.numbered
            // stays set once any id was seen.
            g_ = stack_.back();
            stack_.pop_back();
            break;
          default: break;
        }
        break;
      case kLocal: {
        // Four-byte usages carry their page.
        Usage u{size == 4 ? static_cast<std::uint16_t>(data >> 16) : std::uint16_t{0},
                static_cast<std::uint16_t>(data & 0xFFFFu)};
        // Only collected here. What a list or a range means is settled when the main item arrives.
        if (tag == kUsage) {
          if (l_.usages.size() >= kMaxLocalUsages) return fail("more than 256 usages on one item"), result_;
          l_.usages.push_back(u);
        } else if (tag == kUsageMin) {
          l_.min = u;
          l_.has_min = true;
        } else if (tag == kUsageMax) {
          l_.max = u;
          l_.has_max = true;
        }
        break;
      }
      default: return fail("a reserved item type"), result_;
    }
    // Moved last, so that a failure above still points at the item's prefix.
    at_ += 1 + size;
  }
  if (!collections_.empty()) return fail("a collection is never closed"), result_;
  if (!top_seen_) return fail("no application collection"), result_;
  // Indexed by report id, where 0 means that there is no such report.
  caps_.input_length.assign(256, 0);
  caps_.output_length.assign(256, 0);
  for (int id = 0; id < 256; ++id) {
    const auto i = static_cast<std::size_t>(id);
    // Every length counts the id byte, which reads as 0 on an unnumbered device.
    if (in_used_[i]) caps_.input_length[i] = static_cast<std::uint16_t>((in_bits_[i] + 7) / 8 + 1);
    // Rounded up to whole bytes, plus one for the id: 17 data bits give 24 / 8 + 1 = 4.
    if (out_used_[i]) caps_.output_length[i] = static_cast<std::uint16_t>((out_bits_[i] + 7) / 8 + 1);
  }
  // Handed over only on success, so a failed parse does not return half a list.
  result_.caps = std::move(caps_);
  return result_;
}

bool Reader::main_item(int tag, std::uint32_t data) {
  switch (tag) {
    case kCollection: {
      if (collections_.size() >= static_cast<std::size_t>(kHidMaxDepth)) return fail("collections nest too deep");
      // A collection is named by its first listed usage, else by the start of a range, else by the
      // page with usage 0.
      const Usage u = l_.usages.empty() ? (l_.has_min ? resolve(l_.min) : Usage{g_.usage_page, 0})
                                        : resolve(l_.usages.front());
      if (collections_.empty() && !top_seen_ && (data & 0xFFu) == kCollectionApplication) {
        caps_.usage_page = u.page;
        caps_.usage = u.id;
        top_seen_ = true;
      }
      // Every kind of collection is stacked, so that each end item closes the right one.
      collections_.push_back(Collection{u.page, u.id});
      return true;
    }
    case kEndCollection:
      if (collections_.empty()) return fail("an end of collection without its start");
      collections_.pop_back();
      return true;
    case kInput: return add_field(false, data);
    case kOutput: return add_field(true, data);
    case kFeature: return true;  // feature reports are not used here
    default: return fail("a reserved main item");
  }
}

// Places one input or output item in its report, then describes it. The space is taken before any
// early return, because padding and unnamed fields still move the fields that follow.
bool Reader::add_field(bool output, std::uint32_t flags) {
  if (g_.report_size == 0 && g_.report_count != 0) return fail("a field without a report size");
  // A pop can bring back the state from before the first id, which this catches.
  if (caps_.numbered && g_.report_id == 0) return fail("a field without a report id on a numbered device");
  const std::uint32_t total = g_.report_size * g_.report_count;
  // A reference to the running length, so adding to it below moves the start of the next field in
  // the same report, even when fields of other reports come between.
  std::uint32_t& used = bits(output, g_.report_id);
  if (used + total > kMaxReportBits) return fail("a report longer than 1024 bytes");
  // The first field of a report starts at bit 8. After eight one-bit buttons in bits 8 to 15, the
  // next field starts at 16.
  const std::uint32_t first = 8 + used;  // after the id byte
  used += total;
  (output ? out_used_ : in_used_)[g_.report_id] = true;
  if ((flags & kFlagConstant) != 0 || total == 0) return true;  // padding

  const Collection link = collections_.empty() ? Collection{} : collections_.back();
  const bool variable = (flags & kFlagVariable) != 0;
  auto& buttons = output ? caps_.output_buttons : caps_.input_buttons;
  auto& values = output ? caps_.output_values : caps_.input_values;
  // A range needs both ends; with only one of them the listed usages decide. When both forms are
  // present the range wins.
  const bool ranged = l_.has_min && l_.has_max;
  if (l_.usages.empty() && !ranged) return true;  // nothing named: not reported

  // Arrays count as buttons at any width, since their elements name usages. A variable field
  // counts only when it is one bit wide, and wider ones are values.
  if (!variable || g_.report_size == 1) {
    // Buttons: a range is one capability; listed usages one each.
    HidButtonCap c;
    c.report_id = g_.report_id;
    c.bit_size = static_cast<std::uint16_t>(g_.report_size);
    c.array = !variable;
    c.logical_min = g_.logical_min;
    c.logical_max = g_.logical_max;
    c.link_usage_page = link.page;
    c.link_usage = link.usage;
    if (ranged) {
      const Usage lo = resolve(l_.min), hi = resolve(l_.max);
      if (hi.id < lo.id) return fail("a usage range that ends before it starts");
      if (buttons.size() >= kHidMaxCaps) return fail("too many button fields");
      c.usage_page = lo.page;
      c.usage_min = lo.id;
      c.usage_max = hi.id;
      c.is_range = true;
      c.bit_offset = first;
      c.count = static_cast<std::uint16_t>(g_.report_count);
      buttons.push_back(c);
      return true;
    }
    for (std::size_t i = 0; i < l_.usages.size(); ++i) {
      // A list on an array is one index per element; on bits one usage per bit.
      if (!variable && i > 0) break;
      // Usages beyond the report count have no bit in the report.
      if (variable && i >= g_.report_count) break;
      if (buttons.size() >= kHidMaxCaps) return fail("too many button fields");
      const Usage u = resolve(l_.usages[i]);
      c.usage_page = u.page;
      c.usage_min = c.usage_max = u.id;
      c.is_range = false;
      // Usages take bits in the order listed: with first = 8, two usages sit at bits 8 and 9.
      c.bit_offset = variable ? first + static_cast<std::uint32_t>(i) : first;
      c.count = variable ? 1 : static_cast<std::uint16_t>(g_.report_count);
      buttons.push_back(c);
    }
    return true;
  }

  // Values: one capability per element; a list shorter than the count
  // gives its last usage to the rest (a buffer such as display data).
  HidValueCap v;
  v.report_id = g_.report_id;
  v.bit_size = static_cast<std::uint16_t>(g_.report_size);
  v.logical_min = g_.logical_min;
  v.logical_max = g_.logical_max;
  // Without any physical item the physical extent is the logical one, so scaling between them
  // changes nothing.
  v.physical_min = g_.physical_set ? g_.physical_min : g_.logical_min;
  v.physical_max = g_.physical_set ? g_.physical_max : g_.logical_max;
  v.link_usage_page = link.page;
  v.link_usage = link.usage;
  const std::uint32_t listed = ranged ? static_cast<std::uint32_t>(resolve(l_.max).id - resolve(l_.min).id + 1)
                                      : static_cast<std::uint32_t>(l_.usages.size());
  // For a reversed range listed is meaningless, so this check must stand before the loop that uses
  // it.
  if (ranged && resolve(l_.max).id < resolve(l_.min).id) return fail("a usage range that ends before it starts");
  // With first = 8, eight 8-bit elements and two usages, the first usage gets bit 8 and count 1,
  // the second bit 16 and count 7. When there are more usages than elements, the surplus is
  // ignored.
  for (std::uint32_t i = 0; i < g_.report_count && i < listed; ++i) {
    if (values.size() >= kHidMaxCaps) return fail("too many value fields");
    const Usage u = ranged ? Usage{resolve(l_.min).page, static_cast<std::uint16_t>(resolve(l_.min).id + i)}
                           : resolve(l_.usages[i]);
    v.usage_page = u.page;
    v.usage = u.id;
    v.bit_offset = first + i * g_.report_size;
    // The last listed usage takes every element left.
    const bool last = i + 1 == listed;
    v.count = static_cast<std::uint16_t>(last ? g_.report_count - i : 1);
    values.push_back(v);
  }
  return true;
}

}  // namespace

// The length of the longest report over all ids, id byte included; 0 when there are no length
// tables.
std::uint16_t HidCaps::max_input_length() const {
  return input_length.empty() ? 0 : *std::max_element(input_length.begin(), input_length.end());
}
std::uint16_t HidCaps::max_output_length() const {
  return output_length.empty() ? 0 : *std::max_element(output_length.begin(), output_length.end());
}

// The bytes need to live only for this call, as the result does not point into them.
HidParseResult hid_parse_descriptor(std::span<const std::uint8_t> descriptor) { return Reader(descriptor).run(); }

// Reads a field least significant bit first, across byte borders. For the bytes 0x01 0xF0 0x0A,
// offset 12 and size 8, the low half is 0xF and the high half 0xA, giving 0xAF. A field that does
// not fit in the report reads as 0, which callers cannot tell from a real 0.
std::uint32_t hid_field_bits(std::span<const std::uint8_t> report, std::uint32_t bit_offset, std::uint16_t bit_size) {
  if (bit_size == 0 || bit_size > 32) return 0;
  // Added in 64 bits, so a huge offset cannot wrap round and pass the check.
  const std::uint64_t end = static_cast<std::uint64_t>(bit_offset) + bit_size;
  if (end > static_cast<std::uint64_t>(report.size()) * 8) return 0;
  std::uint32_t v = 0;
  for (std::uint16_t i = 0; i < bit_size; ++i) {
    const std::uint32_t b = bit_offset + i;
    if ((report[b / 8] >> (b % 8)) & 1u) v |= 1u << i;
  }
  return v;
}

// Element must be below cap.count, since only the end of the report is checked.
std::int32_t hid_value(std::span<const std::uint8_t> report, const HidValueCap& cap, std::uint16_t element) {
  const std::uint32_t raw =
      hid_field_bits(report, cap.bit_offset + static_cast<std::uint32_t>(element) * cap.bit_size, cap.bit_size);
  // A negative logical minimum marks the field as signed, and its top bit is then spread upwards:
  // 0xFF in 8 bits becomes -1, but stays 255 when the minimum is 0. A 32-bit field needs no
  // spreading, and shifting by 32 would be undefined.
  if (cap.logical_min < 0 && cap.bit_size < 32 && (raw >> (cap.bit_size - 1)) != 0) {
    return static_cast<std::int32_t>(raw | ~((1u << cap.bit_size) - 1u));
  }
  return static_cast<std::int32_t>(raw);
}

// Appends to out without clearing it, so the usages of several capabilities can be gathered in one
// list.
void hid_pressed_usages(std::span<const std::uint8_t> report, const HidButtonCap& cap,
                        std::vector<std::uint16_t>& out) {
  for (std::uint16_t i = 0; i < cap.count; ++i) {
    const std::uint32_t off = cap.bit_offset + static_cast<std::uint32_t>(i) * cap.bit_size;
    const std::uint32_t v = hid_field_bits(report, off, cap.bit_size);
    if (!cap.array) {
      // In a range the bit's position gives the usage: from usage 1, the bits 1, 0, 1 report
      // usages 1 and 3.
      if (v != 0) out.push_back(static_cast<std::uint16_t>(cap.usage_min + (cap.is_range ? i : 0)));
      continue;
    }
    // An array element names its usage by index; outside the range nothing is pressed.
    const std::int64_t index = static_cast<std::int64_t>(v) - cap.logical_min;
    // With a logical minimum of 1 and usages from 1, the value 3 has index 2 and names usage 3.
    // The 64-bit sums keep negative minimums and large raw values from wrapping.
    if (index < 0 || static_cast<std::int64_t>(v) > cap.logical_max) continue;
    const std::int64_t usage = cap.usage_min + index;
    // Usage 0 names no button; it is what an empty element gives when the usages and the logical
    // range start at 0.
    if (usage == 0 || usage > cap.usage_max) continue;
    out.push_back(static_cast<std::uint16_t>(usage));
  }
}

// Changes only the field's own bits, so neighbours in a shared byte keep theirs. Bits of value
// above bit_size are ignored, and a field that does not fit is not written at all.
void hid_set_field_bits(std::span<std::uint8_t> report, std::uint32_t bit_offset, std::uint16_t bit_size,
                        std::uint32_t value) {
  if (bit_size == 0 || bit_size > 32) return;
  const std::uint64_t end = static_cast<std::uint64_t>(bit_offset) + bit_size;
  if (end > static_cast<std::uint64_t>(report.size()) * 8) return;
  for (std::uint16_t i = 0; i < bit_size; ++i) {
    const std::uint32_t b = bit_offset + i;
    const auto mask = static_cast<std::uint8_t>(1u << (b % 8));
    if ((value >> i) & 1u) {
      report[b / 8] = static_cast<std::uint8_t>(report[b / 8] | mask);
    } else {
      report[b / 8] = static_cast<std::uint8_t>(report[b / 8] & ~mask);
    }
  }
}

// Marks one usage as on, the reverse of hid_pressed_usages. False means the usage is not in this
// capability or no element is free. It never clears anything, so the report should start out
// zeroed.
bool hid_set_usage(std::span<std::uint8_t> report, const HidButtonCap& cap, std::uint16_t usage) {
  if (usage < cap.usage_min || usage > cap.usage_max) return false;
  if (!cap.array) {
    const std::uint32_t i = cap.is_range ? static_cast<std::uint32_t>(usage - cap.usage_min) : 0;
    if (i >= cap.count) return false;
    // Variable buttons from the parser are one bit wide, so the usage's distance from the minimum
    // is also its bit distance.
    hid_set_field_bits(report, cap.bit_offset + i, 1, 1);
    return true;
  }
  // An array takes the usage's index in its first free element.
  for (std::uint16_t i = 0; i < cap.count; ++i) {
    const std::uint32_t off = cap.bit_offset + static_cast<std::uint32_t>(i) * cap.bit_size;
    // A nonzero element is taken, so setting the same usage twice uses up two elements.
    if (hid_field_bits(report, off, cap.bit_size) != 0) continue;
    hid_set_field_bits(report, off, cap.bit_size,
                       static_cast<std::uint32_t>(cap.logical_min + (usage - cap.usage_min)));
    return true;
  }
  return false;
}

}  // namespace tavix::devices
