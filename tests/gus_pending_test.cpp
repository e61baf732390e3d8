// What reaches the card at the end of a row: all fades, then all stops, then
// all starts, then all volumes, each pass over every channel before the next.
#include <string>

#include "player/device_link.h"
#include "tests/gus_fixture.h"

namespace vorkel::testing {
namespace {

using player::channels;
using player::PENDING_CUT;
using player::PENDING_NOTE;
using player::PENDING_VOLUME;

class GusPending : public GusDriverTest {
 protected:
  // The card's work as a list: "fade v" and "volume v" (a ramp towards
  // 17h or towards another level), "poll v xN" (reads of the ramp control),
  // "stop v", "start v" (a frequency write).
  std::vector<std::string> events(std::size_t from) const {
    std::vector<std::string> out;
    auto add = [&out](const std::string& e) {
      if (out.empty() || out.back() != e) out.push_back(e);
    };
    std::uint8_t voice = 0, reg = 0, rampStart = 0;
    int polls = 0;
    auto flushPolls = [&] {
      if (polls) out.push_back("poll " + std::to_string(voice) + " x" + std::to_string(polls));
      polls = 0;
    };
    for (std::size_t i = from; i < spy.log.size(); ++i) {
      const PortAccess& a = spy.log[i];
      const auto offset = static_cast<std::uint16_t>(a.port - kPort);
      if (!a.write) {
        if (offset == 0x105 && reg == 0x8D) ++polls;
        continue;
      }
      if (offset == 0x102) {
        flushPolls();
        voice = static_cast<std::uint8_t>(a.value);
      }
      if (offset == 0x103) reg = static_cast<std::uint8_t>(a.value);
      if (offset != 0x105 && !(offset == 0x104 && a.word)) continue;
      flushPolls();
      const std::string v = std::to_string(voice);
      if (reg == 0x07) rampStart = static_cast<std::uint8_t>(a.value);
      if (reg == 0x08) add((rampStart == 0x17 ? "fade " : "volume ") + v);
      if (reg == 0x00 && (a.value & 0x03) == 0x03) add("stop " + v);
      if (reg == 0x01) add("start " + v);
    }
    flushPolls();
    return out;
  }
};

TEST_F(GusPending, FourPassesFadeStopStartAndSetTheVolume) {
  init();
  load(gusModule({gusSample(1000, 5), gusSample(500, 9)}, 4));
  for (std::uint8_t v : {0, 1, 3}) {  // loud; voice 2 stays at the quiet 1770h
    sound::gusSelectVoice(v);
    sound::gusWriteWord(0x09, 0xEF40);
  }
  channels[0].pendingFlags = PENDING_NOTE | PENDING_VOLUME;  // a new note
  channels[0].instrument = 1;
  channels[0].period = 428;
  channels[0].volume = 64;
  channels[1].pendingFlags = PENDING_VOLUME;  // a new volume only
  channels[1].volume = 16;
  channels[2].pendingFlags = PENDING_CUT;  // a note-off
  channels[3].enabled = 0;
  channels[3].pendingFlags = PENDING_NOTE;

  const std::size_t from = spy.log.size();
  player::handOverRow();

  // Voice 2 is quiet already: its fade writes no ramp and its ramp is found
  // stopped at the first look; voice 0 is still fading after 20 looks.
  EXPECT_EQ(events(from), (std::vector<std::string>{"fade 0", "fade 3", "poll 0 x20", "stop 0", "poll 2 x1", "stop 2",
                                                    "start 0", "volume 0", "volume 1"}));
  EXPECT_EQ(channels[0].pendingFlags, 0);
  EXPECT_EQ(channels[1].pendingFlags, 0);
  EXPECT_EQ(channels[2].pendingFlags, 0);
  EXPECT_EQ(channels[3].pendingFlags, PENDING_NOTE);  // never acted on, never cleared

  const machine::Gf1Voice& started = gf1->voice(0);
  EXPECT_EQ(started.frequency, 868);
  // Instrument 1 follows 1000 + 512 bytes; the voice has played on a little since.
  EXPECT_GE(started.position >> 9, 1536u);
  EXPECT_LT(started.position >> 9, 1536u + 50);
  EXPECT_EQ(started.control & 0x03, 0);
  EXPECT_EQ(started.rampEnd, 0xEF);          // towards GusVolumeTable[64]
  EXPECT_EQ(gf1->voice(1).rampStart, 0xD0);  // GusVolumeTable[16] = D080h, down from EFh
  EXPECT_EQ(gf1->voice(2).control & 0x03, 0x03);
}

}  // namespace
}  // namespace vorkel::testing
