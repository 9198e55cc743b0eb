#include "platform/rtk/thread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/rtk/console.h"

namespace tavix::rtk {

namespace {

std::atomic<int> g_max_priority{0};
std::atomic<bool> g_warned{false};

void* run_body(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

std::string pthread_error(const char* call, int rc) { return std::string(call) + ": " + std::strerror(rc); }

}  // namespace

int fifo_priority(int kernel_priority) {
  const int p = std::clamp(kernel_priority, 0, kLowestPriority);
  return 99 - (p * 98) / kLowestPriority;
}

void set_max_priority(int kernel_priority) { g_max_priority.store(std::clamp(kernel_priority, 0, kLowestPriority)); }

int max_priority() { return g_max_priority.load(); }

std::unique_ptr<RtThread> RtThread::create(const std::string& name, int priority, std::size_t stack_bytes,
                                           std::function<void()> body, std::string& error) {
  std::unique_ptr<RtThread> t(new RtThread());
  t->name_ = name;
  t->priority_ = std::max(std::clamp(priority, 0, kLowestPriority), max_priority());
  // The thread names itself before its body runs (the system limits the name
  // to 15 characters; the catalogue keeps the full one).
  t->body_ = std::make_unique<std::function<void()>>([short_name = name.substr(0, 15), b = std::move(body)] {
    (void)::pthread_setname_np(::pthread_self(), short_name.c_str());  // cut to fit, so ERANGE cannot happen
    b();
  });

  // pthread calls return their error number (0 on success), never -1/errno.
  pthread_attr_t attr;
  int rc = ::pthread_attr_init(&attr);
  if (rc != 0) {
    error = pthread_error("pthread_attr_init", rc);
    return nullptr;
  }
  rc = ::pthread_attr_setstacksize(&attr, std::max(stack_bytes, kMinThreadStack));
  if (rc == 0) rc = ::pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  if (rc == 0) rc = ::pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
  sched_param sp{};
  sp.sched_priority = fifo_priority(t->priority_);
  if (rc == 0) rc = ::pthread_attr_setschedparam(&attr, &sp);
  if (rc != 0) {
    ::pthread_attr_destroy(&attr);
    error = pthread_error("pthread_attr_set*", rc);
    return nullptr;
  }
  rc = ::pthread_create(&t->handle_, &attr, run_body, t->body_.get());
  t->realtime_ = rc == 0;
  if (rc == EPERM) {
    // Not allowed real-time scheduling: run under normal scheduling instead.
    if (!g_warned.exchange(true)) {
      console_write("W: Real-time scheduling not permitted; controller threads run at normal priority\n");
    }
    int rc2 = ::pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
    if (rc2 == 0) rc2 = ::pthread_create(&t->handle_, &attr, run_body, t->body_.get());
    rc = rc2;
  }
  ::pthread_attr_destroy(&attr);
  if (rc != 0) {
    error = pthread_error("pthread_create", rc);
    return nullptr;
  }
  t->joinable_ = true;
  return t;
}

bool lock_process_memory(std::string& why) {
  rlimit lim{};
  const bool unlimited = ::getrlimit(RLIMIT_MEMLOCK, &lim) == 0 && lim.rlim_cur == RLIM_INFINITY;
  // Under a lock limit, locking future pages would make allocations past it
  // fail: lock only where the limit does not bind (unlimited, or the
  // superuser, whom it does not bind).
  if (!unlimited && ::geteuid() != 0) {
    why = "the memory lock limit is too low for the whole process";
    return false;
  }
  if (::mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
    why = std::string("mlockall: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool run_on_cpu(int cpu, std::string& why) {
  if (cpu < 0) return true;
  if (cpu >= CPU_SETSIZE) {
    why = "no processor " + std::to_string(cpu);
    return false;
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  const int rc = ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
  if (rc != 0) {
    why = "processor " + std::to_string(cpu) + ": " + std::strerror(rc);
    return false;
  }
  return true;
}

namespace {

// The calling thread's scheduling as last seen (asked of the system once).
thread_local int t_policy = -1;
thread_local int t_priority = 0;

}  // namespace

BatchSchedulingScope::BatchSchedulingScope() {
  if (t_policy < 0) {
    sched_param p{};
    int policy = SCHED_OTHER;
    if (::pthread_getschedparam(::pthread_self(), &policy, &p) != 0) return;
    t_policy = policy;
    t_priority = p.sched_priority;
  }
  if (t_policy != SCHED_FIFO && t_policy != SCHED_RR) return;
  const sched_param batch{};
  if (::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch) != 0) return;
  policy_ = t_policy;
  priority_ = t_priority;
}

BatchSchedulingScope::~BatchSchedulingScope() {
  if (policy_ < 0) return;
  sched_param p{};
  p.sched_priority = priority_;
  if (::pthread_setschedparam(::pthread_self(), policy_, &p) != 0) {
    // The system no longer lets the thread be real-time: it stays as it is,
    // and the next scope asks again.
    t_policy = -1;
    console_write("W: A real-time thread could not get its priority back; it runs at normal priority\n");
  }
}

RtThread::~RtThread() { join(); }

bool RtThread::is_current() const { return joinable_ && ::pthread_equal(handle_, ::pthread_self()) != 0; }

void RtThread::join() {
  if (!joinable_ || is_current()) return;
  joinable_ = false;
  ::pthread_join(handle_, nullptr);
}

}  // namespace tavix::rtk
