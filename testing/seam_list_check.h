#pragma once
// Checks a program's seam list (what its composition put in each services
// member) against the reviewed list checked in beside it, and against the
// members its headers declare, so a member added to a services struct
// without a line in the list fails as well.

#include <filesystem>
#include <string>

namespace tavix::testing {

// "" when `actual` (the program's list) equals the reviewed file; else the
// lines that differ, "+ line" only in the program, "- line" only in the file.
std::string seam_list_difference(const std::string& actual, const std::filesystem::path& reviewed);

// The "Struct::member" names that the headers under `sources` declare as
// std::function members of the structs `actual` names, and that `actual`
// lacks; "" when there are none.
std::string undeclared_in_list(const std::string& actual, const std::filesystem::path& sources);

}  // namespace tavix::testing
