// The PC's text screen: the dialog's texts in the cells at B8000h, the
// BIOS teletype and mode sets, the keyboard's set-1 codes through the BIOS
// to DOS, the font, and the screen's picture as a PNG file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/sound_config.h"
#include "host/record/png_writer.h"
#include "machine/text_mode.h"
#include "machine/vga_font.h"
#include "tests/data_fixture.h"
#include "tests/show_fixture.h"
#include "tests/test_host.h"
#include "tools/show/run_program.h"

namespace vorkel {
namespace {

namespace fs = std::filesystem;
using machine::kTextColumns;
using machine::kTextRows;
using testing::AttachedPc;

// The screen's rows as text, trailing blanks cut.
std::vector<std::string> screenRows(machine::Machine& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < kTextRows; ++r) {
    std::string line;
    for (int c = 0; c < kTextColumns; ++c) line.push_back(static_cast<char>(m.textConsole().character(c, r)));
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

bool everyAttributeIs(machine::Machine& m, std::uint8_t attribute) {
  for (int r = 0; r < kTextRows; ++r)
    for (int c = 0; c < kTextColumns; ++c)
      if (m.textConsole().attribute(c, r) != attribute) return false;
  return true;
}

void int10(machine::Machine& m, std::uint16_t ax, std::uint16_t bx = 0) {
  machine::CpuRegisters regs;
  regs.ax = ax;
  regs.bx = bx;
  m.callInterrupt(0x10, regs);
}

void teletype(machine::Machine& m, const std::string& text) {
  for (char c : text) int10(m, static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c)));
}

const std::vector<std::string> kMenuRows = {"",
                                            " Ding ding bramwip ding.",
                                            "What soundcard do you have?",
                                            "1] Sound Blaster",
                                            "2] Gravis Ultrasound",
                                            "3] Sound Blaster Pro",
                                            "Q] No sound"};
const std::vector<std::string> kIrqRows = {"Choose IRQ: 1=2", "            2=3",  "            3=5",
                                           "            4=7", "            5=11", "            6=15"};
const std::string kPortRow = "Choose I/O port: 1=210h, 2=220h etc..";

TEST(TextScreen, TheDialogLeavesItsExactTextsInTheCells) {
  struct Case {
    std::string keys;
    std::vector<std::string> rows;  // from the top; the rest of the screen blank
    machine::TextCursor cursor;
  };
  std::vector<std::string> soundBlaster = kMenuRows;
  soundBlaster.insert(soundBlaster.end(), kIrqRows.begin(), kIrqRows.end());
  soundBlaster.push_back(kPortRow);
  // Four wrong answers to the IRQ question: 7 + 5 * 6 + 1 lines, so the
  // screen has scrolled by 14, and the cursor stands on the bottom line.
  std::vector<std::string> scrolled = kMenuRows;
  for (int i = 0; i < 5; ++i) scrolled.insert(scrolled.end(), kIrqRows.begin(), kIrqRows.end());
  scrolled.push_back(kPortRow);
  scrolled.erase(scrolled.begin(), scrolled.begin() + (static_cast<int>(scrolled.size()) + 1 - kTextRows));
  const Case cases[] = {
      {"q", kMenuRows, {0, 7}},
      {"142", soundBlaster, {0, 14}},
      {"19x0742", scrolled, {0, kTextRows - 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    AttachedPc pc;
    pc.host.type(c.keys);
    app::resetSoundConfig();
    pc->sti();
    app::chooseSoundDevice();
    std::vector<std::string> want = c.rows;
    want.resize(kTextRows);
    EXPECT_EQ(screenRows(*pc), want);
    EXPECT_TRUE(everyAttributeIs(*pc, machine::kDefaultAttribute));
    EXPECT_EQ(pc->textConsole().cursor(), c.cursor);
  }
}

// The whole program: text mode from the start, 13h for the show, text mode
// again at its end; the dialog and the progress lines stand on the text
// screen when the show begins.
TEST(TextScreen, TheProgramSwitchesFromTextToTheShowAndBack) {
  struct ModeHost : testing::TestHost, platform::ProgramHost {
    std::vector<int> modes;
    std::vector<std::string> rowsAtShowMode;
    machine::Machine* pc = nullptr;
    void videoModeSet(std::uint8_t mode) override {
      modes.push_back(mode);
      if (mode == 0x13) rowsAtShowMode = screenRows(*pc);
    }
    void showStarted(machine::Machine& m, machine::VirtualTime t) override {
      m.keyboard().pressKey(t + machine::kNsPerSecond / 2, machine::scancode::kEscape);
    }
  };
  const fs::path data = fs::temp_directory_path() / ("vorkel-text-data-" + std::to_string(::getpid()) + ".dll");
  vorkel::testing::writeFixtureDataFile(data);
  machine::PcConfig config;
  config.machine.drive = fs::temp_directory_path() / "vorkel-text-no-such-drive";
  config.machine.fallbackFiles["VORKEL.DLL"] = data;
  ModeHost host;
  host.type("q");
  auto pc = machine::assemblePc(config, host);
  host.pc = pc.get();
  EXPECT_EQ(pc->vga().mode(), 0x03);
  EXPECT_EQ(tools::runProgram(*pc, host), 0) << host.console;
  fs::remove(data);

  EXPECT_EQ(host.modes, (std::vector<int>{0x13, 0x03}));
  std::vector<std::string> want = kMenuRows;
  for (int i = 0; i < 3; ++i) want.push_back(" Initializing player...");
  want.resize(kTextRows);
  EXPECT_EQ(host.rowsAtShowMode, want);
  EXPECT_EQ(pc->vga().mode(), 0x03);
  EXPECT_EQ(screenRows(*pc), std::vector<std::string>(kTextRows));  // the mode set cleared the screen
  EXPECT_EQ(pc->textConsole().cursor(), (machine::TextCursor{0, 0}));
}

TEST(TextScreen, TeletypeMovesTheCursorAsTheBiosDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> rows;
    machine::TextCursor cursor;
  };
  const std::string full(kTextColumns, 'x');
  const Case cases[] = {
      {"carriage return", "abc\rX", {"Xbc"}, {1, 0}},
      {"line feed keeps the column", "ab\ncd", {"ab", "  cd"}, {4, 1}},
      {"backspace moves back without erasing", "abc\b\bX", {"aXc"}, {2, 0}},
      {"backspace stops at the left edge", "\b\bX", {"X"}, {1, 0}},
      {"the bell writes nothing", "a\ab", {"ab"}, {2, 0}},
      {"the 81st character wraps", full + "y", {full, "y"}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AttachedPc pc;
    teletype(*pc, c.text);
    std::vector<std::string> want = c.rows;
    want.resize(kTextRows);
    EXPECT_EQ(screenRows(*pc), want);
    EXPECT_EQ(pc->textConsole().cursor(), c.cursor);
  }
}

TEST(TextScreen, TheBottomLineScrollsUpTakingTheAttributeUnderTheCursor) {
  AttachedPc pc;
  for (int r = 0; r < kTextRows; ++r) teletype(*pc, "line " + std::to_string(r) + (r + 1 < kTextRows ? "\r\n" : ""));
  // Colour the first cell of the bottom line (BIOS functions 02h and 09h:
  // yellow on blue), where the carriage return leaves the cursor.
  machine::CpuRegisters regs;
  regs.ax = 0x0200;
  regs.dx = 0x1800;
  pc->callInterrupt(0x10, regs);
  regs.ax = 0x0900 | 'l';
  regs.bx = 0x1E;
  regs.cx = 1;
  pc->callInterrupt(0x10, regs);
  teletype(*pc, "\r\nlast");
  const std::vector<std::string> rows = screenRows(*pc);
  EXPECT_EQ(rows.front(), "line 1");
  EXPECT_EQ(rows[kTextRows - 2], "line 24");
  EXPECT_EQ(rows[kTextRows - 1], "last");
  EXPECT_EQ(pc->textConsole().attribute(40, kTextRows - 1), 0x1E);
  EXPECT_EQ(pc->textConsole().attribute(40, kTextRows - 2), machine::kDefaultAttribute);
}

TEST(TextScreen, ModeSetsClearTheScreenUnlessToldToKeepIt) {
  AttachedPc pc;
  teletype(*pc, "hello");
  EXPECT_EQ(pc->memory().read8(0x449), 0x03);  // the BIOS data area's mode: a PC starts in text mode
  int10(*pc, 0x0013);
  EXPECT_EQ(pc->vga().mode(), 0x13);
  EXPECT_EQ(pc->memory().read8(0x449), 0x13);
  int10(*pc, 0x0003);
  EXPECT_EQ(pc->memory().read8(0x449), 0x03);
  EXPECT_EQ(screenRows(*pc), std::vector<std::string>(kTextRows));
  EXPECT_TRUE(everyAttributeIs(*pc, machine::kDefaultAttribute));
  EXPECT_EQ(pc->textConsole().cursor(), (machine::TextCursor{0, 0}));
  teletype(*pc, "kept");
  int10(*pc, 0x0083);
  EXPECT_EQ(screenRows(*pc).front(), "kept");
}

// Keys typed on the PC's keyboard: set-1 bytes at port 60h, the BIOS's
// IRQ 1 handler, its buffer, DOS function 08h.
TEST(TextScreen, KeyboardCodesReachDosThroughTheBios) {
  AttachedPc pc;
  const std::vector<std::uint8_t> bytes = {
      0x02, 0x82,                    // 1
      0x2A, 0x10, 0x90, 0xAA,        // Shift+Q
      0x10, 0x90,                    // q
      0xE0, 0x48, 0xE0, 0xC8,        // the grey Up key
      0x1C, 0x9C,                    // Enter
      0x01, 0x81,                    // Esc
      0x3A, 0xBA, 0x1E, 0x9E, 0x3A,  // Caps Lock, a, Caps Lock
      0x1E,                          // a
  };
  for (std::uint8_t b : bytes) pc->keyboard().sendByte(0, b);
  pc->sti();
  pc->advanceTo(pc->now() + 1'000'000);
  std::vector<int> got;
  for (int i = 0; i < 8; ++i) {
    machine::CpuRegisters regs;
    regs.ax = 0x0800;
    pc->callInterrupt(0x21, regs);
    got.push_back(regs.al());
  }
  EXPECT_EQ(got, (std::vector<int>{'1', 'Q', 'q', 0, 0x48, 13, 27, 'A'}));
  machine::CpuRegisters regs;
  regs.ax = 0x0800;
  pc->callInterrupt(0x21, regs);
  EXPECT_EQ(regs.al(), 'a');
}

TEST(TextScreen, TheFontDrawsEveryPrintableCharacterApart) {
  std::set<std::string> seen;
  for (int c = 0x20; c <= 0x7E; ++c) {
    std::string rows;
    for (int r = 0; r < machine::kGlyphHeight; ++r)
      rows.push_back(static_cast<char>(machine::glyphRow(static_cast<std::uint8_t>(c), r)));
    EXPECT_EQ(rows.front(), 0) << char(c);  // the top and bottom rows keep lines apart
    EXPECT_EQ(rows.back(), 0) << char(c);
    for (char bits : rows) EXPECT_EQ(bits & 0x01, 0) << char(c);  // the eighth column: spacing
    EXPECT_TRUE(seen.insert(rows).second) << char(c) << " looks like another character";
    if (c != ' ') {
      EXPECT_NE(std::count(rows.begin(), rows.end(), '\0'), machine::kGlyphHeight) << char(c);
    }
  }
  EXPECT_EQ(machine::glyphRow(0x00, 8), 0);
  EXPECT_EQ(machine::glyphRow(0xDB, 8), 0);
}

TEST(TextScreen, ItsPictureAsPngShowsTheFontInTheCellsColours) {
  AttachedPc pc;
  teletype(*pc, "\r\n Ding ding bramwip ding.\r\n");
  machine::CpuRegisters regs;
  regs.ax = 0x0200;
  regs.dx = 0x0305;  // row 3, column 5
  pc->callInterrupt(0x10, regs);
  regs.ax = 0x0900 | 'W';
  regs.bx = 0x1E;  // yellow on blue
  regs.cx = 3;
  pc->callInterrupt(0x10, regs);
  regs.ax = 0x0200;
  regs.dx = 0x0405;
  pc->callInterrupt(0x10, regs);
  regs.ax = 0x0900 | 'B';
  regs.bx = 0xCF;  // blinking white on red
  regs.cx = 2;
  pc->callInterrupt(0x10, regs);
  const machine::TextCursor cursor{7, 10};

  const auto cells = pc->memory().block(machine::kTextMemory, machine::kTextBytes);
  const fs::path dir = fs::temp_directory_path() / ("vorkel-text-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (bool blinkOn : {true, false}) {
    SCOPED_TRACE(blinkOn ? "blinking characters shown" : "blinking characters hidden");
    std::vector<std::uint8_t> picture(machine::kTextPixels);
    machine::renderTextScreen(cells, cursor, /*cursorOn=*/true, blinkOn, picture);
    const fs::path file = dir / "text.png";
    ASSERT_EQ(host::writeIndexedPng(file, machine::kTextPixelWidth, machine::kTextPixelHeight, picture,
                                    pc->vga().palette()),
              "");
    const auto png = vorkel::testing::readPng(file);
    ASSERT_TRUE(png);
    ASSERT_TRUE(png->indexed);
    ASSERT_EQ(png->width, 720);
    ASSERT_EQ(png->height, 400);
    // The BIOS colours, light grey 7 among them, in the PNG's palette.
    EXPECT_EQ(png->palette[7 * 3], 0xAA);
    EXPECT_EQ(png->palette[14 * 3 + 2], 0x55);
    for (int y = 0; y < 400; ++y) {
      for (int x = 0; x < 720; ++x) {
        const int column = x / 9, row = y / 16, gx = x % 9, gy = y % 16;
        const std::uint8_t c = cells[(row * 80 + column) * 2];
        const std::uint8_t a = cells[(row * 80 + column) * 2 + 1];
        bool ink = gx < 8 && (machine::glyphRow(c, gy) & (0x80 >> gx));
        if ((a & 0x80) && !blinkOn) ink = false;
        if (column == cursor.column && row == cursor.row && gy >= 14) ink = true;
        const int want = ink ? (a & 0x0F) : ((a >> 4) & 0x07);
        ASSERT_EQ(png->pixels[static_cast<std::size_t>(y) * 720 + x], want) << x << "," << y;
      }
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorkel
