#include "platform/rtk/mailbox.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtk/catalogue.h"
#include "platform/rtk/mailbox_folder.h"
#include "platform/rtk/semaphore.h"
#include "testing/temp_dir.h"

namespace tavix::rtk {
namespace {

std::unique_ptr<DataMailbox> local(Clock* clock = nullptr) {
  std::string error;
  auto m = DataMailbox::create_local(error, clock);
  EXPECT_TRUE(m) << error;
  return m;
}

std::string take(DataMailbox& m, int timeout_ms = 2000) {
  char buf[kMaxPiece];
  std::size_t got = 0;
  const MbxStatus s = m.receive(buf, sizeof buf, got, timeout_ms);
  if (s != MbxStatus::Ok) return std::string("<") + mbx_status_text(s) + ">";
  return std::string(buf, got);
}

TEST(DataMailbox, KeepsPiecesWholeAndInOrder) {
  auto m = local();
  const std::string big(kMaxPiece, 'x');
  ASSERT_EQ(m->send("one", 3, 0), MbxStatus::Ok);
  ASSERT_EQ(m->send("", 0, 0), MbxStatus::Ok);
  ASSERT_EQ(m->send(big.data(), big.size(), 0), MbxStatus::Ok);
  EXPECT_EQ(take(*m), "one");
  EXPECT_EQ(take(*m), "");
  EXPECT_EQ(take(*m), big);
}

TEST(DataMailbox, RefusesPiecesOverTheLimitAndCutsOnSmallBuffers) {
  auto m = local();
  const std::string over(kMaxPiece + 1, 'y');
  EXPECT_EQ(m->send(over.data(), over.size(), 0), MbxStatus::TooLarge);
  ASSERT_EQ(m->send("abcdef", 6, 0), MbxStatus::Ok);
  char small[4];
  std::size_t got = 0;
  EXPECT_EQ(m->receive(small, sizeof small, got, 0), MbxStatus::TooLarge);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(small, 4), "abcd");
}

// A header and its data go together: in order, and on a full queue neither
// goes (a lone header would make the receiver take the next header for data).
TEST(DataMailbox, APairGoesWholeOrNotAtAll) {
  VirtualClock clock(1000);
  auto m = local(&clock);
  int queued = -1;
  ASSERT_EQ(m->send_pair("hd", 2, "data", 4, 0, -1, queued), MbxStatus::Ok);
  EXPECT_EQ(queued, 2);
  EXPECT_EQ(take(*m), "hd");
  EXPECT_EQ(take(*m), "data");
  const std::string over(kMaxPiece + 1, 'y');
  EXPECT_EQ(m->send_pair("hd", 2, over.data(), over.size(), 0, -1, queued), MbxStatus::TooLarge);
  EXPECT_EQ(queued, 0);
  // Fill the queue, then a pair is refused whole at once.
  const std::string big(kMaxPiece, 'f');
  int filled = 0;
  while (m->send(big.data(), big.size(), 0) == MbxStatus::Ok) ++filled;
  ASSERT_GT(filled, 0);
  EXPECT_EQ(m->send_pair("hd", 2, "data", 4, 0, -1, queued), MbxStatus::Timeout);
  EXPECT_EQ(queued, 0);
  for (int i = 0; i < filled; ++i) ASSERT_EQ(take(*m, 0), big);
  EXPECT_EQ(take(*m, 0), "<" + std::string(mbx_status_text(MbxStatus::Timeout)) + ">");
}

TEST(DataMailbox, TimeOutsRunOnTheClockGiven) {
  VirtualClock clock(1000);
  auto m = local(&clock);
  char buf[8];
  std::size_t got = 0;
  EXPECT_EQ(m->receive(buf, sizeof buf, got, 250), MbxStatus::Timeout);
  EXPECT_EQ(clock.now(), 1000 + 250 * kTicksPerMs);

  // A full queue makes a sender wait its time-out, then report it.
  MbxStatus s = MbxStatus::Ok;
  int sent = 0;
  while ((s = m->send("z", 1, 40)) == MbxStatus::Ok && sent < 100000) ++sent;
  EXPECT_EQ(s, MbxStatus::Timeout);
  EXPECT_GT(sent, 0);
  EXPECT_EQ(take(*m, 0), "z");  // room again
  EXPECT_EQ(m->send("z", 1, 0), MbxStatus::Ok);
}

TEST(DataMailbox, StopEventEndsWaits) {
  // A wait for ever, and one with a time-out (a blocking receive on the real
  // clock) that would outlast any test.
  for (const int timeout_ms : {-1, 3600 * 1000}) {
    auto m = local();
    std::atomic<bool> ended{false};
    // A stop raised just before the receive blocks is seen at its time-out
    // only: raise it until the receive has ended.
    std::thread stopper([&] {
      while (!ended.load()) {
        request_stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    char buf[8];
    std::size_t got = 0;
    EXPECT_EQ(m->receive(buf, sizeof buf, got, timeout_ms), MbxStatus::Stopped) << timeout_ms;
    ended = true;
    stopper.join();
    reset_stop();
    EXPECT_EQ(m->receive(buf, sizeof buf, got, 0), MbxStatus::Timeout);
    // Without a stop, an empty mailbox's blocking receive ends at its time-out.
    EXPECT_EQ(m->receive(buf, sizeof buf, got, 20), MbxStatus::Timeout);
  }
}

std::string bytes_of(const Piece& p) {
  return std::string(reinterpret_cast<const char*>(p.bytes), p.size < kMaxPiece ? p.size : kMaxPiece);
}

TEST(DataMailbox, SendsAMessageAsPiecesAndTakesThemInBatches) {
  // More pieces than the queue holds and than one batch takes: the reader
  // takes whatever is queued, in order, each piece whole.
  std::string message;
  for (int i = 0; message.size() < 600 * kMaxPiece + 17; ++i) message += static_cast<char>('a' + i % 26);
  auto m = local();
  std::thread sender([&] { EXPECT_EQ(m->send_pieces(message.data(), message.size(), 5000), MbxStatus::Ok); });
  std::string joined;
  Piece pieces[kPiecesAtOnce];
  while (joined.size() < message.size()) {
    std::size_t count = 0;
    ASSERT_EQ(m->receive_pieces(pieces, 2 * kPiecesAtOnce, count, 5000), MbxStatus::Ok);
    ASSERT_GE(count, 1u);
    ASSERT_LE(count, kPiecesAtOnce);
    for (std::size_t i = 0; i < count; ++i) {
      // Every piece full but the last.
      EXPECT_EQ(pieces[i].size, std::min(kMaxPiece, message.size() - joined.size()));
      joined += bytes_of(pieces[i]);
    }
  }
  sender.join();
  EXPECT_EQ(joined, message);
  // Queued pieces come in one batch, no more than asked for; a batch never
  // waits past the first piece.
  ASSERT_EQ(m->send_pieces(message.data(), 5 * kMaxPiece, 0), MbxStatus::Ok);
  std::size_t count = 0;
  ASSERT_EQ(m->receive_pieces(pieces, 3, count, 5000), MbxStatus::Ok);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(m->receive_pieces(pieces, kPiecesAtOnce, count, 5000), MbxStatus::Ok);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(bytes_of(pieces[1]), message.substr(4 * kMaxPiece, kMaxPiece));
  EXPECT_EQ(m->receive_pieces(pieces, 4, count, 0), MbxStatus::Timeout);
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(m->send_pieces("xyz", 3, 0), MbxStatus::Ok);
  EXPECT_EQ(m->receive_pieces(pieces, 4, count, 5000), MbxStatus::Ok);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(bytes_of(pieces[0]), "xyz");
  // Nothing to send sends nothing.
  EXPECT_EQ(m->send_pieces("", 0, 0), MbxStatus::Ok);
  EXPECT_EQ(m->receive_pieces(pieces, 4, count, 0), MbxStatus::Timeout);
}

TEST(DataMailbox, PiecesWaitForRoomOnTheClockGivenAndStayQueuedOnATimeOut) {
  VirtualClock clock(1000);
  auto m = local(&clock);
  const std::string message(4000 * kMaxPiece, 'q');  // more than any queue here holds
  EXPECT_EQ(m->send_pieces(message.data(), message.size(), 40), MbxStatus::Timeout);
  EXPECT_EQ(clock.now(), 1000 + 40 * kTicksPerMs);
  // The pieces that went are whole and waiting.
  Piece pieces[kPiecesAtOnce];
  std::size_t count = 0;
  ASSERT_EQ(m->receive_pieces(pieces, kPiecesAtOnce, count, 0), MbxStatus::Ok);
  ASSERT_GE(count, 1u);
  EXPECT_EQ(bytes_of(pieces[0]), std::string(kMaxPiece, 'q'));
}

TEST(DataMailbox, ABatchShowsTheWholeSizeOfAPieceTooLargeForIt) {
  // Another process holding a catalogued mailbox may send a datagram larger
  // than a piece on it: the batch cuts it and says how large it was. A
  // socket that does not hold the mailbox cannot send to it at all.
  testing::TempDir dir;
  std::string error;
  auto m = DataMailbox::create_at(dir.file("box").string(), error);
  ASSERT_TRUE(m) << error;
  const int held = ::dup(m->receive_fd());  // as the catalogue hands it over
  ASSERT_GE(held, 0);
  const std::string over(kMaxPiece + 72, 'o');
  ASSERT_EQ(::send(held, "ok", 2, 0), 2);
  ASSERT_EQ(::send(held, over.data(), over.size(), 0), static_cast<ssize_t>(over.size()));
  ::close(held);
  const int stranger = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(stranger, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, m->path().c_str(), sizeof addr.sun_path - 1);
  EXPECT_EQ(::sendto(stranger, "no", 2, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr), -1);
  ::close(stranger);
  Piece pieces[4];
  std::size_t count = 0;
  ASSERT_EQ(m->receive_pieces(pieces, 4, count, 5000), MbxStatus::Ok);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(bytes_of(pieces[0]), "ok");
  EXPECT_EQ(pieces[1].size, over.size());
  EXPECT_EQ(bytes_of(pieces[1]), over.substr(0, kMaxPiece));
  EXPECT_EQ(m->receive_pieces(pieces, 4, count, 0), MbxStatus::Timeout);
}

TEST(DataMailbox, ServesTwoThreads) {
  auto m = local();
  std::thread producer([&] {
    for (int i = 0; i < 500; ++i) {
      const std::string s = std::to_string(i);
      ASSERT_EQ(m->send(s.data(), s.size(), 5000), MbxStatus::Ok);
    }
  });
  for (int i = 0; i < 500; ++i) ASSERT_EQ(take(*m, 5000), std::to_string(i));
  producer.join();
}

mode_t mode_of(const std::string& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ProcessDirectory, FolderAndSocketsAreForTheOwnerAlone) {
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "mbx").string();
  std::string error;
  auto dir = ProcessDirectory::open(folder, "Proc", error);
  ASSERT_TRUE(dir) << error;
  auto mbx = dir->create_mailbox("Box", error);
  ASSERT_TRUE(mbx) << error;
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/Proc.dir"), 0600u);
  EXPECT_EQ(mode_of(dir->mailbox_path("Box")), 0600u);
  EXPECT_EQ(mode_of(dir->mailbox_path(kExitMailboxName)), 0600u);

  // A second holder of the same name is refused while the first lives.
  EXPECT_FALSE(ProcessDirectory::open(folder, "Proc", error));
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_TRUE(process_alive(folder, "Proc"));
  mbx.reset();
  dir.reset();
  EXPECT_FALSE(process_alive(folder, "Proc"));
  EXPECT_FALSE(std::filesystem::exists(folder + "/Proc.dir"));
}

TEST(ProcessDirectory, LooseFolderModeIsTightenedAndForeignFolderRefused) {
  testing::TempDir tmp;
  const std::string folder = (tmp.path() / "loose").string();
  ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  std::string error;
  EXPECT_TRUE(prepare_mailbox_folder(folder, error)) << error;
  EXPECT_EQ(mode_of(folder), 0700u);

  const std::string link = (tmp.path() / "link").string();
  ASSERT_EQ(::symlink(folder.c_str(), link.c_str()), 0);
  EXPECT_FALSE(prepare_mailbox_folder(link, error));

  if (::geteuid() == 0) {
    const std::string foreign = (tmp.path() / "foreign").string();
    ASSERT_EQ(::mkdir(foreign.c_str(), 0700), 0);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(prepare_mailbox_folder(foreign, error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
  }
}

// A child process that opens the directory "Peer" with a mailbox "Echo" and
// sends every piece it receives back on "Back" until it gets "quit"; with
// kill_self it instead dies abruptly once set up, leaving its sockets behind.
pid_t start_peer(const std::string& folder, bool kill_self) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    std::string error;
    auto dir = ProcessDirectory::open(folder, "Peer", error);
    auto echo = dir ? dir->create_mailbox("Echo", error) : nullptr;
    auto back = dir ? dir->create_mailbox("Back", error) : nullptr;
    const char ok = (echo && back) ? 1 : 0;
    if (::write(ready[1], &ok, 1) != 1 || !ok) ::_exit(2);
    if (kill_self) ::_exit(3);  // no destructors: sockets stay as after a crash
    char buf[kMaxPiece];
    for (;;) {
      std::size_t got = 0;
      if (echo->receive(buf, sizeof buf, got, 10000) != MbxStatus::Ok) ::_exit(4);
      if (std::string(buf, got) == "quit") break;
      if (back->send(buf, got, 10000) != MbxStatus::Ok) ::_exit(5);
    }
    back.reset();
    echo.reset();
    dir.reset();
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  EXPECT_EQ(::read(ready[0], &ok, 1), 1);
  EXPECT_EQ(ok, 1);
  ::close(ready[0]);
  return pid;
}

int wait_exit(pid_t pid) {
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ProcessDirectory, MailboxesCrossProcessesBothWays) {
  testing::TempDir tmp;
  const std::string folder = tmp.path().string();
  const pid_t pid = start_peer(folder, false);
  std::string error;
  auto echo = lookup_mailbox(folder, "Peer", "Echo", 4000, error);
  ASSERT_TRUE(echo) << error;
  auto back = lookup_mailbox(folder, "Peer", "Back", 4000, error);
  ASSERT_TRUE(back) << error;
  for (int i = 0; i < 50; ++i) {
    const std::string s = "piece " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '.');
    ASSERT_EQ(echo->send(s.data(), s.size(), 2000), MbxStatus::Ok);
    ASSERT_EQ(take(*back), s);
  }
  EXPECT_FALSE(lookup_mailbox(folder, "Peer", "Nothing", 30, error));
  ASSERT_EQ(echo->send("quit", 4, 2000), MbxStatus::Ok);
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST(ProcessDirectory, SocketsOfAKilledProcessDoNotStopTheNext) {
  testing::TempDir tmp;
  const std::string folder = tmp.path().string();
  EXPECT_EQ(wait_exit(start_peer(folder, true)), 3);
  ASSERT_TRUE(std::filesystem::exists(folder + "/Peer.dir"));
  EXPECT_FALSE(process_alive(folder, "Peer"));
  std::string error;
  EXPECT_FALSE(lookup_mailbox(folder, "Peer", "Echo", 20, error));

  const pid_t pid = start_peer(folder, false);
  auto echo = lookup_mailbox(folder, "Peer", "Echo", 4000, error);
  auto back = lookup_mailbox(folder, "Peer", "Back", 4000, error);
  ASSERT_TRUE(echo && back) << error;
  ASSERT_EQ(echo->send("hi", 2, 2000), MbxStatus::Ok);
  EXPECT_EQ(take(*back), "hi");
  ASSERT_EQ(echo->send("quit", 4, 2000), MbxStatus::Ok);
  EXPECT_EQ(wait_exit(pid), 0);
}

TEST(ProcessDirectory, CataloguesLocalObjectsByName) {
  testing::TempDir tmp;
  std::string error;
  auto dir = ProcessDirectory::open(tmp.path().string(), "Cat", error);
  ASSERT_TRUE(dir) << error;
  auto box = std::shared_ptr<DataMailbox>(DataMailbox::create_local(error));
  EXPECT_TRUE(dir->catalog("Local", box));
  EXPECT_FALSE(dir->catalog("Local", box));
  EXPECT_FALSE(dir->catalog("bad/name", box));
  EXPECT_EQ(dir->lookup("Local"), box);
  EXPECT_NE(dir->lookup(kExitMailboxName), nullptr);
  EXPECT_TRUE(dir->uncatalog("Local"));
  EXPECT_FALSE(dir->uncatalog("Local"));
  EXPECT_EQ(dir->lookup("Local"), nullptr);
  // A name that is no mailbox cannot be opened from another process.
  EXPECT_TRUE(dir->catalog("Thing", std::make_shared<Semaphore>(0, 1)));
  EXPECT_FALSE(lookup_mailbox(tmp.path().string(), "Cat", "Thing", 20, error));
  EXPECT_NE(error.find("not a mailbox"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavix::rtk
