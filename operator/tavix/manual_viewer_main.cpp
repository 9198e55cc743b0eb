// tavix-manual: the manual viewer the operator program starts. It shows the
// manual (an HTML file, the first argument) and listens on the socket given
// as the second argument for topics (see manual_viewer.h), showing each
// topic's anchor when its end message comes. Each topic shown is written on
// the standard output ("Showing topic <name>").

#include <QApplication>
#include <QSocketNotifier>
#include <QString>
#include <QTextBrowser>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "operator/tavix/manual_viewer.h"
#include "platform/net/local_socket.h"

namespace {

struct Sender {
  tavix::net::TcpStream stream;
  std::unique_ptr<QSocketNotifier> notifier;
  std::string bytes;
  std::string topic;
  bool done = false;
};

std::int32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Reads what a sender has sent; true when a topic ended.
bool take_messages(Sender& s, std::string& shown) {
  char buf[512];
  std::size_t got = 0;
  const tavix::net::IoStatus st = s.stream.receive_some(buf, sizeof buf, got, 0);
  if (st == tavix::net::IoStatus::Closed || st == tavix::net::IoStatus::Error) s.done = true;
  s.bytes.append(buf, got);
  bool ended = false;
  while (s.bytes.size() >= 12) {
    const std::int32_t message = le32(s.bytes, 0), first = le32(s.bytes, 4), second = le32(s.bytes, 8);
    s.bytes.erase(0, 12);
    if (message != 0x8000) continue;
    if (first == 1) s.topic.clear();
    if (first == 2) {
      for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((static_cast<std::uint32_t>(second) >> (8 * i)) & 0xFF);
        if (c == '\0') break;
        s.topic.push_back(c);
      }
    }
    if (first == 3) {
      shown = s.topic;
      ended = true;
    }
  }
  return ended;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: tavix-manual <manual.htm> <socket>\n");
    return 2;
  }
  std::string error;
  tavix::net::LocalListener listener = tavix::net::LocalListener::open(argv[2], error);
  if (!listener.is_open()) {
    std::fprintf(stderr, "tavix-manual: %s\n", error.c_str());
    return 1;
  }
  QTextBrowser view;
  view.setWindowTitle(QString::fromUtf8(tavix::app::kManualViewerTitle));
  view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
  view.resize(900, 700);
  view.show();

  std::list<Sender> senders;
  QSocketNotifier incoming(listener.fd(), QSocketNotifier::Read);
  QObject::connect(&incoming, &QSocketNotifier::activated, [&] {
    std::string e;
    tavix::net::TcpStream s = listener.accept(0, e);
    if (!s.is_open()) return;
    Sender& sender = senders.emplace_back();
    sender.stream = std::move(s);
    sender.notifier = std::make_unique<QSocketNotifier>(sender.stream.fd(), QSocketNotifier::Read);
    Sender* p = &sender;
    QObject::connect(sender.notifier.get(), &QSocketNotifier::activated, [&, p] {
      std::string topic;
      if (take_messages(*p, topic)) {
        view.scrollToAnchor(QString::fromStdString(topic));
        view.raise();
        view.activateWindow();
        std::printf("Showing topic %s\n", topic.c_str());
        std::fflush(stdout);
      }
      if (p->done) {
        p->notifier->setEnabled(false);
        senders.remove_if([p](const Sender& x) { return &x == p; });
      }
    });
  });
  return QApplication::exec();
}
