#pragma once
// config.dbf: the settings of many setup pages in fixed sections after the
// header, each chosen by one bit of a section mask. Every section sits at a
// fixed offset whatever the mask, so a write of some sections leaves the
// others' bytes alone.

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/le_bytes.h"
#include "operator/storage/settings_state.h"

namespace tavix::storage {

enum ConfigSectionBit : std::uint32_t {
  kSectionHhb = 0x1,            // Keypad + 64 reserved bytes; never written
  kSectionCameraAxis = 0x2,
  kSectionCamera = 0x4,
  kSectionFairings = 0x8,
  kSectionJobType = 0x10,
  kSectionSync = 0x20,
  kSectionInputTriggers = 0x40,
  kSectionOutputTriggers = 0x80,
  kSectionExponentials = 0x100,
  kSectionNone = 0x200,         // names no section
  kSectionMisc = 0x400,
  kSectionSafety = 0x800,
  kSectionVFairings = 0x1000,
  kSectionReferenceAxis = 0x2000,
};
inline constexpr std::uint32_t kAllConfigSections = 0x3fff;

struct ConfigSection {
  std::uint32_t bit;
  std::size_t offset;
  std::size_t size;
};

// The sections in file order (0x400 lies after 0x800).
std::span<const ConfigSection> config_sections();

inline constexpr std::size_t kConfigHeaderSize = 69;
inline constexpr std::size_t kConfigFileSize = 19341;

// Encodes or decodes one section's records.
void encode_config_section(std::uint32_t bit, const ConfigRecords& c, MutableByteSpan out);
void decode_config_section(std::uint32_t bit, ByteSpan in, ConfigRecords& c);

enum ConfigMode : int { kConfigRead = 0, kConfigWrite = 1 };

// Mode 0 reads the masked sections into the module's records, mode 1 writes
// them (mask 0 writes a fresh header); other modes only check the file can be
// opened. 1 on success, 0 on failure (reported). A read applies nothing
// unless every masked section was read; a write replaces the file whole.
int config_dbf_io(std::uint32_t mask, int mode);

}  // namespace tavix::storage
