#include "player/loader.h"

#include <algorithm>

#include "platform/platform.h"
#include "player/device_link.h"

namespace vorkel::player {

ModuleImage ModuleImage::current() { return ModuleImage(platform::bytes(song.moduleBase, song.moduleLength)); }

namespace {

using s3m::CHANNEL_DISABLED;
using s3m::CHANNEL_FIRST_RIGHT;
using s3m::CHANNEL_UNUSED;
using s3m::PARAGRAPH;
using s3m::PATTERN_LENGTH_WORD;

// Order-list entries beyond the list read as its end marker, so neither a
// list without one nor a jump beyond it can read past the list.
std::uint8_t orderEntry(const ModuleImage& image, std::uint32_t index) {
  if (index >= song.orderCount) return ORDER_END;
  return image.u8(S3M_ORDER_LIST + index);
}

// Quirk: channelCount counts every setting other than 255, wherever it
// stands, while the effect pass and the mixer take channels 0 to
// channelCount - 1: a module whose used channels are not the first ones
// loses its last channels.
void readChannelSettings(const ModuleImage& image) {
  song.channelCount = 0;
  for (int c = 0; c < kChannelCount; ++c) {
    ChannelState& channel = channels[c];
    channel.enabled = 0;
    const std::uint8_t setting = image.u8(S3M_CHANNEL_SETTINGS + c);
    // An unused channel keeps the side it had.
    if (setting == CHANNEL_UNUSED) continue;
    ++song.channelCount;
    channel.enabled = (setting & CHANNEL_DISABLED) ? 0 : 1;
    channel.rightSide = (setting & 0x7F) >= CHANNEL_FIRST_RIGHT ? 1 : 0;
  }
}

// Takes each instrument's C2SPD, and marks unlooped samples in the image
// itself: their loop begin and loop end become 0, so that every later reader
// sees "not looped".
void prepareInstruments(ModuleImage& image) {
  for (std::uint32_t i = 0; i < song.instrumentCount; ++i) {
    const auto header = instrumentHeaderOffset(image, i);
    if (!header) continue;
    song.C2SpdTable[i] = image.u16(*header + INSTRUMENT_C2SPD);
    if (image.u8(*header + INSTRUMENT_FLAGS) & INSTRUMENT_LOOPED) continue;
    // Quirk: only the low halves are cleared, so an unlooped sample whose
    // loop end is 65536 or more still reads as looped afterwards.
    image.putU16(*header + INSTRUMENT_LOOP_BEGIN, 0);
    image.putU16(*header + INSTRUMENT_LOOP_END, 0);
  }
}

}  // namespace

std::optional<std::uint32_t> instrumentHeaderOffset(const ModuleImage& image, std::uint32_t index) {
  if (index >= song.instrumentCount) return std::nullopt;
  const std::uint16_t pointer = image.u16(S3M_ORDER_LIST + song.orderCount + 2 * index);
  if (pointer == 0) return std::nullopt;
  const std::uint32_t offset = PARAGRAPH * pointer;
  if (!image.holds(offset, INSTRUMENT_HEADER_READ)) return std::nullopt;
  return offset;
}

SampleDescription describeSample(const ModuleImage& image, std::uint32_t headerOffset) {
  // The byte at 0Dh, the top of a 24-bit sample pointer, is not read.
  const std::uint32_t start = std::min(PARAGRAPH * image.u16(headerOffset + INSTRUMENT_SAMPLE_POINTER), image.size());
  const std::uint32_t room = image.size() - start;
  SampleDescription sample;
  sample.data = song.moduleBase + start;
  sample.length = std::min(image.u32(headerOffset + INSTRUMENT_LENGTH), room);
  sample.loopEnd = std::min(image.u32(headerOffset + INSTRUMENT_LOOP_END), room);
  sample.loopStart = image.u32(headerOffset + INSTRUMENT_LOOP_BEGIN);
  if (sample.loopEnd != 0) sample.loopStart = std::min(sample.loopStart, sample.loopEnd);
  return sample;
}

std::uint32_t patternDataOffset(const ModuleImage& image, std::uint32_t p) {
  const std::uint32_t pointerAt = song.patternListOffset + 2 * p;
  if (p >= song.patternCount || !image.holds(pointerAt, 2)) return image.size();
  const std::uint16_t pointer = image.u16(pointerAt);
  const std::uint32_t offset = PARAGRAPH * pointer + PATTERN_LENGTH_WORD;
  if (pointer == 0 || offset > image.size()) return image.size();
  return offset;
}

bool seekOrder(std::uint32_t index) {
  const ModuleImage image = ModuleImage::current();
  bool fromStart = index == 0;
  for (;;) {
    const std::uint8_t entry = orderEntry(image, index);
    ++index;
    if (entry == ORDER_SKIP) continue;
    if (entry == ORDER_END) {
      if (fromStart) return true;
      // The end marker: the song goes round to its first pattern.
      index = 0;
      fromStart = true;
      continue;
    }
    song.patternOffset = patternDataOffset(image, entry);
    song.nextOrder = index;
    song.row = 0;
    return false;
  }
}

bool loadModule(ProgramAddress address, std::uint32_t length) {
  if (!platform::readable(address, length)) return true;
  ModuleImage image(platform::bytes(address, length));
  // The header, the order list and the instrument parapointers must all be
  // there; without them nothing of the module can be placed.
  const std::uint16_t orderCount = image.u16(S3M_ORDER_COUNT);
  const std::uint8_t listedInstruments = image.u8(S3M_INSTRUMENT_COUNT);  // the low byte only
  if (!image.holds(0, S3M_ORDER_LIST) || !image.holds(S3M_ORDER_LIST, orderCount + 2u * listedInstruments)) {
    return true;
  }

  song.moduleBase = address;
  song.moduleLength = length;
  song.orderCount = orderCount;
  // Instruments beyond the 99 that C2SpdTable holds are not used.
  song.instrumentCount = std::min<std::uint8_t>(listedInstruments, kInstrumentSlots);
  song.patternCount = image.u16(S3M_PATTERN_COUNT);
  song.patternListOffset = S3M_ORDER_LIST + orderCount + 2u * listedInstruments;

  // A speed of 0 would never end a row and a tempo below 3 gives no ticks
  // at all: such values are ignored.
  if (const std::uint8_t speed = image.u8(S3M_INITIAL_SPEED); speed != 0) song.speed = speed;
  if (const std::uint32_t tps = ticksPerSecondOfTempo(image.u8(S3M_INITIAL_TEMPO)); tps != 0) {
    song.ticksPerSecond = tps;
  }

  readChannelSettings(image);
  prepareInstruments(image);
  if (seekOrder(0)) return true;
  handOverModule();
  return false;
}

}  // namespace vorkel::player
