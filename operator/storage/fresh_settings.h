#pragma once
// A valid set of fresh settings data bases for a new configuration folder
// (a demo or first-run home folder): config.dbf, axis.dbf, carts.dbf,
// lens.dbf, vtrs.dbf, serial.dbf, cgi.dbf, KINE.DBF and HHB.DBF, each with
// its header and default records. Existing files are replaced whole.

#include <filesystem>
#include <string>

#include "common/axisdata.h"
#include "common/cartdata.h"
#include "common/lensdata.h"

namespace tavix::storage {

struct FreshSettingsOptions {
  int axes = 8;        // axis records in axis.dbf (the SoftAxes setting)
  int lenses = 1;      // lenses after lens 0 (the job's lens)
  int pipe = 1;        // every axis's "Pipe": 0 Main, 1 Aux., 2 Dummy (simulated by the controller)
};

// The axis record a new axis.dbf holds for axis n: the per-axis key
// defaults, spread four ports to a board so no two axes share one.
Axisdata default_axis_record(int n);
// Cart n of a new carts.dbf: limits 9 and -6, hand-held box speed and
// acceleration 0.3, handwheel scaling 1.
Cartdata default_cart_record(int n);

// Writes the whole set into `folder` (created when missing). Returns an empty
// text on success, else the name of the file that could not be written.
std::string write_fresh_settings(const std::filesystem::path& folder,
                                 const FreshSettingsOptions& options = {});

}  // namespace tavix::storage
