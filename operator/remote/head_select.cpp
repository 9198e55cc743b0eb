/*
 * Lets the operator choose the heads for a session after asking each listed address whether it
 * answers. The heads come from the ini text, and their position there is their identity: row i,
 * heads[i] and line i of the shared record mean the same head. HeadFinder sends requests on the
 * caller's thread while its own thread gathers replies under a mutex, and the dialog's timer later
 * merges them into the heads. START puts the choice into the settings, the record and the files,
 * then ends the modal loop.
 */
#include "operator/remote/head_select.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/log.h"
#include "operator/link/link_state.h"
#include "operator/remote/nwd_settings.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "platform/ui/app.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/wizard_sheet.h"

namespace tavix::remote {

namespace {

// Both line-end characters close a line and empty lines are dropped, so a CR LF pair leaves no
// blank entry. This matters because head_select_read matches heads to lines by counting. Lines are
// cut to 1000 characters.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n' || c == '\r') {
      if (!line.empty()) out.push_back(line.substr(0, 1000));
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line.substr(0, 1000));
  return out;
}

// Reads up to four numbers between separators. Empty pieces take no slot, so a leading quote does
// no harm; missing numbers stay 0, and pieces after the fourth are ignored.
std::array<int, 4> address_of(const std::string& line) {
  std::array<int, 4> a{};
  std::size_t piece = 0;
  std::string cur;
  const auto take = [&] {
    if (!cur.empty() && piece < 4) a[piece++] = std::atoi(cur.c_str());
    cur.clear();
  };
  for (char c : line) {
    if (std::string_view("\n?;.:\"!|\t").find(c) != std::string_view::npos) {
      take();
    } else {
      cur += c;
    }
  }
  take();
  return a;
}

// The caller must have checked that at + 3 lies within the bytes.
std::array<int, 4> four(std::span<const std::uint8_t> b, std::size_t at) {
  return {b[at], b[at + 1], b[at + 2], b[at + 3]};
}

}  // namespace

// Reads two runs of lines: addresses up to the line with "Buffer", then one flag line per head up
// to "TrigAll". The second run is matched to the first by position alone.
std::vector<HeadSelectData> head_select_read(std::string_view ini_text) {
  std::vector<HeadSelectData> heads;
  const std::vector<std::string> lines = split_lines(ini_text);
  std::size_t i = 0;
  for (; i < lines.size() && lines[i].find("Buffer") == std::string::npos; ++i) {
    HeadSelectData h;
    h.address = address_of(lines[i]);
    heads.push_back(h);
  }
  std::size_t head = 0;
  // The first step skips the "Buffer" line itself. If there was none, i is already past the end
  // and the heads keep their default flags.
  for (++i; i < lines.size() && lines[i].find("TrigAll") == std::string::npos && head < heads.size(); ++i, ++head) {
    const std::string& l = lines[i];
    // "2Y" gives boards 1 and in use: the digit is stored one lower, and the dialog adds the one
    // back. A shorter line leaves its head at the defaults but still counts as that head's line.
    if (l.size() >= 2) {
      heads[head].in_use = l[1] == 'Y';
      heads[head].boards = l[0] - '1';
    }
  }
  return heads;
}

std::array<std::uint8_t, 24> find_request() {
  std::array<std::uint8_t, 24> r{};
  r[0] = 'Q';
  r[4] = 180;
  return r;
}

// Fills out only when it returns true. The minimum of 30 bytes covers the last one read, byte 29
// at the end of the mask, and it applies to the 'Q' form as well, although only 'P' carries a
// gateway and mask.
bool parse_find_reply(std::span<const std::uint8_t> bytes, FindReply& out) {
  if (bytes.size() < 30 || (bytes[0] != 'Q' && bytes[0] != 'P')) return false;
  out = FindReply{};
  // The head number is in the low six bits: 0xC5 gives 5.
  out.head = bytes[1] & 0x3F;
  out.address = four(bytes, 4);
  out.program = bytes[17];
  if (bytes[0] == 'P') {
    out.gateway = four(bytes, 22);
    out.mask = four(bytes, 26);
    out.has_mask = true;
  }
  return true;
}

bool program_is_loader(int program) { return program == 101 || program == 111 || program == 201; }

// Merges the replies into the heads by address and returns one view per head, in the same order.
// Old results are cleared first, so a head that no longer answers goes back to "Absent".
std::vector<HeadRowView> head_select_refresh(std::vector<HeadSelectData>& heads, const std::vector<FindReply>& replies) {
  for (HeadSelectData& h : heads) {
    h.program = 0;
    h.mask = {};
    h.gateway = {};
  }
  const std::size_t n = std::min<std::size_t>(replies.size(), kMaxFindReplies);
  for (std::size_t r = 0; r < n; ++r) {
    for (HeadSelectData& h : heads) {
      if (h.address != replies[r].address) continue;
      h.program = replies[r].program;
      // A reply without a mask updates the program only, so the mask and gateway from an earlier
      // reply of the same round remain.
      if (replies[r].has_mask) {
        h.mask = replies[r].mask;
        h.gateway = replies[r].gateway;
      }
    }
  }
  std::vector<HeadRowView> views;
  for (const HeadSelectData& h : heads) {
    HeadRowView v;
    if (h.program == 0) {
      // The two flags are whether reset is ticked and whether it can be changed. An absent head or
      // one running a loader has reset ticked and locked; a connected one starts unticked and
      // leaves the choice open.
      v = {"Absent", true, false};
    } else if (program_is_loader(h.program)) {
      v = {"Present", true, false};
    } else {
      v = {"Connected", false, true};
    }
    views.push_back(v);
  }
  return views;
}

// Empty text means the count is accepted; on_start shows other text as the reason for refusing.
std::string head_select_count_text(int checked) {
  if (checked > kMaxSessionHeads) {
    return "The maximum number of heads that may be selected is 8.  Please de-select some to continue";
  }
  if (checked < 1) return "The minimum number of heads that may be selected is 1.  Please select at least one head to use";
  return {};
}

bool HeadFinder::open(std::uint16_t receive_port, std::uint16_t node_port, std::string& error) {
  // Ends an earlier run first, because assigning to a std::thread that is still joinable
  // terminates the program.
  close();
  node_port_ = node_port;
  // If the receive socket cannot be bound, the send socket is not opened, and find then sends
  // nothing.
  if (!receive_.open_bound(0, receive_port, error) || !send_.open(error)) {
    receive_.close();
    return false;
  }
  // Must follow close, which sets the flag, and come before the thread starts, or run would leave
  // at once.
  stop_ = false;
  thread_ = std::thread([this] { run(); });
  return true;
}

// The thread is joined before the sockets are closed, because run still reads from receive_. The
// wait is about one receive timeout of 50 ms. Calling it again, or without an open, is harmless.
void HeadFinder::close() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  receive_.close();
  send_.close();
}

void HeadFinder::run() {
  while (!stop_) {
    std::array<std::uint8_t, 84> buf{};
    net::Ipv4Endpoint from;
    const long n = net::receive_with_timeout(receive_.fd(), buf.data(), buf.size(), &from, 50);
    // A timeout or an error goes back to the loop test, which is how the thread notices stop_.
    if (n <= 0) continue;
    FindReply r;
    if (!parse_find_reply(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)), r)) continue;
    // A reply speaks for the address it came from, never for another.
    const std::uint32_t named = (static_cast<std::uint32_t>(r.address[0]) << 24) |
                                (static_cast<std::uint32_t>(r.address[1]) << 16) |
                                (static_cast<std::uint32_t>(r.address[2]) << 8) | static_cast<std::uint32_t>(r.address[3]);
    // The first number is the highest byte: 1, 2, 3, 4 gives 0x01020304, the same form that find
    // builds for sending.
    if (named != from.addr) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // Replies beyond the limit are dropped. Repeated replies from one head are kept, and the
    // refresh lets the later one win.
    if (replies_.size() < kMaxFindReplies) replies_.push_back(r);
  }
}

// Starts a new round. The old replies are cleared before the first request goes out, so a quick
// answer is not wiped; the lock is released before sending, so the thread can store answers
// meanwhile.
void HeadFinder::find(const std::vector<std::array<int, 4>>& addresses) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_.clear();
  }
  if (!send_.is_open()) return;
  const auto request = find_request();
  for (const auto& a : addresses) {
    net::Ipv4Endpoint to;
    // Each part is masked to one byte so that a larger number in the file cannot spill into its
    // neighbour.
    to.addr = (static_cast<std::uint32_t>(a[0] & 0xFF) << 24) | (static_cast<std::uint32_t>(a[1] & 0xFF) << 16) |
              (static_cast<std::uint32_t>(a[2] & 0xFF) << 8) | static_cast<std::uint32_t>(a[3] & 0xFF);
    to.port = node_port_;
    (void)send_.send_to(to, request.data(), request.size());
  }
}

// Returns a copy made under the lock, so the caller can go through it while the thread goes on
// adding.
std::vector<FindReply> HeadFinder::replies() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return replies_;
}

// ---- The dialog ----

namespace {

constexpr int kTimerFind = 10;
constexpr int kWidth = 720;
constexpr int kHeight = 460;
constexpr int kRowStep = 30;

std::string dotted(const std::array<int, 4>& a) {
  return std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) + "." + std::to_string(a[3]);
}

struct HeadRow {
  ui::CheckBox use;
  ui::Label address;
  ui::Edit boards;
  ui::Label mask, gateway, status;
  ui::CheckBox reset;
};

class HeadSelectDialog : public ui::Window {
 public:
  std::string home;
  // Runs parallel to rows: same order and same length once show_head_select has built them.
  std::vector<HeadSelectData> heads;
  std::vector<std::unique_ptr<HeadRow>> rows;
  std::array<ui::Label, 7> headings;
  ui::ScrollView scroll;
  ui::Button start, find_button;
  HeadFinder finder;
  bool finding = false;
  std::chrono::steady_clock::time_point find_started;
  // The modal loop runs while this is 0.
  int answer = 0;  // 1 START, 2 closed

  // Sends the requests and notes the time; on_timer shows the result once the waiting time is
  // over. Pressing FIND during a round starts it again from the beginning.
  void begin_find() {
    for (auto& r : rows) r->status.set_text("Finding...");
    std::vector<std::array<int, 4>> addresses;
    for (const HeadSelectData& h : heads) addresses.push_back(h.address);
    finder.find(addresses);
    finding = true;
    find_started = std::chrono::steady_clock::now();
  }

  // Overwrites status, mask, gateway and the reset boxes, so a reset choice made by hand is lost
  // after another FIND. The use boxes are left alone.
  void refresh() {
    const std::vector<HeadRowView> views = head_select_refresh(heads, finder.replies());
    for (std::size_t i = 0; i < rows.size() && i < views.size(); ++i) {
      HeadRow& r = *rows[i];
      r.status.set_text(views[i].status);
      r.reset.set_checked(views[i].reset_checked);
      r.reset.enable(views[i].reset_enabled);
      const bool seen = heads[i].program != 0;
      r.mask.set_text(seen ? dotted(heads[i].mask) : "");
      r.gateway.set_text(seen ? dotted(heads[i].gateway) : "");
    }
  }

  void on_start() {
    int checked = 0;
    for (auto& r : rows) checked += r->use.checked() ? 1 : 0;
    // The count first: a refused START leaves the discovery working.
    if (const std::string text = head_select_count_text(checked); !text.empty()) {
      shell::error_box("%s", text.c_str());
      return;
    }
    // Discovery ends here, with its thread joined, before the session's state is changed.
    finder.close();
    finding = false;
    storage::MainSettings& m = storage::main_settings();
    m.LoadBoards = checked;
    // Each head counts for four axes: three heads checked give 12.
    m.ShownAxes = m.SoftAxes = 4 * checked;
    std::vector<int> selected;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i]->use.checked()) selected.push_back(static_cast<int>(i));
    }
    {
      // Held only while the shared record is changed and released before the files are written.
      std::lock_guard<std::mutex> lock(link::nwd_mutex());
      nwd::Record& r = link::link_state().nwd_dat;
      // Runs over all the record's lines and not just the rows, so lines without a row are set to
      // 0.
      for (std::size_t line = 0; line < static_cast<std::size_t>(nwd::kNodes); ++line) {
        const bool use = line < rows.size() && rows[line]->use.checked();
        r[nwd::in_use + line] = use ? 1 : 0;
        r[nwd::boot_line + line] = use && rows[line]->reset.checked() ? 1 : 0;
      }
    }
    // If the first write fails, the second is not tried. The failure is only logged, and START
    // still goes ahead with the settings and record in memory.
    if (!nwd_write_in_use_flags(home, selected) || !nwd_write_session_ini(home, selected)) {
      log_error("Head Select: the session's heads could not be written\n");
    }
    answer = 1;
  }

 protected:
  void on_command(int id) override {
    if (id == kHeadSelectStart) on_start();
    if (id == kHeadSelectFind) begin_find();
  }
  void on_timer(int id) override {
    if (id != kTimerFind || !finding) return;
    // The timer ticks each 500 ms, so the result appears at the first tick after kFindMs has
    // passed.
    if (std::chrono::steady_clock::now() - find_started < std::chrono::milliseconds(kFindMs)) return;
    finding = false;
    refresh();
    log_info("Head Select: find over, %d replies\n", static_cast<int>(finder.replies().size()));
  }
  // Only notes the answer. The dialog is a local object of show_head_select, which destroys the
  // window after the modal loop.
  bool on_close() override {
    answer = 2;
    return false;
  }
};

// Set only while the modal loop runs, because it points at a local object; the control lookups
// return null outside that time.
HeadSelectDialog* g_dialog = nullptr;
bool g_without_screen = false;

}  // namespace

void show_head_select_without_screen(bool on) { g_without_screen = on; }
ui::Window* head_select_window() { return g_dialog; }

ui::Window* head_select_control(int row, HeadControl c) {
  if (g_dialog == nullptr || row < 0 || row >= static_cast<int>(g_dialog->rows.size())) return nullptr;
  HeadRow& r = *g_dialog->rows[static_cast<std::size_t>(row)];
  switch (c) {
    case HeadControl::Use: return &r.use;
    case HeadControl::Boards: return &r.boards;
    case HeadControl::Mask: return &r.mask;
    case HeadControl::Gateway: return &r.gateway;
    case HeadControl::Status: return &r.status;
    case HeadControl::Reset: return &r.reset;
  }
  return nullptr;
}

// Runs the dialog to its end and returns true only for START. Without a screen, or when the window
// cannot be created, it returns false and changes no settings or files.
bool show_head_select(const std::string& home, std::uint16_t node_port, std::uint16_t receive_port) {
  if (ui::no_screen() && !g_without_screen) {
    log_info("Head Select needs a screen: the session's heads stay as the files have them\n");
    return false;
  }
  HeadSelectDialog d;
  d.home = home;
  // A file that cannot be opened gives empty text, which leads to a dialog without heads, where
  // START is refused for lack of a selection.
  const std::string text = [&] {
    const std::string path = nwd_file_path(home, "NWDirect.ini");
    std::string all;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      std::size_t n = 0;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
      std::fclose(f);
    }
    return all;
  }();
  d.heads = head_select_read(text);
  const ui::Size screen = ui::screen_size();
  const ui::Rect at{(screen.width - kWidth) / 2, (screen.height - kHeight) / 2, (screen.width + kWidth) / 2,
                    (screen.height + kHeight) / 2};
  if (!d.create(nullptr, at, 217, "Head Select", ui::WindowKind::TopMost)) return false;
  std::string why;
  // The dialog still opens when this fails. No request is sent then, and the heads turn to
  // "Absent" when the waiting time is over.
  if (!d.finder.open(receive_port, node_port, why)) log_error("Failed to bind receive socket\n");
  static constexpr std::array<const char*, 7> kHeadings = {"Use", "IP Address", "Boards", "Subnet Mask",
                                                           "Default Gateway", "Status", "Reset"};
  // Eight edges for seven columns: column i runs from kX[i] to kX[i + 1]. The headings add 10
  // because the scroll view that holds the rows starts there.
  static constexpr std::array<int, 8> kX = {10, 50, 180, 240, 370, 500, 610, 680};
  for (std::size_t i = 0; i < kHeadings.size(); ++i) {
    d.headings[i].create(&d, ui::Rect{10 + kX[i], 10, 10 + kX[i + 1] - 4, 28}, 0, kHeadings[i]);
    d.headings[i].show();
  }
  d.scroll.create(&d, ui::Rect{10, 30, 700, 400}, 0);
  d.scroll.show();
  for (std::size_t i = 0; i < d.heads.size(); ++i) {
    auto row = std::make_unique<HeadRow>();
    const int y = 10 + static_cast<int>(i) * kRowStep;
    // Ten ids per row leave room for its seven controls: the third row uses 120 to 126.
    const int id = 100 + static_cast<int>(i) * 10;
    const HeadSelectData& h = d.heads[i];
    row->use.create(&d.scroll, ui::Rect{kX[0], y, kX[1] - 4, y + 20}, id);
    row->use.set_checked(h.in_use);
    row->address.create(&d.scroll, ui::Rect{kX[1], y, kX[2] - 4, y + 20}, id + 1, dotted(h.address));
    row->boards.create(&d.scroll, ui::Rect{kX[2], y, kX[3] - 14, y + 20}, id + 2, std::to_string(h.boards + 1));
    row->boards.set_read_only(true);
    row->mask.create(&d.scroll, ui::Rect{kX[3], y, kX[4] - 4, y + 20}, id + 3, "");
    row->mask.enable(false);
    row->gateway.create(&d.scroll, ui::Rect{kX[4], y, kX[5] - 4, y + 20}, id + 4, "");
    row->gateway.enable(false);
    row->status.create(&d.scroll, ui::Rect{kX[5], y, kX[6] - 4, y + 20}, id + 5, "Finding...");
    row->reset.create(&d.scroll, ui::Rect{kX[6], y, kX[7] - 4, y + 20}, id + 6);
    row->reset.enable(false);
    for (ui::Window* c : std::initializer_list<ui::Window*>{&row->use, &row->address, &row->boards, &row->mask,
                                                            &row->gateway, &row->status, &row->reset}) {
      c->show();
    }
    d.rows.push_back(std::move(row));
  }
  // Twelve heads need 10 + 12 * 30 = 370 pixels; short lists keep a height of 100.
  d.scroll.set_total_size(ui::Size{680, std::max(100, 10 + static_cast<int>(d.heads.size()) * kRowStep)});
  d.find_button.create(&d, ui::Rect{10, kHeight - 44, 110, kHeight - 14}, kHeadSelectFind, "FIND");
  d.start.create(&d, ui::Rect{kWidth - 110, kHeight - 44, kWidth - 10, kHeight - 14}, kHeadSelectStart, "START");
  d.start.set_default(true);
  d.find_button.show();
  d.start.show();
  // Comes after the rows are built, because it writes "Finding..." into each of them.
  d.begin_find();
  d.set_timer(kTimerFind, 500);
  d.show();
  d.raise();
  g_dialog = &d;
  ui::run_modal(d, [&d] { return d.answer != 0; });
  g_dialog = nullptr;
  // START has already closed the finder, but closing the window has not, and its thread must end
  // before d goes away.
  d.finder.close();
  d.kill_timer(kTimerFind);
  const bool started = d.answer == 1;
  d.destroy();
  return started;
}

}  // namespace tavix::remote
