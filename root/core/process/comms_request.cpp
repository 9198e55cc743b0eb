#include "root/core/process/comms_request.h"

#include <algorithm>
#include <cstring>

#include "root/core/state/controller_log.h"
#include "root/core/process/shell.h"

namespace tavix::root {

namespace {
CommsSlot g_slot;
}  // namespace

void CommsSlot::reset() {
  comms_req_ptr.store(nullptr);
  comms_req_len.store(0);
  comms_pending.store(0);
  comms_answers.store(0);
  last_request.store(0);
  last_timeout.store(0);
  last_code.store(0);
}

CommsSlot& comms_slot() { return g_slot; }

int commsrequest(int, const std::uint8_t* request, std::uint32_t request_len, std::uint8_t* answer,
                 std::size_t answer_capacity, rtk::Clock* clock) {
  rtk::Clock& clk = clock ? *clock : rtk::system_clock();
  const std::shared_ptr<rtk::Semaphore> sem = shell().comms_semaphore;
  g_slot.comms_req_ptr.store(request);
  g_slot.comms_req_len.store(request_len);
  if (request_len == 1 && request != nullptr) g_slot.last_code.store(request[0]);
  g_slot.comms_pending.fetch_add(1);
  if (sem) (void)sem->release(1);
  g_slot.last_request.store(clk.now());

  int polls = 0;
  while (g_slot.comms_answers.load() == 0) {
    clk.sleep_ticks(kCommsPollTicks);
    if (polls++ > kCommsPollLimit || rtk::stop_requested()) {
      if (request_len == 1 && request != nullptr) logmsg("Message was command %d\n", request[0]);
      g_slot.comms_answers.store(0);
      g_slot.comms_pending.store(0);
      g_slot.last_timeout.store(clk.now());
      if (sem) (void)sem->wait(0);  // take back the unit nobody took
      return 1;
    }
  }
  // The server left its answer in the slot.
  const std::size_t n = std::min<std::size_t>(g_slot.comms_req_len.load(), answer_capacity);
  if (n > 0 && answer != nullptr) std::memcpy(answer, g_slot.comms_req_ptr.load(), n);
  g_slot.comms_answers.fetch_sub(1);
  return 0;
}

}  // namespace tavix::root
