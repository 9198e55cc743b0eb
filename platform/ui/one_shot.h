#pragma once
// A call made once after a time on the window thread, unless cancelled or
// started again first. Window thread only.

#include <functional>
#include <memory>

namespace tavix::ui {

class OneShot {
 public:
  OneShot();
  ~OneShot();
  OneShot(const OneShot&) = delete;
  OneShot& operator=(const OneShot&) = delete;

  // Calls `fn` once `ms` from now; a call still waiting is dropped.
  void start(int ms, std::function<void()> fn);
  void cancel();
  bool pending() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavix::ui
