#pragma once
// The service operations on the network-direct nodes that the Network Setup
// window starts: ping the configured nodes, find every node, test the
// link's reliability, revive a node whose address is lost, reload a node's
// driver program. One operation runs at a time, on its own worker thread, so
// that the window keeps answering.
//
// The worker touches the network-direct record only under its lock
// (services.lock), never across a wait, so the window's refresh and the
// worker never race. Every wait is bounded (a find 10 s, a test 60 s) and
// ends early when the worker is told to stop; Exit and shutdown join it.
// Boxes, questions and the progress window go through the services, which
// hand them to the window thread and wait for the answer.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/nwd_record.h"

namespace tavix::remote {

enum class NodeTestOp : int {
  Ping = 1,
  TestBoards = 2,   // reliability test, per-board report
  Revive = 3,
  Reload = 4,
  FindAll = 5,
  TestQuality = 6,  // reliability test, quality report
};

enum class NodeBoxIcon { Information, Plain, Error };

inline constexpr int kFindDoneProgress = 50;
inline constexpr int kFindLimitMs = 10000;
inline constexpr int kTestLimitMs = 60000;
inline constexpr int kTestPackets = 1000;
inline constexpr std::size_t kReviveBlock = 1024;

struct NodeTestServices {
  // The record and its lock. `config` is called with the lock held:
  // 1 sends the record, 2 sends it and takes the controller's copy back.
  std::mutex* lock = nullptr;
  nwd::Record* record = nullptr;
  std::function<int(int flags, nwd::Record& r)> config;
  std::function<void(int ms)> sleep_ms;
  std::function<void(const std::string& text, NodeBoxIcon icon)> box;
  std::function<bool(const std::string& question)> ask_ok_cancel;
  std::function<bool()> ask_revive_password;
  std::function<void(const std::string& title, int steps)> progress_start;
  std::function<void(int step)> progress_step;
  std::function<void()> progress_end;
  // The find-all ping and the revive program go to the whole node network.
  std::function<void(const std::uint8_t* bytes, std::size_t n)> broadcast;
  std::function<std::optional<std::vector<std::uint8_t>>(const std::string& relative_path)> read_btl;
  // A node's driver program loaded afresh (0 the rig I/O node): 0, 2 or 5.
  // Called without the lock.
  std::function<int(int node)> reload_node;
  // The firmware check of find slot 0..7 (may warn); on a copy of the
  // record, without the lock.
  std::function<int(const nwd::Record& r, int slot)> check_firmware;
  std::function<bool()> write_ini;                // with the lock held
  std::function<void(int node)> readdress_node;   // with the lock held
  // The window shows what a find confirmed, and node 1's revived address.
  std::function<void()> nodes_confirmed;
  std::function<void()> node1_address_changed;
  bool heartbeat = false;                 // the HeartBeat key
  bool node1_first_generation = false;    // node 1 started with a first-generation program
  nwd::Address revive_address{192, 168, 1, 236};
};

// Texts of the find results.
std::string nwd_program_text(int code);
std::string nwd_board_text(int word, int revision);

// One operation, run on the calling thread to its end (or until `stop`).
// `target`: -1 or 0 all, 1..8 one node, 0 the rig I/O node for a reload.
void node_test_run(NodeTestOp op, int target, const NodeTestServices& svc, const std::atomic<bool>& stop);

// The reload's steps, also run by the Software page on the window thread.
void node_reload_steps(int target, const NodeTestServices& svc, const std::atomic<bool>& stop);

// The worker thread and its running flag.
class NodeTestWorker {
 public:
  NodeTestWorker() = default;
  ~NodeTestWorker() { join(); }
  NodeTestWorker(const NodeTestWorker&) = delete;
  NodeTestWorker& operator=(const NodeTestWorker&) = delete;

  // Starts `op` on the worker; refused (false, the refusal logged) while one
  // runs. `svc` is copied: the worker owns what it runs with.
  bool launch(NodeTestOp op, int target, const NodeTestServices& svc);
  bool running() const { return running_.load(); }
  const std::atomic<bool>& running_flag() const { return running_; }
  // Marks the worker busy, without a thread, while the window thread works
  // on the record itself (the start-up's find): launches are refused until
  // release(). False when an operation runs.
  bool hold() {
    bool idle = false;
    return running_.compare_exchange_strong(idle, true);
  }
  void release() { running_ = false; }
  // Tells a running operation to stop and waits for its end; `pump` (may be
  // empty) runs while waiting, so a box handed to the waiting thread shows.
  void join(const std::function<void()>& pump = {});

 private:
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> stop_{false};
};

// The refusal each launcher logs.
const char* node_test_refusal(NodeTestOp op);

}  // namespace tavix::remote
