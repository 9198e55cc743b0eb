/*
 * Builds the external devices dialog, with a row of controls for each slot shown, and carries out
 * its buttons. The lists, link buttons and socket port are bound by pointer to the edit copies and
 * index arrays of serial_devices_state; the address controls are not, and take_addresses collects
 * them before Save and Apply. Opening the page starts from the live records. Apply and Reload
 * change the shared state first and then have refresh_page show it. The one open page is found
 * through g_owner, and the helpers do nothing or return null without it.
 */
#include "operator/setup/devices/serial_devices_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "operator/setup/devices/serial_devices.h"
#include "operator/storage/config_keys.h"
#include "operator/widgets/bound_controls.h"
#include "operator/widgets/choice_list.h"
#include "operator/widgets/dialog_builder.h"
#include "operator/widgets/numeric_edit.h"
#include "operator/widgets/radio_box.h"
#include "operator/widgets/window_metrics.h"
#include "platform/ui/painter.h"

namespace tavix::setup {

namespace {

// The position is the port number stored in the record, so " Com1 " stands for port 0. The tram
// names below follow the same rule.
constexpr const char* kComPorts[kSerialPorts] = {
    " Com1 ",  " Com2 ",  " Com3",   " Com4 ",  " Com5 ",  " Com6 ",  " Com7 ",  " Com8 ",  " Com9 ",  " Com10",
    " Com11 ", " Com12 ", " Com13",  " Com14 ", " Com15 ", " Com16 ", " Com17 ", " Com18 ", " Com19 ", " Com20"};
constexpr const char* kTramPorts[] = {"Tram 1", "Tram 2"};
constexpr const char* kSpeeds[] = {"9600", "19200", "38400", "57600", "115200"};
constexpr const char* kDataBits[] = {" 7 ", " 8 "};
constexpr const char* kParity[] = {" N ", " E ", " O "};
constexpr const char* kStops[] = {" 1 ", " 2 "};
// The captions are empty because the column heading "Ser UDP TCP" names the three buttons: link 0
// is serial, 1 is UDP and 2 is TCP.
constexpr const char* kNoCaptions[] = {"", "", ""};
constexpr int kLinkValues[] = {0, 1, 2};
constexpr int kIpadSlot = 6;
constexpr int kLists = 6;  // Mode, Port, Speed, Data, Parity, Stops

// The descriptors sit beside the controls that are created from their addresses, so both last
// equally long. A row whose slot is hidden keeps built at false and has no usable controls.
struct Row {
  ui::Label name;
  std::array<widgets::ToggleDesc, kLists> descs{};
  std::array<widgets::CMultiSelect, kLists> lists;
  widgets::CRadioBox link;
  ui::Ipv4Edit address;
  widgets::NumericDesc port_desc{};
  widgets::CNumericEdit socket_port;
  bool built = false;
};

struct DevicesPage : widgets::CDialogWindow {
  ui::Button reload;
  ui::Label heading;
  widgets::CCheckBox unused;
  std::array<ui::Button, 4> buttons;
  std::array<ui::Label, 10> columns;
  std::array<Row, kDeviceSlots> rows;
};

// OpenCentered gets the address of this pointer, and a null here means that no page is open.
widgets::CDialogWindow* g_owner = nullptr;

// The cast holds because the window opened with g_owner is a DevicesPage; a null pointer stays
// null.
DevicesPage* page() { return static_cast<DevicesPage*>(g_owner); }

// Columns 0 to 5 follow the order Mode, Port, Speed, Data, Parity, Stops. Mode, port and parity
// are written straight into the edit record, while speed, data and stops go to index arrays that
// serial_lists_to_record converts later. The pointers stay valid through a state reset, which
// assigns to the same object.
int* bound_int(int slot, int column) {
  SerialDevicesState& s = serial_devices_state();
  const auto i = static_cast<std::size_t>(slot);
  Serialdata& r = s.edits[i];
  switch (column) {
    case 0: return &r.mode;
    case 1: return &r.port;
    case 2: return &s.speed_index[i];
    case 3: return &s.data_index[i];
    case 4: return &r.parity;
    default: return &s.stop_index[i];
  }
}

// The veto's results, 0, 55 and -1, fit the 16 bits the list callback returns.
std::int16_t port_veto(int index, int argument) { return static_cast<std::int16_t>(check_device_port(index, argument)); }

void on_link(int slot) { enable_link_fields(slot); }

// The address controls are not bound: their bytes go to the edit copies
// before the page's lists are written back.
void take_addresses() {
  DevicesPage* d = page();
  if (d == nullptr) return;
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    Row& row = d->rows[static_cast<std::size_t>(slot)];
    // Rows that were not built are passed over, so a hidden slot keeps the address bytes taken
    // from its record.
    if (row.built) serial_devices_state().ip[static_cast<std::size_t>(slot)] = row.address.address();
  }
}

void refresh_page() {
  DevicesPage* d = page();
  if (d == nullptr) return;
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    Row& row = d->rows[static_cast<std::size_t>(slot)];
    if (!row.built) continue;
    for (auto& l : row.lists) l.Reload();
    row.link.Refresh();
    // The bound controls can reread their values, but the address has to be handed over again.
    row.address.set_address(serial_devices_state().ip[static_cast<std::size_t>(slot)]);
    row.socket_port.Refresh();
    // Apply or Reload may have changed the link, which decides which controls of the row are
    // usable.
    enable_link_fields(slot);
  }
  d->invalidate();
}

void on_save(widgets::CDialogWindow*, int) {
  take_addresses();
  save_serial_devices();
}
// The number comes from the callback data, which is 0 on this page, so the button sends just the
// slots that differ.
void on_apply(widgets::CDialogWindow*, int force) {
  take_addresses();
  apply_serial_devices(force != 0);
  // Apply copies the live records back into the edit copies, and the controls must follow them.
  refresh_page();
}
void on_reload(widgets::CDialogWindow*, int) {
  reload_serial_devices();
  refresh_page();
}
void on_exit(widgets::CDialogWindow* d, int) {
  if (d != nullptr) d->destroy();
}
// Rebuilds the page for the new setting. Building copies the live records into the edits, so
// changes not yet applied are lost.
void on_unused(int) { show_external_devices_setup(); }

constexpr std::size_t kColumns = 10;
constexpr std::array<const char*, kColumns> kHeadings{"Function", "Mode", "Ser UDP TCP", "Port",  "Speed",
                                                      "Data",     "Parity", "Stops",     "IP", "Sock Port"};

// Each column's width: its share of rows, or what its heading needs in the
// dialog font when that is more.
std::array<int, kColumns> column_widths(int h) {
  // Shares are in row heights. With a row height of 20, "Data" gets 40 pixels, or the width of its
  // heading plus 8 if that is larger. Headings and rows both take their widths from here, which
  // keeps them aligned.
  static constexpr std::array<int, kColumns> kRows{5, 5, 4, 4, 4, 2, 2, 2, 7, 3};
  std::array<int, kColumns> widths{};
  for (std::size_t c = 0; c < kColumns; ++c) {
    widths[c] = std::max(kRows[c] * h, ui::measure_text(widgets::window_metrics().dialog_font, kHeadings[c]).width + 8);
  }
  return widths;
}

void build_row(DevicesPage& d, int slot, int top, int h) {
  SerialDevicesState& s = serial_devices_state();
  Row& row = d.rows[static_cast<std::size_t>(slot)];
  const bool tram = storage::main_settings().Hardware == 1;
  const std::array<int, kColumns> widths = column_widths(h);
  std::array<ui::Rect, kColumns> cells{};
  int x = h / 2;
  for (std::size_t c = 0; c < widths.size(); ++c) {
    // The 4 pixels taken off the right edge separate neighbouring cells. The height is a row and a
    // quarter, 25 pixels at a row height of 20, which leaves 5 before the next row.
    cells[c] = ui::Rect{x, top, x + widths[c] - 4, top + h + h / 4};
    x += widths[c];
  }
  widgets::create_label(row.name, d, cells[0], serial_device_names[static_cast<std::size_t>(slot)],
                        ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);

  int functions = 0;
  const char* const* names = slot_functions(slot, functions);
  // The entries must stand in the order that bound_int uses, since the same index picks the names
  // here and the value there.
  const std::array<std::pair<const char* const*, int>, kLists> lists{{
      {names, functions},
      {tram ? kTramPorts : kComPorts, tram ? 2 : kSerialPorts},
      {kSpeeds, 5},
      {kDataBits, 2},
      {kParity, 3},
      {kStops, 2},
  }};
  // Maps each list to its column. Columns 0, 2, 8 and 9 are left for the name, the link buttons,
  // the address and the socket port.
  static constexpr std::array<std::size_t, kLists> kCell{1, 3, 4, 5, 6, 7};
  for (int c = 0; c < kLists; ++c) {
    widgets::ToggleDesc& desc = row.descs[static_cast<std::size_t>(c)];
    desc.value = bound_int(slot, c);
    desc.names = lists[static_cast<std::size_t>(c)].first;
    // The bound value is then clamped to the list. An empty record's data index of -7 becomes 0,
    // which is 7 data bits, and with the two tram ports a stored port 5 becomes 1. This changes
    // the edit copy, not the live record.
    desc.count = lists[static_cast<std::size_t>(c)].second;
    *desc.value = std::clamp(*desc.value, 0, desc.count - 1);
    // Only the port choice can be refused; the slot goes along as the argument and ends up in the
    // log line.
    if (c == 1) {
      desc.callback = port_veto;
      desc.argument = slot;
    }
    row.lists[static_cast<std::size_t>(c)].CreateInDialog(nullptr, cells[kCell[static_cast<std::size_t>(c)]], d, &desc,
                                                          -1, 0, nullptr, false);
  }

  Serialdata& r = s.edits[static_cast<std::size_t>(slot)];
  // The transputer box's slots are serial only, but for the tablet link.
  if (tram && slot != kIpadSlot) r.link = 0;
  // There are three link buttons, so a stored value outside 0 to 2 would match none of them.
  r.link = std::clamp(r.link, 0, 2);
  row.link.Create(nullptr, 3, kNoCaptions, kLinkValues, &r.link, cells[2], &d, 0, false);
  row.link.SetOnSelectWithData(on_link, slot);
  // The link was set to 0 above, so with its buttons disabled the row stays serial and its network
  // fields stay off.
  if (tram && slot != kIpadSlot) row.link.Enable(false);

  (void)row.address.create_fields(&d, cells[8], d.NextControlId());
  row.address.set_address(s.ip[static_cast<std::size_t>(slot)]);
  row.address.show();

  widgets::NumericDesc& p = row.port_desc;
  p.number_type = widgets::kNumInteger;
  p.digits = 5;
  p.decimals = 0;
  // A 16-bit port number: a wider one would reach the socket wrapped.
  p.has_maximum = 1;
  p.maximum = 65535;
  p.has_minimum = 1;
  p.minimum = 0;
  p.active_at_run_time = 1;
  // Bound directly to the edit record, so a typed port number needs no collecting before Save or
  // Apply.
  p.value = &r.socket_port;
  widgets::number_format(p);
  row.socket_port.CreateInDialog(cells[9], d, &p, false);
  // Must be set before the next call, which returns at once for a row that is not built.
  row.built = true;
  enable_link_fields(slot);
}

}  // namespace

widgets::CDialogWindow* external_devices_window() { return g_owner; }

void show_external_devices_setup() {
  // An open page is destroyed before the edit copies are refilled below, because its controls are
  // bound to them.
  if (g_owner != nullptr) g_owner->destroy();
  g_owner = nullptr;
  SerialDevicesState& s = serial_devices_state();
  int used = 0;
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    s.edits[static_cast<std::size_t>(slot)] = s.live[static_cast<std::size_t>(slot)];
    serial_record_to_lists(slot);
    // Counted from the live modes. The edits have just been made equal to them, so the row loop
    // below, which tests the edits, builds as many rows as the height allows for.
    if (s.live[static_cast<std::size_t>(slot)].mode != 0) ++used;
  }
  const widgets::WindowMetrics& m = widgets::window_metrics();
  // Falls back to 14 when no row height has been set; with 0 the page would have no size.
  const int h = m.row_height > 0 ? m.row_height : 14;
  const std::array<int, kColumns> widths = column_widths(h);
  // Starts at one row height for the two side margins, as the columns begin half a row in.
  int across = h;
  for (int w : widths) across += w;
  const int width = std::max(37 * h, across);
  // The heading rows, then a row and a half for each device shown, and a margin.
  const int shown = s.show_unused != 0 ? kDeviceSlots : used;
  // With a row height of 20 and fourteen slots this is 110 for the top part, 420 for the rows and
  // 10 for the margin, 540 in all.
  const int height = 5 * h + h / 2 + shown * h * 3 / 2 + h / 2;
  auto made = std::make_unique<DevicesPage>();
  // Ownership passes to OpenCentered, so the plain pointer is kept for the rest of the build and
  // is used only if the open succeeds.
  DevicesPage* d = made.get();
  if (widgets::CDialogWindow::OpenCentered(std::move(made), "External Devices Setup", width, height, &g_owner, 0,
                                           nullptr) == nullptr) {
    return;
  }
  if (widgets::widget_state().tavix_colour) d->SetBackColour(widgets::kTavixGreen);
  d->help_topic = "External Devices Set-up";
  d->SetSaveCallback(on_save, 0);
  d->SetApplyCallback(on_apply, 0);
  d->SetApplyData(0);
  d->SetExtra1Callback(on_reload, 0);
  d->set_command(widgets::kCmdExit, on_exit, 0);

  widgets::create_button(d->reload, *d, ui::Rect{4, 4, 4 + std::max(3 * h, widgets::button_width_for("Reload")), 4 + h + h / 2}, "Reload", widgets::kCmdExtra1,
                         "Reload Default Settings from disk");
  // The check box as wide as its text (and its box) needs, the heading up to it.
  const int unused_left =
      std::min(width * 3 / 4,
               width - 8 - ui::measure_text(widgets::window_metrics().dialog_font, "Show Unused Devices?").width - 2 * h);
  widgets::create_label(d->heading, *d, ui::Rect{width / 4, 4, unused_left, 4 + h + h / 2}, "Serial Devices Setup",
                        ui::kAlignCentre | ui::kAlignVCentre | ui::kSingleLine);
  d->unused.Create("Show Unused Devices?", ui::Rect{unused_left, 4, width - 8, 4 + h + h / 2}, d, &s.show_unused,
                   d->NextControlId(), false);
  d->unused.SetOnChange(on_unused);
  static constexpr std::array<widgets::ButtonSpec, 4> kButtons{{
      {"Save", widgets::kCmdSave, ""},
      {"Apply", widgets::kCmdApply, ""},
      {"Exit", widgets::kCmdExit, "Cancel the Dialog"},
      {"Help", widgets::kCmdManual, "Display some help on this dialog"},
  }};
  widgets::create_button_row(d->buttons, kButtons, *d, width, width / 4 - h, 2 * h + h / 2);

  int x = h / 2;
  const int heading_top = 4 * h;
  for (std::size_t c = 0; c < kHeadings.size(); ++c) {
    widgets::create_label(d->columns[c], *d, ui::Rect{x, heading_top, x + widths[c] - 4, heading_top + h},
                          kHeadings[c], ui::kAlignCentre | ui::kSingleLine);
    x += widths[c];
  }
  // Must agree with the top part counted in the height above, or the last row would not fit.
  int top = 5 * h + h / 2;
  for (int slot = 0; slot < kDeviceSlots; ++slot) {
    // A skipped slot does not move top, so the rows shown close up without gaps.
    if (s.show_unused == 0 && s.edits[static_cast<std::size_t>(slot)].mode == 0) continue;
    build_row(*d, slot, top, h);
    top += h * 3 / 2;
  }
  d->show();
  d->raise();
  d->FinishBuild();
}

void enable_link_fields(int slot) {
  DevicesPage* d = page();
  if (d == nullptr || slot < 0 || slot >= kDeviceSlots) return;
  Row& row = d->rows[static_cast<std::size_t>(slot)];
  if (!row.built) return;
  // Link 0 enables Port, Speed, Data, Parity and Stops and disables the address and socket port; 1
  // or 2 does the reverse. The loop starts at 1 because Mode applies to either kind of link.
  const bool serial = serial_devices_state().edits[static_cast<std::size_t>(slot)].link == 0;
  for (int c = 1; c < kLists; ++c) row.lists[static_cast<std::size_t>(c)].enable(serial);
  row.address.enable_fields(!serial);
  row.socket_port.enable(!serial);
}

ui::Window* device_list(int slot, int column) {
  DevicesPage* d = page();
  // The column counts the lists from 0 to 5, not the headings: 2 is Speed here, although the
  // heading at index 2 is the link.
  if (d == nullptr || slot < 0 || slot >= kDeviceSlots || column < 0 || column >= kLists) return nullptr;
  Row& row = d->rows[static_cast<std::size_t>(slot)];
  return row.built ? &row.lists[static_cast<std::size_t>(column)] : nullptr;
}

ui::Window* device_link_button(int slot, int kind) {
  DevicesPage* d = page();
  // The kind is the link value itself: 0 serial, 1 UDP, 2 TCP.
  if (d == nullptr || slot < 0 || slot >= kDeviceSlots || kind < 0 || kind > 2) return nullptr;
  Row& row = d->rows[static_cast<std::size_t>(slot)];
  return row.built ? &row.link.button(kind) : nullptr;
}

ui::Ipv4Edit* device_address(int slot) {
  DevicesPage* d = page();
  if (d == nullptr || slot < 0 || slot >= kDeviceSlots) return nullptr;
  Row& row = d->rows[static_cast<std::size_t>(slot)];
  // A hidden slot gives null even while the page is open, so callers must test the result.
  return row.built ? &row.address : nullptr;
}

ui::Window* device_socket_port(int slot) {
  DevicesPage* d = page();
  if (d == nullptr || slot < 0 || slot >= kDeviceSlots) return nullptr;
  Row& row = d->rows[static_cast<std::size_t>(slot)];
  return row.built ? &row.socket_port : nullptr;
}

// Needs no check for a built row, as the box belongs to the page and is created whichever slots
// are shown.
ui::Window* unused_devices_box() { return page() != nullptr ? &page()->unused : nullptr; }

}  // namespace tavix::setup
