#pragma once
// The kinds of kernel object the catalogue can name.

namespace tavix::rtk {

enum class ObjectKind { Mailbox = 1, Semaphore = 2, Thread = 3, Process = 4 };

class Object {
 public:
  virtual ~Object() = default;
  virtual ObjectKind kind() const = 0;
};

}  // namespace tavix::rtk
