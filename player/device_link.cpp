/*
 * Carries the player's song and channel state over to the sound device. Choosing a device also
 * connects deviceTick, which runs one player tick, copies the resulting volumes and returns the
 * length of the next interval. Loading a module hands over the channels and instrument samples
 * together, while a decoded row goes only to a device that supplies applyRow.
 */
#include "player/device_link.h"

#include <algorithm>
#include <array>

#include "player/loader.h"
#include "player/pitch.h"
#include "player/sequencer.h"

namespace vorkel::player {

void chooseDevice(std::uint8_t kind) {
  player.deviceKind = kind;
  player.device = &sound::deviceFor(kind);
  sound::connectTick(deviceTick);
}

void handOverChannels() {
  sound::DeviceState& d = sound::deviceState;
  d.moduleBase = song.moduleBase;
  d.moduleLength = song.moduleLength;
  d.channelCount = song.channelCount;
  d.globalVolume = player.globalVolume;
  for (int c = 0; c < kChannelCount; ++c) {
    d.channels[c] = {.enabled = channels[c].enabled, .rightSide = channels[c].rightSide, .volume = channels[c].volume};
  }
}

namespace {

// Only the loader changes what else handOverChannels copies.
void handOverVolumes() {
  sound::DeviceState& d = sound::deviceState;
  d.globalVolume = player.globalVolume;
  // The count comes from the song, so it is capped to stay inside the channel arrays.
  const int count = std::min<int>(song.channelCount, kChannelCount);
  for (int c = 0; c < count; ++c) d.channels[c].volume = channels[c].volume;
}

}  // namespace

std::uint32_t deviceTick() {
  playerTick();
  // Copied after playerTick, so volumes changed by this tick's effects are the ones handed over.
  handOverVolumes();
  return sequencer.samplesPerTick;
}

void handOverRow() {
  if (!device().applyRow) return;  // the device reads the voices by itself
  const int count = std::min<int>(song.channelCount, kChannelCount);
  std::array<sound::RowVoice, kChannelCount> rows;
  for (int c = 0; c < count; ++c) {
    const ChannelState& ch = channels[c];
    rows[c] = {.enabled = ch.enabled,
               .pendingFlags = ch.pendingFlags,
               .instrument = ch.instrument,
               .level = volumeLevel(ch.volume),
               .period = ch.period};
  }
  device().applyRow(std::span(rows.data(), static_cast<std::size_t>(count)));
  // The device edits the flags in the local rows; without this copy back, flags it has cleared
  // would be handed over again.
  for (int c = 0; c < count; ++c) channels[c].pendingFlags = rows[c].pendingFlags;
}

void handOverModule() {
  handOverChannels();
  const ModuleImage image = ModuleImage::current();
  std::array<sound::InstrumentSample, kInstrumentSlots> samples{};
  for (std::uint32_t i = 0; i < song.instrumentCount; ++i) {
    const auto header = instrumentHeaderOffset(image, i);
    // A missing header leaves a default entry in the slot, so later samples keep their
    // instrument's index.
    if (!header) continue;
    samples[i] = {.usable = true,
                  .sampleOffset = 16u * image.u16(*header + INSTRUMENT_SAMPLE_POINTER),
                  .length = image.u16(*header + INSTRUMENT_LENGTH),
                  .loopBegin = image.u16(*header + INSTRUMENT_LOOP_BEGIN),
                  .loopEnd = image.u16(*header + INSTRUMENT_LOOP_END)};
  }
  device().loadModule({.image = image.bytes(), .instruments = std::span(samples.data(), song.instrumentCount)});
}

}  // namespace vorkel::player
