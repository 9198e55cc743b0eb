#pragma once
// Readers of FBX files into an element tree: binary FBX 7.x (arrays may be
// zlib-compressed) and text FBX (6.x and 7.x). They trust nothing in the
// file: every count, offset, length and nesting depth is checked against the
// bytes that are really there before it is used, and a bad file gives an
// error naming the byte offset where reading stopped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/fbx/fbx_document.h"

namespace tavix::fbx {

enum class ReadError {
  None,
  Open,        // the file cannot be opened or read
  TooLarge,    // larger than the reader accepts
  Truncated,   // a record or value runs past the end of the data
  BadRecord,   // a record's offsets or counts contradict each other
  TooDeep,     // elements nested deeper than kMaxDepth
  BadValue,    // an unknown value type or a malformed text token
  BadArray,    // an array's sizes disagree, or its compressed data is bad
};

struct ReadResult {
  ReadError error = ReadError::None;
  std::size_t offset = 0;  // byte offset (text: line number) where reading stopped
  std::string message;
  bool ok() const { return error == ReadError::None; }
};

inline constexpr int kMaxDepth = 64;
// Files above this size are refused before anything is allocated for them.
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

// True when the bytes begin with the binary FBX signature.
bool is_binary_fbx(std::span<const std::uint8_t> bytes);

ReadResult read_binary(std::span<const std::uint8_t> bytes, Document& out);
ReadResult read_text(std::string_view text, Document& out);
// Reads a whole file and chooses the reader by its first bytes.
ReadResult read_file(const std::string& path, Document& out);

}  // namespace tavix::fbx
