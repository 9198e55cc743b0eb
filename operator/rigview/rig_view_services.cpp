/*
 * Keeps the single shared set of rig view hooks, empty until filled.
 */
#include "operator/rigview/rig_view_services.h"

namespace tavix::rigview {

namespace {
RigViewSeams g_seams;
}  // namespace

RigViewSeams& rig_view_seams() { return g_seams; }
void reset_rig_view_seams() { g_seams = RigViewSeams{}; }

}  // namespace tavix::rigview
