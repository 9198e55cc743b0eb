#pragma once
// Watching a descriptor from the window thread's event loop: the callback
// runs on the window thread when the descriptor can be read (or written),
// as the program's own sockets are served without threads of their own.

#include <functional>
#include <memory>

namespace tavix::ui {

class FdWatch {
 public:
  enum class Kind { Read, Write };
  // Watches `fd` (not owned) for `kind`; `ready` runs on the window thread.
  FdWatch(int fd, Kind kind, std::function<void()> ready);
  ~FdWatch();
  FdWatch(const FdWatch&) = delete;
  FdWatch& operator=(const FdWatch&) = delete;
  void set_enabled(bool on);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::ui
