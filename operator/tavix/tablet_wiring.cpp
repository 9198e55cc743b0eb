/*
 * Serves one tablet at a time over TCP, driven by socket notifications. ipad_open_listener opens
 * the port, on_accept asks the user and sets up the connection, and on_readable turns the received
 * bytes into updates for remote::tablet_handle. What goes the other way enters through the send
 * slot, is queued in out and leaves through flush, at once or when the socket can take more. The
 * shared state is one TabletLink, made by install_tablet, without which ipad_open_listener does
 * nothing, and freed by uninstall_tablet.
 */
#include "operator/tavix/tablet_wiring.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/blank.h"
#include "common/log.h"
#include "operator/link/ctl_wrappers.h"
#include "operator/remote/multicam.h"
#include "operator/remote/tablet_link.h"
#include "operator/shell/axis_tables.h"
#include "operator/shell/messages.h"
#include "operator/storage/config_keys.h"
#include "platform/net/tcp.h"
#include "platform/ui/fd_watch.h"
#include "platform/ui/one_shot.h"

namespace tavix::app {

namespace {

// The watches and the reaper keep a reference to this object, so it must not move while they live;
// link_ptr holds it on the heap for that. Members are destroyed in reverse order, so a watch goes
// before the socket declared above it: keep that order.
struct TabletLink {
  bool opened = false;
  net::TcpListener listener;
  std::unique_ptr<ui::FdWatch> accept_watch;
  // Whether this is open is the test, throughout, for a tablet being connected.
  net::TcpStream conn;
  std::unique_ptr<ui::FdWatch> read_watch;
  std::unique_ptr<ui::FdWatch> write_watch;
  remote::TabletFramer framer;
  std::deque<std::uint8_t> out;  // frames waiting to go, in order
  // Watches ended inside their own notification go at the next turn.
  std::vector<std::unique_ptr<ui::FdWatch>> ended;
  ui::OneShot reaper;
};

std::unique_ptr<TabletLink>& link_ptr() {
  static std::unique_ptr<TabletLink> l;
  return l;
}

// The port: 5000, or TAVIX_TABLET_PORT (tests run their tablet on a free one).
int tablet_port() {
  if (const char* env = std::getenv("TAVIX_TABLET_PORT"); env != nullptr && *env != '\0') {
    // atoi gives 0 for text that is no number, so "abc" falls back to the default port, as does
    // 70000, which is out of range.
    const int p = std::atoi(env);
    if (p > 0 && p < 65536) return p;
  }
  return remote::kTabletPort;
}

// May be called from inside a watch's own callback and when nothing is connected; the check on
// conn makes a second call do nothing.
void close_connection(TabletLink& l) {
  if (!l.conn.is_open()) return;
  remote::tablet_closed();
  if (l.read_watch) l.read_watch->set_enabled(false);
  if (l.write_watch) l.write_watch->set_enabled(false);
  // Destroying the watch here could destroy the callback that is still running, so both are
  // switched off, set aside and cleared by the reaper.
  l.ended.push_back(std::move(l.read_watch));
  l.ended.push_back(std::move(l.write_watch));
  l.reaper.start(0, [&l] { l.ended.clear(); });
  l.conn.close();
  // A half-received frame or unsent bytes of this connection must not run into the next one.
  l.framer = remote::TabletFramer{};
  l.out.clear();
}

// Sends until the queue is empty or the socket is full. A short send is normal: of 100 queued
// bytes with 60 taken, the 60 are erased and the loop tries the other 40.
void flush(TabletLink& l) {
  while (!l.out.empty() && l.conn.is_open()) {
    std::vector<std::uint8_t> chunk(l.out.begin(), l.out.end());
    // Without MSG_NOSIGNAL, sending to a tablet that has gone would raise SIGPIPE, which by
    // default ends the program.
    const ssize_t n = ::send(l.conn.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The rest stays queued; the write watch calls flush again once there is room.
        if (l.write_watch) l.write_watch->set_enabled(true);
        return;
      }
      // Saved first, since closing may overwrite errno before the message is built.
      const int err = errno;
      close_connection(l);
      shell::message_box("Tavix", "Server Socket failed to send: " + std::to_string(err), shell::BoxIcon::Error);
      return;
    }
    l.out.erase(l.out.begin(), l.out.begin() + n);
  }
  // An idle socket is nearly always writable, so a watch left on with an empty queue would fire
  // without pause.
  if (l.write_watch) l.write_watch->set_enabled(false);
}

// Reads until the socket has no more to give. A count of 0 means the tablet closed its end.
void on_readable(TabletLink& l) {
  std::uint8_t buf[remote::kTabletFrameBytes];
  for (;;) {
    const ssize_t n = ::recv(l.conn.fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) {
      close_connection(l);
      return;
    }
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
      log_error("Tablet link: %s\n", net::sys_error_text("recv", errno).c_str());
      close_connection(l);
      return;
    }
    // Updates are gathered first and handled after feed returns: a handler that sends may close
    // the connection through flush, and that replaces the framer feed is working in. A message
    // that does not parse is skipped and the connection stays.
    std::vector<std::vector<remote::TabletElement>> updates;
    const bool ok = l.framer.feed(buf, static_cast<std::size_t>(n), [&](const std::uint8_t* m, std::size_t size) {
      if (auto elements = remote::tablet_parse_update(m, size)) updates.push_back(std::move(*elements));
    });
    for (const auto& u : updates) {
      // Once a handler has ended the connection, the updates left over are dropped.
      if (!l.conn.is_open()) return;
      remote::tablet_handle(u);
    }
    // Checked after the loop, so complete updates that came ahead of the overlong frame are still
    // handled.
    if (!ok) {
      log_error("Tablet frame longer than %d bytes: the tablet link is closed\n",
                static_cast<int>(remote::kTabletMessageBytes));
      close_connection(l);
      return;
    }
  }
}

// A vanished tablet shows as a closed connection within a few seconds.
void keep_alive(int fd) {
  // The first probe goes after 2 quiet seconds, then 3 go unanswered at 1 second each: about 5
  // seconds until the connection counts as lost.
  int on = 1, idle = 2, interval = 1, count = 3;
  (void)::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  (void)::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

void on_accept(TabletLink& l) {
  std::string error;
  net::TcpStream s = l.listener.accept(0, error);
  if (!s.is_open()) return;
  // A new connection always ends the one there was.
  close_connection(l);
  // Asked after the old connection was closed, so a No leaves no tablet connected at all.
  if (!shell::ask_yes_no("Tavix", "Do you want to accept the incoming iPad connection")) return;
  keep_alive(s.fd());
  l.conn = std::move(s);
  l.read_watch = std::make_unique<ui::FdWatch>(l.conn.fd(), ui::FdWatch::Kind::Read, [&l] { on_readable(l); });
  l.write_watch = std::make_unique<ui::FdWatch>(l.conn.fd(), ui::FdWatch::Kind::Write, [&l] { flush(l); });
  // Off until flush finds the socket full.
  l.write_watch->set_enabled(false);
  // Comes last, so that a frame sent in answer to it finds the connection and both watches ready.
  remote::tablet_connected();
}

}  // namespace

void install_tablet() {
  remote::reset_tablet_state();
  link_ptr() = std::make_unique<TabletLink>();
  remote::TabletServices& t = remote::tablet_services();
  t.send = [](const std::vector<std::uint8_t>& frame) {
    TabletLink& l = *link_ptr();
    // With no tablet connected the frame is dropped, not kept for the next one.
    if (!l.conn.is_open()) return;
    l.out.insert(l.out.end(), frame.begin(), frame.end());
    flush(l);
  };
  t.move_axis_mode = [](int mode, int axis, float v) { return static_cast<int>(link::ctl_move_axis_mode(mode, axis, v)); };
  // Gives no limits for an axis outside the table, or when either of the two is blank; one limit
  // alone is not passed on.
  t.axis_limits = [](int axis) -> std::optional<std::pair<float, float>> {
    const auto& records = shell::axis_tables().records;
    if (axis < 0 || static_cast<std::size_t>(axis) >= records.size()) return std::nullopt;
    const Axisdata& a = records[static_cast<std::size_t>(axis)];
    if (is_blank_value(a.min_limit) || is_blank_value(a.max_limit)) return std::nullopt;
    return std::make_pair(a.min_limit, a.max_limit);
  };
}

void ipad_open_listener() {
  TabletLink* lp = link_ptr().get();
  if (lp == nullptr || lp->opened || !storage::main_settings().IpadInterface) return;
  TabletLink& l = *lp;
  // Set before the attempt, so a failed open is not tried again by a later call, in line with the
  // message's advice to restart.
  l.opened = true;
  // Every interface: the tablet is on the local network; each connection is
  // asked Yes or No before anything it sends is taken.
  std::string error;
  l.listener = net::TcpListener::open("", tablet_port(), error);
  if (!l.listener.is_open()) {
    shell::message_box("Tavix", "Failed to create listen socket: " + error + "! Close and restart app.",
                       shell::BoxIcon::Error);
  } else {
    l.accept_watch = std::make_unique<ui::FdWatch>(l.listener.fd(), ui::FdWatch::Kind::Read, [&l] { on_accept(l); });
  }
  log_level(1, "Successfully opened the ipad listening socket\n");
}

void uninstall_tablet() {
  // Closed while the services are still in place, since close_connection reports to
  // remote::tablet_closed; only then do the link with its listener, the services and the tablet
  // state go.
  if (TabletLink* l = link_ptr().get(); l != nullptr) close_connection(*l);
  link_ptr().reset();
  remote::tablet_services() = remote::TabletServices{};
  remote::reset_tablet_state();
}

}  // namespace tavix::app
