/*
 * Picks a transport from a link name and gives each transport a fixed text, keeping no state.
 */
#include "operator/link/link_types.h"

#include <strings.h>

namespace tavix::link {

// A name under three characters, such as "US", matches no prefix and gives LINK_FILE.
LinkType link_type_for_name(const std::string& name, bool use_remote) {
  if (use_remote) return LINK_TCP;
  const auto prefix = [&](const char* p) { return name.size() >= 3 && ::strncasecmp(name.c_str(), p, 3) == 0; };
  if (prefix("USB")) return LINK_USB;
  if (prefix("TCP")) return LINK_TCP;
  if (prefix("RTX")) return LINK_RTX;
  return LINK_FILE;
}

const char* link_type_name(LinkType t) {
  switch (t) {
    case LINK_FILE: return "file";
    case LINK_USB: return "USB";
    case LINK_TCP: return "TCP";
    case LINK_RTX: return "RTX";
  }
  // Only a value outside the enumerators gets here.
  return "?";
}

}  // namespace tavix::link
