// Idle cost of the controller: a real Keldrun process, started and answering
// (one request served), then left alone while it runs no ticks. Reports the
// CPU time it used over the measured span as a share of one core, whole and
// per thread, and the wake-ups per second (voluntary context switches), which
// is what an idle process costs the machine besides its CPU time.
//
//   keldrun_idle_bench [--seconds N]   (default 10 s)
//
// Exit status 1 when the process used 1% of a core or more.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/host_packet.h"
#include "root/keldrun/host_client.h"

namespace {

struct Usage {
  double cpu_s = 0.0;           // user + system
  unsigned long long wakes = 0;  // voluntary context switches
};

// Time the thread spent on a CPU, in seconds: the scheduler's own count in
// nanoseconds (schedstat), which sees every short wake-up; the tick-sampled
// utime and stime of stat only where schedstat is missing.
bool cpu_seconds(const std::filesystem::path& task, double& seconds) {
  {
    std::ifstream in(task / "schedstat");
    unsigned long long ns = 0;
    if (in >> ns) {
      seconds = static_cast<double>(ns) / 1e9;
      return true;
    }
  }
  std::ifstream in(task / "stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  // The command name may hold spaces: fields count from its closing bracket.
  const auto close = line.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  seconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  return true;
}

unsigned long long voluntary_switches(const std::string& status_path) {
  std::ifstream in(status_path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
      return std::strtoull(line.c_str() + std::strlen("voluntary_ctxt_switches:"), nullptr, 10);
    }
  }
  return 0;
}

std::string thread_name(const std::filesystem::path& task) {
  std::ifstream in(task / "comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Usage of every thread of the process, by thread id.
std::map<std::string, std::pair<std::string, Usage>> per_thread(pid_t pid) {
  std::map<std::string, std::pair<std::string, Usage>> out;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator(tasks, ec)) {
    Usage u;
    if (!cpu_seconds(t.path(), u.cpu_s)) continue;
    u.wakes = voluntary_switches((t.path() / "status").string());
    out[t.path().filename().string()] = {thread_name(t.path()), u};
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "Usage: keldrun_idle_bench [--seconds N]\n");
      return 2;
    }
  }
  char tmpl[] = "/tmp/tavix-idle-XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (dir == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string folder = std::string(dir) + "/rtk";
  std::string error;
  auto proc = tavix::root::KeldrunProcess::start(KELDRUN_PATH, folder, error);
  if (!proc || !proc->connect(10000, error)) {
    std::fprintf(stderr, "Keldrun did not start: %s\n", error.c_str());
    return 2;
  }
  std::vector<std::uint8_t> reply;
  if (!proc->request({tavix::CMD_NOP, 0}, nullptr, 0, reply)) {
    std::fprintf(stderr, "Keldrun did not answer\n");
    return 2;
  }

  const auto before = per_thread(proc->pid());
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto after = per_thread(proc->pid());

  double total_cpu = 0.0;
  unsigned long long total_wakes = 0;
  std::printf("Keldrun idle for %.1f s (pid %d, no ticks engaged)\n", wall, static_cast<int>(proc->pid()));
  std::printf("%-18s %10s %12s\n", "thread", "cpu %", "wakes/s");
  for (const auto& [tid, named] : after) {
    const auto it = before.find(tid);
    const Usage start = it != before.end() ? it->second.second : Usage{};
    const double cpu = named.second.cpu_s - start.cpu_s;
    const unsigned long long wakes = named.second.wakes - start.wakes;
    total_cpu += cpu;
    total_wakes += wakes;
    std::printf("%-18s %10.3f %12.1f\n", named.first.c_str(), 100.0 * cpu / wall,
                static_cast<double>(wakes) / wall);
  }
  const double share = 100.0 * total_cpu / wall;
  std::printf("%-18s %10.3f %12.1f\n", "whole process", share, static_cast<double>(total_wakes) / wall);
  std::printf("idle_cpu_percent=%.3f\n", share);
  std::printf("  %-40s %9.3f %%   goal < 1.00 %%   %s\n", "idle CPU, share of one core", share, share < 1.0 ? "met" : "NOT MET");

  (void)proc->request_exit();
  (void)proc->wait_exit(10000);
  proc.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return share < 1.0 ? 0 : 1;
}
