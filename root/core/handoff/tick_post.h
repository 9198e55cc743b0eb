#pragma once
// How the command handlers hand work to the tick thread: a tick message and
// its arguments, posted in order, and for the messages that answer, one
// 32-bit answer. The controller process posts through the single-slot
// hand-off to its tick loop; a core that has no tick side posts nothing and
// says so (connected() false), so a handler never waits on a thread that is
// not there. Arguments are numbers only, never addresses.
//
// RootMain only (the built-in core: the operator program's window thread).

#include <cstdint>
#include <initializer_list>

namespace tavix::root {

class TickHandoff;

class TickPost {
 public:
  virtual ~TickPost() = default;
  // True when a tick side takes the messages posted.
  virtual bool connected() const = 0;
  // Posts the message, then each argument; returns once all are taken.
  virtual void post(std::uint8_t msg, std::initializer_list<std::int32_t> args) = 0;
  // Posts as above and waits for the tick side's answer (-1 when none came).
  virtual std::int32_t ask(std::uint8_t msg, std::initializer_list<std::int32_t> args) = 0;
  // Posts the message, then one piece of `size` bytes (a text, not where it lies).
  virtual void post_data(std::uint8_t msg, const void* data, std::int16_t size) = 0;
};

// Through the hand-off to the controller's tick loop (the tick thread always
// serves the hand-off).
class HandoffTickPost final : public TickPost {
 public:
  explicit HandoffTickPost(TickHandoff& handoff) : handoff_(handoff) {}
  bool connected() const override { return true; }
  void post(std::uint8_t msg, std::initializer_list<std::int32_t> args) override;
  std::int32_t ask(std::uint8_t msg, std::initializer_list<std::int32_t> args) override;
  void post_data(std::uint8_t msg, const void* data, std::int16_t size) override;

 private:
  TickHandoff& handoff_;
};

// No tick side: nothing is posted, no answer comes.
class NoTickPost final : public TickPost {
 public:
  bool connected() const override { return false; }
  void post(std::uint8_t, std::initializer_list<std::int32_t>) override {}
  std::int32_t ask(std::uint8_t, std::initializer_list<std::int32_t>) override { return -1; }
  void post_data(std::uint8_t, const void*, std::int16_t) override {}
};

}  // namespace tavix::root
