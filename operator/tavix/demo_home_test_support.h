#pragma once
// A demo home of one test's own. The home's files are written inside the
// test process from its module state (the demo job carries the process's
// configuration records, its miscellaneous settings among them), and the
// tests read the program's saved jobs back through the same state: a
// setting one test left in the process would reach the next test's home
// and its read-backs. So the state is put back as a new process holds it
// on both sides of each test that makes a home.

#include "operator/jobs/job_request.h"
#include "operator/jobs/job_state.h"
#include "operator/moveengine/job_flags_state.h"
#include "operator/moveengine/move_state.h"
#include "operator/storage/key_settings_reset.h"
#include "operator/storage/settings_state.h"
#include "operator/storage/storage_messages.h"

namespace tavix::testing {

// Puts back what a home is written from and read into: the settings of
// "Tavix.ini" and the other key files, the configuration data bases' copies,
// the job store and its seams, the move and the move engine's job settings
// (each with its empty host), and the storage message boxes a test
// installed.
inline void reset_home_state() {
  storage::reset_key_settings();
  storage::reset_settings_state();
  storage::reset_storage_messages();
  jobs::reset_job_state();
  jobs::reset_job_store();
  engine::reset_move_state();
  engine::reset_job_state();
}

// Held by a fixture ahead of its folders: the home state put back when the
// test starts (before its home is made) and again when it ends (after its
// TearDown, before its folders go).
class FreshHomeState {
 public:
  FreshHomeState() { reset_home_state(); }
  ~FreshHomeState() { reset_home_state(); }
  FreshHomeState(const FreshHomeState&) = delete;
  FreshHomeState& operator=(const FreshHomeState&) = delete;
};

}  // namespace tavix::testing
