#pragma once
// The start values of the CGI settings, given before cgi.dbf is read: the
// fields the saved record never carried a sensible value for.

#include <functional>

#include "common/cgidata.h"

namespace tavix::exchange {

// Sets the defaults of the import and export settings and clears the eight
// reference points, then binds the scene-exchange library through `bind`
// (empty: the binding is not part of this build and says so once). Every
// other field keeps its value.
void init_cgi_settings(CGIdata& cgi, const std::function<void()>& bind = {});

}  // namespace tavix::exchange
