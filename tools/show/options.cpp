#include "tools/show/options.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace vorkel::tools {

namespace {

constexpr std::uint32_t kMinimumMemory = 1u << 20;

std::optional<std::uint64_t> parseUnsigned(const std::string& s, int base = 10) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<double> parseSeconds(const std::string& s) {
  try {
    std::size_t used = 0;
    const double v = std::stod(s, &used);
    if (used != s.size() || !std::isfinite(v) || v < 0) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// "220,7,1": port in hexadecimal (an h behind it is allowed), IRQ, DMA.
bool parseCard(const std::string& text, std::size_t fields, std::uint16_t& port, std::uint8_t& irq,
               std::uint8_t* dma) {
  auto parts = splitCommas(text);
  if (parts.size() != fields) return false;
  std::string portText = parts[0];
  if (!portText.empty() && (portText.back() == 'h' || portText.back() == 'H')) portText.pop_back();
  auto p = parseUnsigned(portText, 16);
  auto i = parseUnsigned(parts[1]);
  if (!p || *p > 0xFFF0 || !i || *i > 15) return false;
  port = static_cast<std::uint16_t>(*p);
  irq = static_cast<std::uint8_t>(*i);
  if (dma) {
    auto d = parseUnsigned(parts[2]);
    if (!d || *d > 3) return false;
    *dma = static_cast<std::uint8_t>(*d);
  }
  return true;
}

}  // namespace

std::optional<std::uint32_t> parseMemorySize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t unit = 1;
  std::string digits = text;
  const char last = digits.back();
  if (last == 'K' || last == 'k') unit = 1u << 10;
  if (last == 'M' || last == 'm') unit = 1u << 20;
  if (unit != 1) digits.pop_back();
  auto v = parseUnsigned(digits);
  if (!v || *v == 0 || *v > (4096ull << 20) / unit) return std::nullopt;
  const std::uint64_t bytes = *v * unit;
  if (bytes < kMinimumMemory || bytes > 0xFFFFF000ull) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

std::string showUsage() {
  return "usage: vorkel [options]\n"
         "Shows the demo in a window, with its sound dialog in the terminal; without a\n"
         "display, records it into vorkel-show/ instead.\n"
         "  --record DIR         render the show without a window into DIR: video.mp4 (or frames/ without\n"
         "                       ffmpeg) and audio.wav, the card's sound for the whole recording (none\n"
         "                       when no sound is chosen) (default: show it in a window)\n"
         "  --trace DIR          write frames.bin, palettes.bin and frames.jsonl into DIR (default: no trace)\n"
         "  --trace-from S       trace from S seconds of show time on (default: 0, the start)\n"
         "  --trace-to S         trace up to S seconds of show time (default: the end)\n"
         "  --keys TEXT          keys for the sound dialog, in order, e.g. 142 or q (default: none; in a\n"
         "                       window further keys come from the terminal)\n"
         "  --quit-after S       press Esc S seconds after the show starts (default: 75 without a window,\n"
         "                       never in a window)\n"
         "  --fps N|max          frames per second the emulated PC draws; max: as fast as the host can, in\n"
         "                       a window only (default: 70)\n"
         "  --memory SIZE        memory of the PC, e.g. 16M, 4096K, at least 1M (default: 16M)\n"
         "  --drive DIR          the DOS current directory (default: .)\n"
         "  --sb PORT,IRQ,DMA    Sound Blaster Pro card (default: 220,7,1)\n"
         "  --no-sb              no Sound Blaster card (default: the card is installed)\n"
         "  --gus PORT,IRQ       Gravis UltraSound card (default: 240,11)\n"
         "  --no-gus             no UltraSound card (default: the card is installed)\n"
         "  --fullscreen         start in full screen; Alt+Enter toggles (default: a window)\n"
         "  --scale N            first window size: N times 320x240, or 320x200 with --no-aspect, N from 1\n"
         "                       to 16 (default: 3)\n"
         "  --no-aspect          square pixels instead of 4:3 (default: 4:3, pixels 1.2 times as tall as wide)\n"
         "  --wav FILE           also write the sound card's output to FILE, none when no sound is chosen\n"
         "                       (default: none)\n"
         "  --help               this text\n"
         "  --version            the version\n"
         "In the window: F12 saves the frame as two PNG files in the current folder; closing the\n"
         "window ends the show as Esc does.\n";
}

ParseResult parseShowOptions(int argc, const char* const* argv) {
  ParseResult result;
  ShowOptions& o = result.options;
  auto fail = [&](const std::string& message) {
    result.error = message;
    return result;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--record") {
      if (!value(v) || v.empty()) return fail("--record needs a folder");
      o.record = v;
    } else if (arg == "--trace") {
      if (!value(v) || v.empty()) return fail("--trace needs a folder");
      o.trace = v;
    } else if (arg == "--trace-from" || arg == "--trace-to" || arg == "--quit-after") {
      if (!value(v)) return fail(arg + " needs a number of seconds");
      auto s = parseSeconds(v);
      if (!s) return fail(arg + " needs a number of seconds, not '" + v + "'");
      (arg == "--trace-from" ? o.traceFrom : arg == "--trace-to" ? o.traceTo : o.quitAfter) = *s;
    } else if (arg == "--keys") {
      if (!value(v)) return fail("--keys needs the keys");
      o.keys = v;
    } else if (arg == "--fps") {
      if (!value(v)) return fail("--fps needs a number or max");
      if (v == "max") {
        o.fps.reset();
      } else {
        auto n = parseUnsigned(v);
        if (!n || *n == 0 || *n > 10000) return fail("--fps needs a number from 1 to 10000 or max, not '" + v + "'");
        o.fps = static_cast<std::uint32_t>(*n);
      }
    } else if (arg == "--memory") {
      if (!value(v)) return fail("--memory needs a size");
      auto bytes = parseMemorySize(v);
      if (!bytes) return fail("--memory needs a size from 1M to 4095M, such as 16M or 4096K, not '" + v + "'");
      o.memoryBytes = *bytes;
    } else if (arg == "--drive") {
      if (!value(v)) return fail("--drive needs a folder");
      std::error_code ec;
      if (!std::filesystem::is_directory(v, ec)) return fail("--drive: '" + v + "' is not a folder");
      o.drive = v;
    } else if (arg == "--sb") {
      if (!value(v) || !parseCard(v, 3, o.soundBlaster.port, o.soundBlaster.irq, &o.soundBlaster.dma))
        return fail("--sb needs PORT,IRQ,DMA such as 220,7,1");
      o.soundBlaster.installed = true;
    } else if (arg == "--no-sb") {
      o.soundBlaster.installed = false;
    } else if (arg == "--gus") {
      if (!value(v) || !parseCard(v, 2, o.ultraSound.port, o.ultraSound.irq, nullptr))
        return fail("--gus needs PORT,IRQ such as 240,11");
      o.ultraSound.installed = true;
    } else if (arg == "--no-gus") {
      o.ultraSound.installed = false;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--scale") {
      if (!value(v)) return fail("--scale needs a number");
      auto n = parseUnsigned(v);
      if (!n || *n == 0 || *n > 16) return fail("--scale needs a number from 1 to 16, not '" + v + "'");
      o.scale = static_cast<std::uint32_t>(*n);
    } else if (arg == "--no-aspect") {
      o.aspect = false;
    } else if (arg == "--wav") {
      if (!value(v) || v.empty()) return fail("--wav needs a file");
      o.wav = v;
    } else {
      return fail("unknown option '" + arg + "'");
    }
  }
  if ((o.traceFrom || o.traceTo) && !o.trace) return fail("--trace-from and --trace-to go with --trace");
  if (o.traceFrom && o.traceTo && *o.traceFrom > *o.traceTo) return fail("--trace-from lies after --trace-to");
  if (o.headless() && !o.fps) return fail("--fps max needs a window: a recording runs on the virtual clock");
  return result;
}

}  // namespace vorkel::tools
