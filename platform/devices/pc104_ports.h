#pragma once
// The PC/104 board-link card's port map and status bits (16-bit ports).

#include <cstdint>

namespace tavix::devices {

inline constexpr std::uint16_t kPc104Base = 0x300;
inline constexpr std::uint16_t kPc104Index = 0x300;
inline constexpr std::uint16_t kPc104Data = 0x302;
inline constexpr std::uint16_t kPc104Status = 0x304;
inline constexpr std::uint16_t kPc104Aux = 0x306;
inline constexpr std::uint16_t kPc104Tx = 0x308;
inline constexpr std::uint16_t kPc104Rx = 0x30A;
inline constexpr std::uint16_t kPc104PortCount = 12;  // 0x300..0x30B

inline constexpr std::uint16_t kStatusBusy = 0x80;
inline constexpr std::uint16_t kStatusTxReady = 0x100;
inline constexpr std::uint16_t kStatusRxNotReady = 0x400;

}  // namespace tavix::devices
