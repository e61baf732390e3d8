/*
 * Takes the program through start-up, a frame loop and shut-down, in that order. The sound dialog
 * fills soundConfig, which start-up then hands to the player; the data file has to be loaded
 * before the player can be given its module. Failures in loading or in the player end the program
 * with exit code 1 while the screen is still in text mode.
 */
#include "app/program.h"

#include <optional>
#include <string>

#include "app/console.h"
#include "app/sound_config.h"
#include "fx/frame_buffer.h"
#include "platform/platform.h"
#include "player/player.h"
#include "player/player_run.h"
#include "player/player_state.h"
#include "resources/resources.h"
#include "sound/device.h"
#include "timeline/timeline.h"

namespace vorkel::app {

namespace {

constexpr std::uint16_t kMasterMaskPort = 0x21;
constexpr std::uint8_t kKeyboardIrqBit = 0x02;
constexpr std::uint16_t kKeyboardData = 0x60;
constexpr std::uint8_t kEscapeMake = 0x01;
constexpr std::uint32_t kVgaPhysical = 0xA0000;
constexpr char kInitializingPlayer[] = " Initializing player...\r\n";
constexpr char kNotEnoughMemory[] = "Not enough memory !\r\n\r\n";

void setVideoMode(std::uint16_t ax) {
  platform::RealModeRegs regs;
  regs.ax = ax;
  platform::callRealModeInterrupt(0x10, regs);
}

// Sets bit 1 of the interrupt mask and keeps the others, so IRQ 1 no longer runs a keyboard
// handler and mainLoop can read the scan codes from the port itself.
void maskKeyboardIrq() {
  const std::uint8_t mask = platform::inb(kMasterMaskPort);
  platform::outb(kMasterMaskPort, mask | kKeyboardIrqBit);
}

// The data file whole, or one console line on why not and the end.
void loadData() {
  const std::optional<resources::LoadFault> fault = resources::loadDataFile();
  if (!fault) return;
  printText(fault->outOfMemory ? std::string(kNotEnoughMemory) : fault->message + "\r\n");
  platform::exitProgram(1);
}

// The message appears once before the first player call and again after each call that succeeds,
// so one line on screen means the device failed and two mean the module did.
void startPlayer() {
  printText(kInitializingPlayer);
  player::PlayerArgs init;
  // Key Q arrives as 0x51 - 0x31 = 32, which is above 2 and so becomes DEVICE_NONE.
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

void startUp() {
  platform::sti();
  chooseSoundDevice();
  // Must follow the dialog, whose DOS key input needs the keyboard interrupt.
  maskKeyboardIrq();
  // Program addresses count from the code base: with a base of 0x20000 the screen lies at 0x80000.
  fx::VideoMemory = kVgaPhysical - platform::codeBase();
  fx::FrameBuffer.fill(0);
  loadData();
  startPlayer();
  setVideoMode(0x0013);
  // Comes after the mode switch, because setting a video mode loads the BIOS default palette.
  fx::setPalette(resources::resource(resources::ScrollPicture) + resources::kPicturePaletteOffset);
  player::PlayerCall(player::PLAYER_START);
  if (soundConfig.deviceKind == player::DEVICE_ULTRASOUND) player::centreUltraSoundVoices(soundConfig.port);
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
  sound::resetDriverState();
  fx::resetFxState();
  timeline::resetTimelineState();
}

void vorkelMain() {
  startUp();
  mainLoop();
  shutDown();
}

}  // namespace vorkel::app
