// The player's one entry point, PlayerCall, and its function numbers.
#pragma once
#include <cstdint>

#include "platform/platform.h"

namespace vorkel::player {

constexpr std::uint8_t PLAYER_INIT_DEVICE = 1;
constexpr std::uint8_t PLAYER_START = 2;
constexpr std::uint8_t PLAYER_STOP = 3;
constexpr std::uint8_t PLAYER_POLL = 4;
constexpr std::uint8_t PLAYER_GET_POSITION = 5;
constexpr std::uint8_t PLAYER_LOAD_MODULE = 7;
constexpr std::uint8_t PLAYER_SET_POSITION = 8;
constexpr std::uint8_t PLAYER_SET_AMPLIFICATION = 10;

// The arguments a function takes; each function reads only its own.
struct PlayerArgs {
  std::uint8_t deviceKindByte = 0;             // PLAYER_INIT_DEVICE
  std::uint8_t rateIndex = 6;                  // PLAYER_INIT_DEVICE
  std::uint8_t irq = 7;                        // PLAYER_INIT_DEVICE
  std::uint16_t port = 0x220;                  // PLAYER_INIT_DEVICE
  platform::ProgramAddress moduleAddress = 0;  // PLAYER_LOAD_MODULE
  std::uint32_t moduleLength = 0;              // PLAYER_LOAD_MODULE: bytes of the image, the bound of every read
  std::uint8_t orderIndex = 0;                 // PLAYER_SET_POSITION
  std::uint8_t amplification = 48;             // PLAYER_SET_AMPLIFICATION
};

struct PlayerResult {
  bool failed = false;      // the failure flag
  std::uint32_t value = 0;  // PLAYER_GET_POSITION
};

PlayerResult PlayerCall(std::uint8_t function, const PlayerArgs& args = {});

}  // namespace vorkel::player
