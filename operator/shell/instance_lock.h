#pragma once
// Keeps a second copy of the operator program from starting by accident: a
// lock file named after the program's instance name, held with an exclusive
// advisory lock until the lock object goes (or the process ends).

#include <filesystem>
#include <string>

namespace tavix::shell {

inline constexpr const char* kInstanceName = "TAVIX5-B54840CA-C6D8-4649-8821-E38A74B36D95";
// Copies started without hardware use their own name, so they never conflict
// with a copy that drives the rig.
inline constexpr const char* kInstanceNameNoHardware = "TAVIX5NH-B54840CA-C6D8-4649-8821-E38A74B36D95";

// The folder for lock files: the user's runtime folder when set, else the
// system's temporary folder.
std::filesystem::path default_lock_folder();

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;

  // Tries to take the lock "<folder>/<name>.lock" without waiting. False when
  // another process holds it (or the file cannot be opened).
  bool try_acquire(const std::filesystem::path& folder, const std::string& name);
  bool held() const { return fd_ >= 0; }
  void release();

 private:
  int fd_ = -1;
};

}  // namespace tavix::shell
