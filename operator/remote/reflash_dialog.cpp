/*
 * Streams a program image to one node in fixed blocks, waiting for an acknowledgement after each,
 * and shows the modal dialog that starts this. reflash_program holds the whole exchange and
 * reaches the network, the clock, the files and the status display only through ReflashServices.
 * The dialog's radio buttons write the chosen head and image into its fields; the Program button
 * passes them on, and progress comes back through a show function that fills the status labels.
 */
#include "operator/remote/reflash_dialog.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "common/log.h"
#include "operator/widgets/radio_box.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_units.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ipv4_edit.h"
#include "platform/ui/painter.h"

namespace tavix::remote {

namespace {

// `fmt` must hold exactly one conversion, for an int. Text beyond 159 characters is cut off.
std::string with_node(const char* fmt, int node) {
  char text[160];
  std::snprintf(text, sizeof text, fmt, node);
  return text;
}

// Waits for the node's acknowledgement: up to `waits` pauses, after each
// every waiting datagram read until one acknowledges.
bool await_ack(const nwd::Address& address, int waits, const ReflashServices& svc) {
  // The pause comes before the read, so even an answer already waiting costs one pause. With
  // pauses of 100 ms, the request gets 50 x 100 = 5000 ms and a block 100 x 100 = 10000 ms.
  for (int i = 0; i < waits; ++i) {
    if (svc.sleep_ms) svc.sleep_ms(kReflashWaitMs);
    for (;;) {
      std::array<std::uint8_t, 24> buf{};
      const int n = svc.receive ? svc.receive(buf.data(), static_cast<int>(buf.size())) : 0;
      // Nothing more is waiting, so the next pause begins. Datagrams that do not acknowledge have
      // been read and dropped by then.
      if (n <= 0) break;
      if (reflash_ack(buf.data(), n, address)) return true;
    }
  }
  return false;
}

}  // namespace

// The position in this table is the radio button's value and also picks its id from
// kReflashImageIds, so both must keep the same order.
const std::array<ReflashImage, 6>& reflash_images() {
  static const std::array<ReflashImage, 6> images{{
      {"Ethernet KQV for 2812", "KQV_Axis_Ether.btl", "btls\\KQV_Axis_Ether.btl"},
      {"Universal KQV for 2812", "KQVU_Axis.btl", "btls\\KQVU_Axis.btl"},
      {"Ethernet KQV for Delfino", "KQV_Axis_Ether_II.btl", "btls\\KQV_Axis_Ether_II.btl"},
      {"Universal KQV for Delfino", "KQVU_Axis_II.btl", "btls\\KQVU_Axis_II.btl"},
      {"Web Server", "Gosk_Webserver.btl", "btls\\Gosk_Webserver.btl"},
      {"Zolt Engineering", "Temp.btl", "btls\\Temp.btl"},
  }};
  return images;
}

std::array<std::uint8_t, 24> reflash_request(int head) {
  // Bytes not set below stay 0: head 2 gives 'Q', 2, 180, 0, 180 and then nineteen zeros.
  std::array<std::uint8_t, 24> r{};
  r[0] = 'Q';
  r[1] = static_cast<std::uint8_t>(head);
  r[2] = 180;
  r[4] = 180;
  return r;
}

bool reflash_ack(const std::uint8_t* bytes, int n, const nwd::Address& address) {
  // The length is tested first because the type is read from byte 0 and the address from bytes 4
  // to 7, which a shorter datagram does not have.
  if (n < 8 || (bytes[0] != 'Q' && bytes[0] != 'P')) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (bytes[4 + i] != address[i]) return false;
  }
  return true;
}

// The other services may be left empty and are then skipped, but `send` is called without a check
// and must be set. The head and the image are both checked before anything is sent.
bool reflash_program(int head, const std::string& image, const nwd::Address& address, const ReflashServices& svc) {
  const auto say = [&svc](const std::string& text) {
    if (svc.message) svc.message(text);
  };
  const auto show = [&svc](const std::string& status, const std::optional<std::string>& advice) {
    if (svc.show) svc.show(status, advice);
  };
  if (head < 1 || head > nwd::kNodes) {
    say("No head selected for reflashing");
    return false;
  }
  // An empty path means no image was chosen; it is never handed to read_image and gets the same
  // message as a file that cannot be read.
  const std::optional<std::vector<std::uint8_t>> file =
      image.empty() || !svc.read_image ? std::nullopt : svc.read_image(image);
  if (!file) {
    say("The selected btl file is not in this Tavix folder");
    return false;
  }
  // Heads count from 1 and nodes from 0, so head 2 is sent to as node 1, while the texts shown use
  // the head number.
  const int node = head - 1;
  // Whatever waits from before is not an answer to this request.
  for (std::array<std::uint8_t, 24> buf{}; svc.receive && svc.receive(buf.data(), 24) > 0;) {
  }
  const auto request = reflash_request(head);
  svc.send(node, request.data(), request.size());
  if (!await_ack(address, kReflashRequestWaits, svc)) {
    show(with_node("No connection to Node %d.", head), std::string("Please connect and then try again."));
    return false;
  }
  // The single space wipes advice left by an earlier attempt; passing no advice would leave the
  // old line standing.
  show(with_node("Reflashing Node %d.", head), std::string(" "));
  log_info("Reflashing node %d with %s (%zu bytes)\n", head, image.c_str(), file->size());
  // Full 1024-byte blocks; the last one's tail is zeros, and an image of
  // whole blocks ends with a block of zeros.
  std::size_t at = 0;
  bool acknowledged = true;
  for (;;) {
    std::array<std::uint8_t, kReflashBlock> block{};
    // An image of 3000 bytes gives n = 1024, 1024 and 952; one of 2048 gives 1024, 1024 and 0.
    // `at` never passes the file size, so the unsigned subtraction cannot wrap.
    const std::size_t n = std::min(kReflashBlock, file->size() - at);
    std::copy_n(file->begin() + static_cast<std::ptrdiff_t>(at), n, block.begin());
    at += n;
    // The whole block is sent whatever n is; the part not copied is already zero.
    svc.send(node, block.data(), block.size());
    if (!await_ack(address, kReflashBlockWaits, svc)) {
      acknowledged = false;
      break;
    }
    // A block that is not full is the last one, and this is reached only once it has been
    // acknowledged.
    if (n < kReflashBlock) break;
  }
  if (acknowledged) {
    show(with_node("Node %d has been successfully reflashed.", head),
         std::string("Once all required heads are reflashed, close this window, remove ReflashEther from your .ini "
                     "file, and restart Tavix."));
  } else {
    show(with_node("Node %d - REFLASH FAILURE.", head), std::nullopt);
  }
  return acknowledged;
}

// ---- The dialog ----

namespace {

class ReflashDialog : public ui::Window {
 public:
  ReflashServices svc;
  std::array<nwd::Address, 8> addresses{};
  std::array<ui::Label, 4> texts;
  std::array<widgets::CRadioButton, 8> heads;
  std::array<ui::Ipv4Edit, 8> head_addresses;
  std::array<widgets::CRadioButton, 6> images;
  std::array<ui::Label, 6> image_files;
  ui::Button program;
  ui::Label status, advice;
  // Heads count from 1 and images from 0, with -1 for no choice in both. The radio buttons hold
  // pointers to these two fields, so the dialog must stay where it is in memory.
  int head = -1;
  int image = -1;
  bool closed = false;

  void run_program() {
    const std::string path =
        image >= 0 && image < 6 ? std::string(reflash_images()[static_cast<std::size_t>(image)].path) : std::string();
    const nwd::Address to = head >= 1 && head <= 8 ? addresses[static_cast<std::size_t>(head - 1)] : nwd::Address{};
    // The waits pump window events, so without this another press could start a second reflash
    // inside the first.
    program.enable(false);
    (void)reflash_program(head, path, to, svc);
    // The dialog may have been closed during the waits; the button is then left disabled.
    if (!closed) program.enable(true);
  }

 protected:
  void on_command(int id) override {
    if (id == kReflashProgram) run_program();
  }
  bool on_close() override {
    // Only marks the dialog as closed. The window is destroyed after the modal loop, so a reflash
    // still running can go on using its labels.
    closed = true;
    return false;
  }
};

// Points to the local dialog in show_reflash_dialog and is null except around its modal loop.
ReflashDialog* g_dialog = nullptr;
bool g_without_screen = false;

// A choice repaints its group's marks.
void repaint_choices(int) {
  // Both groups are repainted whole because the button that lost the choice must also redraw its
  // mark.
  if (g_dialog == nullptr) return;
  for (auto& b : g_dialog->heads) b.invalidate();
  for (auto& b : g_dialog->images) b.invalidate();
}

}  // namespace

ui::Window* reflash_window() { return g_dialog; }
void show_reflash_without_screen(bool on) { g_without_screen = on; }

void show_reflash_dialog(const ReflashServices& svc, const std::array<nwd::Address, 8>& addresses, int node_count) {
  if (ui::no_screen() && !g_without_screen) {
    log_info("The reflash dialog needs a screen: nothing was reflashed\n");
    return;
  }
  ReflashDialog d;
  // A copy, so that `show` can be replaced below without touching the caller's services; the
  // caller's own `show` is not used.
  d.svc = svc;
  d.addresses = addresses;
  // The status lines follow the work as it goes.
  d.svc.show = [&d](const std::string& status, const std::optional<std::string>& advice) {
    d.status.set_text(status);
    if (advice) d.advice.set_text(*advice);
  };
  const ui::Font font = ui::control_font();
  const auto du = [&font](int x, int y, int w, int h) { return ui::dialog_units(font, x, y, w, h); };
  const ui::Rect size = du(0, 0, 467, 258);
  const ui::Size screen = ui::screen_size();
  const int w = size.right - size.left;
  const int h = size.bottom - size.top + 30;
  const ui::Rect at{(screen.width - w) / 2, (screen.height - h) / 2, (screen.width + w) / 2, (screen.height + h) / 2};
  if (!d.create(nullptr, at, kReflashDialogId, "", ui::WindowKind::TopMost)) return;
  static constexpr std::array<const char*, 4> kTexts{
      "You have started Tavix in Reflash mode by defining ReflashEther in your .ini file.",
      "MAKE SURE YOU HAVE RELIABLE POWER AND NETWORK CONNECTION BEFORE PRESSING THE PROGRAM BUTTON",
      "1. Select the head to be reflashed.  2. Select the BTL file to be programmed into Flash memory.",
      "Then press the PROGRAM button below to start programming. This takes between 5-30 seconds depending on the BTL "
      "file."};
  static constexpr std::array<int, 4> kTextY{8, 22, 38, 50};
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    d.texts[i].create(&d, du(7, kTextY[i], 453, 10), 0, kTexts[i]);
    d.texts[i].set_alignment(i < 2 ? ui::kAlignCentre | ui::kAlignVCentre : ui::kAlignLeft | ui::kAlignVCentre);
    d.texts[i].show();
  }
  // The ids do not follow the rows, as head 2 has 7396 and head 3 has 7395, so they are listed and
  // not calculated.
  static constexpr std::array<int, 8> kAddressIds{7394, 7396, 7395, 7397, 7398, 7399, 7400, 7401};
  for (std::size_t i = 0; i < 8; ++i) {
    const int y = 68 + 18 * static_cast<int>(i);
    widgets::CRadioButton& b = d.heads[i];
    b.caption = "Head " + std::to_string(i + 1);
    b.value = static_cast<int>(i) + 1;
    b.bound = &d.head;
    b.on_select = repaint_choices;
    b.create(&d, du(20, y, 50, 12), kReflashHeadIds[i]);
    b.show();
    d.head_addresses[i].create_fields(&d, du(75, y - 1, 100, 14), kAddressIds[i]);
    // Rows past node_count keep a blank address, though their head buttons are still made. The
    // fields only display: run_program takes the address from `addresses`.
    if (static_cast<int>(i) < std::min(node_count, 8)) {
      const nwd::Address& a = addresses[i];
      d.head_addresses[i].set_address({static_cast<std::uint8_t>(a[0]), static_cast<std::uint8_t>(a[1]),
                                       static_cast<std::uint8_t>(a[2]), static_cast<std::uint8_t>(a[3])});
    }
    d.head_addresses[i].show();
  }
  for (std::size_t j = 0; j < reflash_images().size(); ++j) {
    const int y = 68 + 22 * static_cast<int>(j);
    const ReflashImage& im = reflash_images()[j];
    widgets::CRadioButton& b = d.images[j];
    b.caption = im.button;
    b.value = static_cast<int>(j);
    b.bound = &d.image;
    b.on_select = repaint_choices;
    b.create(&d, du(200, y, 120, 12), kReflashImageIds[j]);
    b.show();
    d.image_files[j].create(&d, du(325, y, 135, 12), 0, im.file_text);
    d.image_files[j].show();
  }
  d.program.create(&d, du(200, 204, 100, 18), kReflashProgram, "Program");
  d.program.enable(true);
  d.program.show();
  d.status.create(&d, du(7, 228, 453, 10), 7393, "");
  d.advice.create(&d, du(7, 242, 453, 10), 7403, "");
  for (ui::Label* l : {&d.status, &d.advice}) {
    l->set_alignment(ui::kAlignCentre | ui::kAlignVCentre);
    l->show();
  }
  d.show();
  d.raise();
  g_dialog = &d;
  ui::run_modal(d, [&d] { return d.closed; });
  // Cleared before the dialog is destroyed, so reflash_window() does not return a dead window.
  g_dialog = nullptr;
  d.destroy();
}

}  // namespace tavix::remote
