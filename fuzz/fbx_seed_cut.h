#pragma once
// Cuts a binary FBX 7.x scene (record sizes of 32 bits) down to a small seed
// for the FBX fuzz target: the time of a run goes with the number of records,
// and the fixtures repeat the same kinds of records many times over. Only
// the seed writer uses this.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::fuzz {

struct FbxCut {
  // Models kept by name ("Name" of "Name\0\1Model"); empty keeps every model.
  // A dropped model takes its node attribute, curve nodes and curves along,
  // and every connection naming a dropped object goes too.
  std::vector<std::string> keep_models;
  // Rows kept at the head of each property template.
  std::size_t template_rows = 16;
  // Curves keep their first, middle and last key.
  bool thin_keys = true;
  // False drops every curve node and curve, and their connections.
  bool keep_curves = true;
};

// The file cut as asked, or empty when it is not a binary FBX file this can
// take apart.
std::string cut_binary_fbx(std::string_view file, const FbxCut& cut);

}  // namespace tavix::fuzz
