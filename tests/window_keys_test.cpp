// Window keys as the keyboard controller sends them: set-1 make and break
// codes, E0h before the grey keys, the two keys with longer sequences.
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "host/set1_keys.h"

#ifdef VORKEL_HAVE_SDL
#include <SDL.h>
#endif

namespace vorkel::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(const Set1Bytes& s) { return Bytes(s.bytes.begin(), s.bytes.begin() + s.length); }

struct KeyCase {
  const char* name;
  int usage;
  Bytes make, brk;
};

// USB HID usages (the numbers SDL uses) against the PC's set 1.
const KeyCase kKeyCases[] = {
    {"Esc", 41, {0x01}, {0x81}},
    {"A", 4, {0x1E}, {0x9E}},
    {"Q", 20, {0x10}, {0x90}},
    {"Z", 29, {0x2C}, {0xAC}},
    {"1", 30, {0x02}, {0x82}},
    {"0", 39, {0x0B}, {0x8B}},
    {"Enter", 40, {0x1C}, {0x9C}},
    {"Space", 44, {0x39}, {0xB9}},
    {"F1", 58, {0x3B}, {0xBB}},
    {"F10", 67, {0x44}, {0xC4}},
    {"F11", 68, {0x57}, {0xD7}},
    {"F12", 69, {0x58}, {0xD8}},
    {"Up", 82, {0xE0, 0x48}, {0xE0, 0xC8}},
    {"Down", 81, {0xE0, 0x50}, {0xE0, 0xD0}},
    {"Left", 80, {0xE0, 0x4B}, {0xE0, 0xCB}},
    {"Right", 79, {0xE0, 0x4D}, {0xE0, 0xCD}},
    {"Home", 74, {0xE0, 0x47}, {0xE0, 0xC7}},
    {"End", 77, {0xE0, 0x4F}, {0xE0, 0xCF}},
    {"Page Up", 75, {0xE0, 0x49}, {0xE0, 0xC9}},
    {"Page Down", 78, {0xE0, 0x51}, {0xE0, 0xD1}},
    {"Insert", 73, {0xE0, 0x52}, {0xE0, 0xD2}},
    {"Delete", 76, {0xE0, 0x53}, {0xE0, 0xD3}},
    {"keypad 8", 96, {0x48}, {0xC8}},
    {"keypad Enter", 88, {0xE0, 0x1C}, {0xE0, 0x9C}},
    {"right Ctrl", 228, {0xE0, 0x1D}, {0xE0, 0x9D}},
    {"left Shift", 225, {0x2A}, {0xAA}},
    {"Print Screen", 70, {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
    {"Pause", 72, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
    {"no key", 0, {}, {}},
    {"beyond the table", 300, {}, {}},
    {"negative", -1, {}, {}},
};

TEST(Set1Keys, MakeAndBreakCodesOfNamedKeys) {
  for (const KeyCase& k : kKeyCases) {
    EXPECT_EQ(bytesOf(set1Codes(k.usage, true)), k.make) << k.name;
    EXPECT_EQ(bytesOf(set1Codes(k.usage, false)), k.brk) << k.name;
  }
}

// Over the whole table: every key has its own make code, and its break
// code is the make code with bit 7 set behind the same prefix.
TEST(Set1Keys, EveryMappedKeyIsDistinctAndBreaksWithBit7) {
  std::map<int, int> seen;  // prefix and code -> usage
  int mapped = 0;
  for (int usage = 0; usage < 256; ++usage) {
    if (usage == 70 || usage == 72) continue;  // the two sequences, checked above
    const Bytes make = bytesOf(set1Codes(usage, true));
    const Bytes brk = bytesOf(set1Codes(usage, false));
    if (make.empty()) {
      EXPECT_TRUE(brk.empty()) << usage;
      continue;
    }
    ++mapped;
    ASSERT_TRUE(make.size() == 1 || (make.size() == 2 && make[0] == 0xE0)) << usage;
    const std::uint8_t code = make[make.size() - 1];
    EXPECT_LT(code, 0x80) << usage;
    Bytes expectedBreak = make;
    expectedBreak[make.size() - 1] = static_cast<std::uint8_t>(code | 0x80);
    EXPECT_EQ(brk, expectedBreak) << usage;
    const auto [at, fresh] = seen.emplace(make.size() == 2 ? 0xE000 | code : code, usage);
    EXPECT_TRUE(fresh) << "usages " << at->second << " and " << usage << " send the same code";
  }
  // Letters, digits, punctuation, F1..F12, the cursor block, the keypad and
  // the modifiers.
  EXPECT_GE(mapped, 100);
}

#ifdef VORKEL_HAVE_SDL
// The table is keyed by the numbers SDL gives its keys; SDL's names for
// them must come out as the keys named here.
TEST(Set1Keys, SdlKeyNamesGiveTheirSet1Codes) {
  const std::pair<const char*, Bytes> named[] = {
      {"Escape", {0x01}}, {"Q", {0x10}},        {"W", {0x11}},
      {"M", {0x32}},      {"5", {0x06}},        {"Return", {0x1C}},
      {"Space", {0x39}},  {"Up", {0xE0, 0x48}}, {"Keypad Enter", {0xE0, 0x1C}},
      {"F12", {0x58}},    {"Left Alt", {0x38}}, {"Right Alt", {0xE0, 0x38}},
  };
  for (const auto& [name, make] : named) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(name);
    ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << name;
    EXPECT_EQ(bytesOf(set1Codes(sc, true)), make) << name;
  }
}
#endif

}  // namespace
}  // namespace vorkel::host
