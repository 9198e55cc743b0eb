#pragma once
// Our reader of HID report descriptors: what a device's reports hold (the
// top-level usage, each report's length by its id, the button and value
// fields of input and output reports with their usages, logical and
// physical ranges and the collection that encloses them) and the decoding
// and encoding of single reports by those fields.
//
// A descriptor is outside input: every item is checked, the depth of
// collections and of the global stack and the count of fields are bounded,
// and a descriptor that breaks a rule is refused with the offset of the
// item. Pure functions on bytes; any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tavix::devices {

inline constexpr std::size_t kHidMaxDescriptorBytes = 4096;  // the kernel's own ceiling
inline constexpr std::size_t kHidMaxReportBytes = 1024;      // larger reports are refused
inline constexpr std::size_t kHidMaxCaps = 512;              // capabilities of one kind
inline constexpr int kHidMaxDepth = 16;                      // nested collections and pushes

inline constexpr std::uint16_t kHidPageDesktop = 0x01;
inline constexpr std::uint16_t kHidPageLed = 0x08;
inline constexpr std::uint16_t kHidPageButton = 0x09;
inline constexpr std::uint16_t kHidPageConsumer = 0x0C;
inline constexpr std::uint16_t kHidPageDisplay = 0x14;

// One button capability: a usage range, or one usage, of 1-bit (or array)
// elements in one report.
struct HidButtonCap {
  std::uint16_t usage_page = 0;
  std::uint16_t usage_min = 0;
  std::uint16_t usage_max = 0;
  bool is_range = false;
  std::uint8_t report_id = 0;
  std::uint32_t bit_offset = 0;  // of the first element, from the report's id byte
  std::uint16_t bit_size = 1;
  std::uint16_t count = 1;
  bool array = false;            // elements carry usage indexes (else one bit each)
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 1;
  std::uint16_t link_usage_page = 0;  // the enclosing collection
  std::uint16_t link_usage = 0;
};

// One value capability: one usage, one element.
struct HidValueCap {
  std::uint16_t usage_page = 0;
  std::uint16_t usage = 0;
  std::uint8_t report_id = 0;
  std::uint32_t bit_offset = 0;
  std::uint16_t bit_size = 0;
  std::uint16_t count = 1;  // elements (a buffer such as display data)
  std::int32_t logical_min = 0;
  std::int32_t logical_max = 0;
  std::int32_t physical_min = 0;
  std::int32_t physical_max = 0;
  std::uint16_t link_usage_page = 0;
  std::uint16_t link_usage = 0;
};

struct HidCaps {
  std::uint16_t usage_page = 0;  // of the first application collection
  std::uint16_t usage = 0;
  bool numbered = false;  // reports lead with their id
  // Report lengths in bytes, the id byte included (a leading 0 when the
  // reports are not numbered), by id 0..255; 0 for no such report.
  std::vector<std::uint16_t> input_length;
  std::vector<std::uint16_t> output_length;
  std::vector<HidButtonCap> input_buttons, output_buttons;
  std::vector<HidValueCap> input_values, output_values;
  std::uint16_t max_input_length() const;
  std::uint16_t max_output_length() const;
};

struct HidParseResult {
  std::optional<HidCaps> caps;
  std::string error;  // why the descriptor was refused
  std::size_t offset = 0;
};

// Reads a report descriptor.
HidParseResult hid_parse_descriptor(std::span<const std::uint8_t> descriptor);

// Reports here always lead with their id byte (0 when the device does not
// number its reports), so the offsets are the same either way.
// The unsigned bits of a field element; 0 when it lies outside the report.
std::uint32_t hid_field_bits(std::span<const std::uint8_t> report, std::uint32_t bit_offset, std::uint16_t bit_size);
// An element's value, sign-extended when its logical minimum is negative.
std::int32_t hid_value(std::span<const std::uint8_t> report, const HidValueCap& cap, std::uint16_t element = 0);
// The usages a button capability reports pressed.
void hid_pressed_usages(std::span<const std::uint8_t> report, const HidButtonCap& cap,
                        std::vector<std::uint16_t>& out);
// Writes bits of a field element into a report (outside it: nothing).
void hid_set_field_bits(std::span<std::uint8_t> report, std::uint32_t bit_offset, std::uint16_t bit_size,
                        std::uint32_t value);
// Marks `usage` of an output button capability pressed; false when the
// capability does not hold it (or has no room left in its array).
bool hid_set_usage(std::span<std::uint8_t> report, const HidButtonCap& cap, std::uint16_t usage);

}  // namespace tavix::devices
