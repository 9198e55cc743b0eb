#pragma once
// Loading one network-direct node's driver program afresh while the rest
// run on, and telling the controller that a node's address changed. Used by
// the node service operations and the Network Setup window.
//
// The caller holds no lock on the record: these take the lock for each
// touch of it and release it across the waits.

#include <functional>
#include <mutex>

#include "common/nwd_record.h"
#include "operator/remote/nwd_nodes.h"

namespace tavix::remote {

// Node 1..8, or 0 for the rig I/O node: reset it, stream its program, send
// its start-up packet, download its axes again (`download_axis`, per axis
// of the job on that node). 0 done, 2 the axis-board program missing, 5 the
// rig I/O node's program missing.
int nwd_reload_node(int node, std::mutex& lock, nwd::Record& r, const NodeSettings& s, const NodeServices& svc,
                    const std::function<void(int axis)>& download_axis);

// The controller re-reads node n's (1..8) address, or the rig I/O node's.
// The caller holds the record's lock.
void nwd_readdress_node(int node, nwd::Record& r, const NodeServices& svc);
void nwd_readdress_vyq(nwd::Record& r, const NodeServices& svc);

}  // namespace tavix::remote
