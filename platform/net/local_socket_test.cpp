// Unix-domain sockets at a path: a connection carries bytes both ways; a
// socket file left by a listener that has gone is replaced, one in use and
// a file that is not a socket are not; a path too long is refused.

#include "platform/net/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "testing/temp_dir.h"

namespace tavix::net {
namespace {

TEST(LocalSocket, ConnectsToTheListenerAndReplacesOnlyAStaleSocketFile) {
  tavix::testing::TempDir dir;
  const std::string path = (dir.path() / "viewer.sock").string();
  std::string error;
  EXPECT_FALSE(local_connect(path, error).is_open());
  EXPECT_NE(error.find("connect"), std::string::npos) << error;

  LocalListener l = LocalListener::open(path, error);
  ASSERT_TRUE(l.is_open()) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  TcpStream c = local_connect(path, error);
  ASSERT_TRUE(c.is_open()) << error;
  TcpStream s = l.accept(5000, error);
  ASSERT_TRUE(s.is_open()) << error;
  ASSERT_EQ(c.send_all("abc", 3, 1000), IoStatus::Ok);
  char buf[3] = {};
  std::size_t got = 0;
  ASSERT_EQ(s.receive_exact(buf, 3, got, 5000), IoStatus::Ok);
  EXPECT_EQ(std::string(buf, 3), "abc");
  // In use: a second listener is refused and the first keeps its file.
  EXPECT_FALSE(LocalListener::open(path, error).is_open());
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  EXPECT_TRUE(local_connect(path, error).is_open());
  l.close();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);

  // A socket file whose listener went without removing it.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    ::close(fd);
  }
  EXPECT_TRUE(LocalListener::open(path, error).is_open()) << error;

  const std::string plain = (dir.path() / "plain").string();
  std::ofstream(plain) << "x";
  EXPECT_FALSE(LocalListener::open(plain, error).is_open());
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  EXPECT_FALSE(LocalListener::open(dir.path().string() + "/" + std::string(120, 'x'), error).is_open());
  EXPECT_NE(error.find("too long"), std::string::npos) << error;
}

}  // namespace
}  // namespace tavix::net
