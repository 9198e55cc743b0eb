#pragma once
// Two pseudo-terminals joined by a `socat` process, the stand-in for a serial
// cable in tests: the code under test opens one end as its port, the test
// opens the other as the device. Bytes written at either end arrive at the
// other. Ending the pair (or the process) makes both ends hang up, as an
// unplugged adapter does.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavix::testing {

class PtyPair {
 public:
  // Starts socat with both links in `folder`; ok() tells whether it came up.
  explicit PtyPair(const std::string& folder);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  // The two ends, as paths a port opens.
  const std::string& port_path() const { return port_path_; }
  const std::string& device_path() const { return device_path_; }
  // Ends socat: both ends hang up.
  void stop();

 private:
  int pid_ = -1;
  bool ok_ = false;
  std::string error_;
  std::string port_path_;
  std::string device_path_;
};

// The device end opened raw for the test: writes, reads that wait on the
// data with a time-out.
class PtyDevice {
 public:
  explicit PtyDevice(const std::string& path);
  ~PtyDevice();
  PtyDevice(const PtyDevice&) = delete;
  PtyDevice& operator=(const PtyDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  bool write(const std::string& bytes);
  // Reads until `n` bytes came or `timeout_ms` passed; returns what came.
  std::string read(std::size_t n, int timeout_ms);
  void close();

 private:
  int fd_ = -1;
};

// A scripted device on the device end: a thread records every byte that
// arrives, with its time, and answers the bytes `replies` names.
class PtyResponder {
 public:
  PtyResponder(const std::string& path, std::map<unsigned char, std::string> replies);
  ~PtyResponder();
  PtyResponder(const PtyResponder&) = delete;
  PtyResponder& operator=(const PtyResponder&) = delete;

  bool ok() const { return device_.ok(); }
  // The bytes received so far, and when each came.
  std::string seen();
  std::vector<std::chrono::steady_clock::time_point> times();
  // Waits until `n` bytes came or `limit` passed; true when they came.
  bool wait_for(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  void run();
  PtyDevice device_;
  std::map<unsigned char, std::string> replies_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string seen_;
  std::vector<std::chrono::steady_clock::time_point> times_;
  std::thread thread_;
};

}  // namespace tavix::testing
