#include "app/program.h"

#include "app/console.h"
#include "app/sound_config.h"
#include "fx/frame_buffer.h"
#include "machine/gf1_ports.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_state.h"
#include "resources/resources.h"
#include "sound/gus_driver.h"
#include "sound/sb_driver.h"
#include "timeline/timeline.h"

namespace vorkel::app {

namespace {

constexpr std::uint16_t kMasterMaskPort = 0x21;
constexpr std::uint8_t kKeyboardIrqBit = 0x02;
constexpr std::uint16_t kKeyboardData = 0x60;
constexpr std::uint8_t kEscapeMake = 0x01;
constexpr std::uint32_t kVgaPhysical = 0xA0000;
constexpr char kInitializingPlayer[] = " Initializing player...\r\n";

constexpr std::uint8_t kCentrePan = 8;

void setVideoMode(std::uint16_t ax) {
  platform::RealModeRegs regs;
  regs.ax = ax;
  platform::callRealModeInterrupt(0x10, regs);
}

void maskKeyboardIrq() {
  const std::uint8_t mask = platform::inb(kMasterMaskPort);
  platform::outb(kMasterMaskPort, mask | kKeyboardIrqBit);
}

void startPlayer() {
  printText(kInitializingPlayer);
  player::PlayerArgs init;
  init.deviceKindByte = soundConfig.deviceKind <= 2 ? soundConfig.deviceKind : player::DEVICE_NONE;
  init.rateIndex = soundConfig.rateIndex;
  init.irq = soundConfig.irq;
  init.port = soundConfig.port;
  if (player::PlayerCall(player::PLAYER_INIT_DEVICE, init).failed) platform::exitProgram(1);
  printText(kInitializingPlayer);
  player::PlayerArgs load;
  load.moduleAddress = resources::resource(resources::Module);
  load.moduleLength = resources::moduleLength();
  if (player::PlayerCall(player::PLAYER_LOAD_MODULE, load).failed) platform::exitProgram(1);
  printText(kInitializingPlayer);
}

// Every voice to the centre, whatever pans loading the module set. The
// card's interrupt already runs, so each voice's writes go together.
void centreUltraSoundVoices() {
  const std::uint16_t base = soundConfig.port;
  for (std::uint8_t voice = 0; voice < 16; ++voice) {
    platform::cli();
    platform::outb(base + gf1::port::kVoiceSelect, voice);
    platform::outb(base + gf1::port::kRegisterSelect, gf1::reg::kPan);
    platform::outb(base + gf1::port::kDataHigh, kCentrePan);
    platform::sti();
  }
}

void startUp() {
  platform::sti();
  chooseSoundDevice();
  maskKeyboardIrq();
  fx::VideoMemory = kVgaPhysical - platform::codeBase();
  fx::FrameBuffer.fill(0);
  resources::loadDataFile();
  startPlayer();
  setVideoMode(0x0013);
  fx::setPalette(resources::resource(resources::ScrollPicture) + resources::kPicturePaletteOffset);
  player::PlayerCall(player::PLAYER_START);
  if (soundConfig.deviceKind == player::DEVICE_ULTRASOUND) centreUltraSoundVoices();
  timeline::hookTimer();
}

void mainLoop() {
  for (;;) {
    // Quirk: port 60h is read without a look at the status port; it repeats
    // the last byte, and only the make code of Esc ends the show.
    timeline::frameRoutine();
    if (platform::inb(kKeyboardData) == kEscapeMake) return;
  }
}

[[noreturn]] void shutDown() {
  setVideoMode(0x0003);
  timeline::unhookTimer();
  player::PlayerCall(player::PLAYER_STOP);
  platform::exitProgram(0);
}

}  // namespace

void resetProgramState() {
  resetConsoleState();
  resetSoundConfig();
  resources::resetResourceState();
  player::resetPlayerState();
  sound::resetSbState();
  sound::resetGusState();
  fx::resetFxState();
  timeline::resetTimelineState();
}

void vorkelMain() {
  startUp();
  mainLoop();
  shutDown();
}

}  // namespace vorkel::app
