// Record downloads against a real Keldrun process over its mailboxes: the
// program is the one built beside this test (build/root/keldrun/Keldrun).

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/axisdata.h"
#include "common/blank.h"
#include "common/host_packet.h"
#include "platform/rtk/catalogue.h"
#include "root/core/process/host_link.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace tavix::root {
namespace {

std::filesystem::path keldrun_program() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return self.parent_path().parent_path() / "keldrun" / "Keldrun";
}

class KeldrunDownloads : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto program = keldrun_program();
    if (!std::filesystem::exists(program)) GTEST_SKIP() << "Keldrun is not built beside this test";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string path = program.string();
    const std::string dir_arg = "--mailbox-dir=" + dir_.path().string();
    char* argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(dir_arg.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    std::string error;
    const std::string folder = dir_.path().string();
    rootwrite_ = rtk::lookup_mailbox(folder, "Keldrun", "Rootwrite", 4000, error);
    ASSERT_TRUE(rootwrite_) << error;
    rootread_ = rtk::lookup_mailbox(folder, "Keldrun", "Rootread", 4000, error);
    ASSERT_TRUE(rootread_) << error;
    exit_ = rtk::lookup_mailbox(folder, "Keldrun", rtk::kExitMailboxName, 4000, error);
    ASSERT_TRUE(exit_) << error;
  }

  void TearDown() override {
    if (pid_ <= 0) return;
    const std::int32_t request = rtk::kExitRequest;
    if (exit_) (void)exit_->send(&request, sizeof request, 2000);
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid_, SIGKILL);
    (void)::waitpid(pid_, nullptr, 0);
  }

  // Sends one request; the reply's status (-1 when none came) and its value.
  int request(std::uint8_t command, std::uint8_t param, const void* data, std::size_t n,
              std::vector<std::uint8_t>* value = nullptr) {
    std::vector<std::uint8_t> frame(kHostMaxFrame);
    const std::size_t bytes = build_host_packet(HostPacket{command, param}, data, n, frame.data(), frame.size());
    if (bytes == 0 || HostWritePacket(*rootwrite_, frame.data(), static_cast<int>(bytes), 5000) != 0) return -1;
    std::vector<std::uint8_t> reply(kHostMaxFrame);
    const HostReadResult r = hostreadpacket(*rootread_, reply.data(), 5000);
    if (r.outcome != HostRead::Packet) return -1;
    const auto parsed = parse_host_reply(reply.data(), static_cast<std::size_t>(r.bytes));
    if (!parsed) return -1;
    if (value) value->assign(parsed->value, parsed->value + parsed->value_size);
    return parsed->status;
  }

  testing::TempDir dir_;
  pid_t pid_ = -1;
  std::unique_ptr<rtk::DataMailbox> rootwrite_, rootread_, exit_;
};

TEST_F(KeldrunDownloads, AxisRecordDownloadedIsReadBackWithTheControllersFields) {
  const std::int32_t axes = 4;
  ASSERT_EQ(request(CMD_START_SYSTEM, 0x60 | 1, &axes, sizeof axes), 0);

  Axisdata a{};
  a.type = 1;
  a.display_scale = 0.001f;
  a.max_velocity = 50.0f;
  a.pipe = 2;  // dummy: no board set-up is posted
  a.lookup_controller.fill(blank_float());
  a.lookup_axis.fill(blank_float());
  const auto bytes = record_bytes(a);
  ASSERT_EQ(request(CMD_SET_AXIS_DATA, 0xE0 | 2, bytes.data(), bytes.size()), 0);

  std::vector<std::uint8_t> back;
  ASSERT_EQ(request(CMD_GET_AXIS_DATA, 2, nullptr, 0, &back), 0);
  ASSERT_EQ(back.size(), Axisdata::kSize);
  Axisdata held{};
  ASSERT_TRUE(decode_record(ByteSpan(back), held));
  EXPECT_FLOAT_EQ(held.tick_step_limit, 1200.0f);
  a.tick_step_limit = held.tick_step_limit;
  EXPECT_EQ(record_bytes(held), record_bytes(a));

  // An axis the system does not have is refused, and so is a short block's
  // neighbour index past the table.
  EXPECT_EQ(request(CMD_GET_AXIS_DATA, 4, nullptr, 0), 2);
  EXPECT_EQ(request(CMD_SET_AXIS_DATA, 0xE0 | 9, bytes.data(), 40), 2);
}

}  // namespace
}  // namespace tavix::root
