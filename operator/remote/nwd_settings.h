#pragma once
// The network-direct settings files in the home folder: "Nwdirect.ini"
// (node addresses, boards per node, buffers, trigger and sync options, the
// rig I/O node's address, the network's subnet mask and gateway) and the
// head-selection session copy "NwdSession.ini". The reader fills the
// network-direct record with factory values first and keeps them for every
// missing or bad item, with a log line naming it; the writers build the whole
// new text and then replace the file (a temporary file renamed over it), so a
// writer that stops leaves the old file as it was.
//
// Window thread (start-up, the Network Setup window) or the node service
// worker; callers hold the record's lock.

#include <string>
#include <string_view>
#include <vector>

#include "common/nwd_record.h"

namespace tavix::remote {

struct NwdReadOptions {
  bool vyq_nwd_board = false;  // the rig I/O node's line is taken
  bool vyq_nwd_link = false;   // ... and it sits on the node network
};

// Factory values of the items the file holds.
void nwd_factory_settings(nwd::Record& r);
// Reads settings text into r (factory values first); the number of node
// addresses read (0..8).
int nwd_read_settings_text(std::string_view text, const NwdReadOptions& o, nwd::Record& r);
// The text the plain writer writes; clamps the buffer sizes and flags in r.
std::string nwd_settings_text(nwd::Record& r);

// The file `name` in `folder`, matched without regard to case (an existing
// file's own spelling wins); `name` itself when none exists.
std::string nwd_file_path(const std::string& folder, const std::string& name);
// Replaces the file with text (temporary file, then rename); false when it
// could not be written (the old file stays).
bool nwd_replace_file(const std::string& path, std::string_view text);

// Reads "NwdSession.ini" (head selection) or "Nwdirect.ini" from folder; -1
// when it does not open, else the number of node addresses read.
int nwd_read_ini(const std::string& folder, bool head_selection, const NwdReadOptions& o, nwd::Record& r);
// Writes "Nwdirect.ini" from r; false (logged) when it could not.
bool nwd_write_ini(const std::string& folder, nwd::Record& r);
// Rewrites "Nwdirect.ini" for head-selection mode with a copy in
// "Nwdirect.bak": the selected lines (ascending configured line numbers)
// take the session's node addresses and boards. Keeps the subnet mask and
// gateway lines.
bool nwd_write_ini_with_backup(const std::string& folder, const std::vector<int>& selected, nwd::Record& r);
// Rewrites the in-use flags of "Nwdirect.ini" (copy in "Nwdirect.bak").
bool nwd_write_in_use_flags(const std::string& folder, const std::vector<int>& selected);
// Generates "Nwdsession.ini" from "Nwdirect.ini" for the selected lines.
bool nwd_write_session_ini(const std::string& folder, const std::vector<int>& selected);

}  // namespace tavix::remote
