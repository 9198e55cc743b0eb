// The report-descriptor reader: what four kinds of controller declare, the
// fields read from and written into reports, and descriptors refused with
// the offset of the item at fault (a sweep of cut and patched descriptors
// never crashes).

#include "platform/devices/hid_descriptor.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "testing/hid_devices.h"

namespace tavix::devices {
namespace {

using tavix::testing::Bytes;

HidCaps parsed(const Bytes& d) {
  const HidParseResult r = hid_parse_descriptor(d);
  EXPECT_TRUE(r.caps.has_value()) << r.error << " at " << r.offset;
  return r.caps.value_or(HidCaps{});
}

const HidValueCap* value(const std::vector<HidValueCap>& caps, std::uint16_t page, std::uint16_t usage) {
  for (const HidValueCap& c : caps) {
    if (c.usage_page == page && c.usage == usage) return &c;
  }
  return nullptr;
}

TEST(HidDescriptor, FourControllersDeclareTheirUsagesLengthsAndFields) {
  // Gamepad: unnumbered, 4 bytes of report (plus the id byte 0 here).
  HidCaps g = parsed(tavix::testing::gamepad_descriptor());
  EXPECT_EQ(g.usage_page, kHidPageDesktop);
  EXPECT_EQ(g.usage, 5);
  EXPECT_FALSE(g.numbered);
  EXPECT_EQ(g.input_length[0], 5);
  ASSERT_EQ(g.input_values.size(), 2u);
  ASSERT_EQ(g.input_buttons.size(), 1u);
  EXPECT_TRUE(g.input_buttons[0].is_range);
  EXPECT_EQ(g.input_buttons[0].usage_min, 1);
  EXPECT_EQ(g.input_buttons[0].usage_max, 16);
  EXPECT_EQ(g.input_buttons[0].bit_offset, 24u);

  // Signed stick: report 1, padding not a field, link collection physical (usage 1).
  HidCaps s = parsed(tavix::testing::signed_stick_descriptor());
  EXPECT_EQ(s.usage, 4);
  EXPECT_TRUE(s.numbered);
  EXPECT_EQ(s.input_length[1], 7);
  EXPECT_EQ(s.input_length[0], 0);
  const HidValueCap* rz = value(s.input_values, kHidPageDesktop, 0x35);
  ASSERT_NE(rz, nullptr);
  EXPECT_EQ(rz->bit_offset, 8u + 24u);
  EXPECT_EQ(rz->logical_min, -127);
  EXPECT_EQ(rz->link_usage, 1);

  // Six-axis: three reports, physical extents kept.
  HidCaps m = parsed(tavix::testing::six_axis_descriptor());
  EXPECT_EQ(m.usage, 8);
  EXPECT_EQ(m.input_length[1], 7);
  EXPECT_EQ(m.input_length[2], 7);
  EXPECT_EQ(m.input_length[3], 2);
  const HidValueCap* ry = value(m.input_values, kHidPageDesktop, 0x34);
  ASSERT_NE(ry, nullptr);
  EXPECT_EQ(ry->report_id, 2);
  EXPECT_EQ(ry->physical_max, 350);

  // Jog/shuttle: consumer top level; the display's fields sit in their
  // character-report collection; lights one range; the speed a consumer value.
  HidCaps j = parsed(tavix::testing::jog_shuttle_descriptor());
  EXPECT_EQ(j.usage_page, kHidPageConsumer);
  EXPECT_EQ(j.usage, 1);
  EXPECT_EQ(j.output_length[2], 23);
  EXPECT_EQ(j.output_length[3], 2);
  EXPECT_EQ(j.output_length[4], 2);
  const HidValueCap* data = value(j.output_values, kHidPageDisplay, 0x2C);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->count, 20);
  EXPECT_EQ(data->link_usage, 0x2B);
  ASSERT_EQ(j.output_buttons.size(), 1u);
  EXPECT_EQ(j.output_buttons[0].usage_page, kHidPageLed);
  EXPECT_EQ(j.output_buttons[0].usage_max, 4);
  EXPECT_NE(value(j.input_values, kHidPageConsumer, 0x33), nullptr);
  EXPECT_NE(value(j.output_values, kHidPageConsumer, 0xE0), nullptr);
}

TEST(HidDescriptor, ValuesAndButtonsReadAndWriteByTheirFields) {
  HidCaps s = parsed(tavix::testing::signed_stick_descriptor());
  // X = -1 (0xFF), Y = 127, Z = -127, Rz = 0; buttons 1 and 12.
  const Bytes report{1, 0xFF, 0x7F, 0x81, 0x00, 0x01, 0x08};
  EXPECT_EQ(hid_value(report, *value(s.input_values, kHidPageDesktop, 0x30)), -1);
  EXPECT_EQ(hid_value(report, *value(s.input_values, kHidPageDesktop, 0x31)), 127);
  EXPECT_EQ(hid_value(report, *value(s.input_values, kHidPageDesktop, 0x32)), -127);
  std::vector<std::uint16_t> pressed;
  hid_pressed_usages(report, s.input_buttons[0], pressed);
  EXPECT_EQ(pressed, (std::vector<std::uint16_t>{1, 12}));
  // A report cut short reads 0, never past its end.
  const Bytes cut{1, 0xFF};
  EXPECT_EQ(hid_value(cut, *value(s.input_values, kHidPageDesktop, 0x35)), 0);

  // An array of key indexes: index 0 is nothing pressed.
  Bytes d;
  using namespace tavix::testing;
  page(d, 0x0C), usage(d, 0x01), collection(d, 0x01);
  usage_min(d, 0), usage_max(d, 7), logical(d, 0, 7), size_count(d, 8, 2), input(d, 0x00);
  end_collection(d);
  HidCaps a = parsed(d);
  ASSERT_EQ(a.input_buttons.size(), 1u);
  EXPECT_TRUE(a.input_buttons[0].array);
  pressed.clear();
  hid_pressed_usages(Bytes{0, 3, 0}, a.input_buttons[0], pressed);
  EXPECT_EQ(pressed, (std::vector<std::uint16_t>{3}));

  // Lights: usages 1..4 of one range set their bits; 5 is not the range's.
  HidCaps j = parsed(tavix::testing::jog_shuttle_descriptor());
  Bytes out(j.output_length[3], 0);
  out[0] = 3;
  for (std::uint16_t u : {1, 2, 3, 4}) EXPECT_TRUE(hid_set_usage(out, j.output_buttons[0], u));
  EXPECT_FALSE(hid_set_usage(out, j.output_buttons[0], 5));
  EXPECT_EQ(out[1], 0x0F);
}

struct Refusal {
  const char* what;
  Bytes descriptor;
  const char* error;
};

TEST(HidDescriptor, BrokenDescriptorsAreRefusedWithTheItemsOffset) {
  using namespace tavix::testing;
  Bytes unclosed;
  page(unclosed, 1), usage(unclosed, 4), collection(unclosed, 1);
  Bytes no_app;
  page(no_app, 1), usage(no_app, 4), collection(no_app, 0), end_collection(no_app);
  Bytes big_size;
  page(big_size, 1), usage(big_size, 4), collection(big_size, 1);
  item(big_size, 0x7, 1, 33, 1);
  Bytes huge_report;
  page(huge_report, 1), usage(huge_report, 4), collection(huge_report, 1), usage(huge_report, 0x30);
  item(huge_report, 0x7, 1, 32, 1), item(huge_report, 0x9, 1, 300, 2), input(huge_report);
  Bytes pop;
  page(pop, 1), item(pop, 0xB, 1, 0, 0);
  Bytes cut = tavix::testing::gamepad_descriptor();
  cut.resize(cut.size() - 3);  // the last input item and the end of the collection
  cut.push_back(0x26);  // a two-byte item with one byte left
  const std::vector<Refusal> cases{
      {"a collection left open", unclosed, "a collection is never closed"},
      {"no application collection", no_app, "no application collection"},
      {"a 33-bit field", big_size, "a report size outside 1..32 bits"},
      {"a report of 1200 bytes", huge_report, "a report longer than 1024 bytes"},
      {"a pop without a push", pop, "a pop without a push"},
      {"an item cut off", cut, "an item runs past the end"},
  };
  for (const Refusal& c : cases) {
    const HidParseResult r = hid_parse_descriptor(c.descriptor);
    EXPECT_FALSE(r.caps.has_value()) << c.what;
    EXPECT_EQ(r.error, c.error) << c.what;
    EXPECT_LE(r.offset, c.descriptor.size()) << c.what;
  }
  EXPECT_FALSE(hid_parse_descriptor(Bytes(kHidMaxDescriptorBytes + 1, 0)).caps.has_value());
}

TEST(HidDescriptor, EveryCutAndPatchedDescriptorReadsWithoutHarm) {
  for (const Bytes& whole : {tavix::testing::gamepad_descriptor(), tavix::testing::signed_stick_descriptor(),
                             tavix::testing::six_axis_descriptor(), tavix::testing::jog_shuttle_descriptor()}) {
    for (std::size_t n = 0; n <= whole.size(); ++n) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
      (void)hid_parse_descriptor(cut);
    }
    for (std::size_t i = 0; i < whole.size(); ++i) {
      for (const std::uint8_t b : {std::uint8_t{0x00}, std::uint8_t{0xFF}, std::uint8_t{0x81}, std::uint8_t{0xA1}}) {
        Bytes p = whole;
        p[i] = b;
        const HidParseResult r = hid_parse_descriptor(p);
        if (!r.caps) continue;
        // Whatever was accepted stays within its reports.
        for (const HidValueCap& c : r.caps->input_values) {
          EXPECT_LE(c.bit_offset + c.bit_size * c.count, r.caps->input_length[c.report_id] * 8u);
        }
      }
    }
  }
}

}  // namespace
}  // namespace tavix::devices
