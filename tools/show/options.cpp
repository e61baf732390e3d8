/*
 * Turns the command line and config file of the show into a ShowOptions. defineOptions declares
 * the options once, for both parseShowOptions and showUsage, so that parsing and help cannot drift
 * apart. Each option checks its own value and stores it through a reference into the ShowOptions,
 * which therefore has to outlive the use of the CommandLine. Rules that involve several options
 * stand in one check at the end of defineOptions. The small parsers above it report bad text as an
 * empty optional or false, and the option turns that into a refusal with its own wording.
 */
#include "tools/show/options.h"

#include "tools/show/data_search.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "host/frame_pixels.h"
#include "tools/cli/command_line.h"

namespace vorkel::tools {

namespace {

constexpr std::uint32_t kMinimumMemory = 1u << 20;
// The help and refusal texts below spell these limits out by hand (10000, 16, 0.25 to 8, IRQ 15,
// DMA 3), so a change here has to be made there too.
constexpr std::uint64_t kMaxFps = 10000;
constexpr std::uint64_t kMaxScale = 16;
constexpr double kMinSpeed = 0.25, kMaxSpeed = 8;
constexpr std::uint64_t kMaxPort = 0xFFF0, kMaxIrq = 15, kMaxDma = 3;

// Takes the text only if all of it is a number. Signs, spaces and a 0x prefix are refused: "0x220"
// in base 16 stops at the x, so end falls short of the text's end. A value too large for 64 bits
// comes back as an error in ec.
std::optional<std::uint64_t> parseUnsigned(const std::string& s, int base) {
  std::uint64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Keeps empty pieces, so the number of parts is one more than the number of commas: "220,,1" gives
// three parts and an empty string gives one. parseCard relies on this when it counts the fields.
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

// "220,7,1": the port in hexadecimal as cards are labelled (an h behind it
// is allowed), IRQ and DMA in decimal.
bool parseCard(const std::string& text, std::size_t fields, std::uint16_t& port, std::uint8_t& irq, std::uint8_t* dma) {
  // fields has to be 3 when dma is given and 2 when it is null. The count is checked first, so
  // that parts[1] and parts[2] exist when they are read.
  auto parts = splitCommas(text);
  if (parts.size() != fields) return false;
  std::string portText = parts[0];
  // "220h" and "220" both give 0x220, which is 544. A lone "h" leaves an empty text, which
  // parseUnsigned refuses.
  if (!portText.empty() && (portText.back() == 'h' || portText.back() == 'H')) portText.pop_back();
  const auto p = parseUnsigned(portText, 16);
  if (!p || *p > kMaxPort) return false;
  // The reader throws on a bad number. That becomes false here, so that the option can answer with
  // the whole PORT,IRQ,DMA form instead of a message about one field.
  try {
    irq = static_cast<std::uint8_t>(cli::readWholeNumber(parts[1], 0, kMaxIrq));
    if (dma) *dma = static_cast<std::uint8_t>(cli::readWholeNumber(parts[2], 0, kMaxDma));
  } catch (const cli::Refused&) {
    return false;
  }
  port = static_cast<std::uint16_t>(*p);
  return true;
}

constexpr const char* kVideoSizes =
    "native, 1600x1200 or WxH: a whole multiple of 320x200 or an even 4:3 size such as 1440x1080, sides up to 8000";

// "native", "640x400": the size, or nullopt when the frames cannot be
// enlarged to it by nearest neighbour.
std::optional<std::pair<int, int>> parseVideoSize(const std::string& v) {
  if (v == "native") return std::pair{host::kFrameWidth, host::kFrameHeight};
  const std::size_t x = v.find('x');
  if (x == std::string::npos) return std::nullopt;
  try {
    // The limit of 100000 only keeps the value within an int. Which sizes are really allowed is
    // decided by refuseVideoSize below, whose empty answer means the size is accepted.
    const auto w = static_cast<int>(cli::readWholeNumber(v.substr(0, x), 1, 100000));
    const auto h = static_cast<int>(cli::readWholeNumber(v.substr(x + 1), 1, 100000));
    if (!host::refuseVideoSize(w, h).empty()) return std::nullopt;
    return std::pair{w, h};
  } catch (const cli::Refused&) {
    return std::nullopt;
  }
}

// "a, b or c".
std::string listOf(const std::vector<std::string>& names) {
  std::string list;
  // The first name is tested for before the last, so a single name gets no " or " in front. Two
  // names give "a or b", and an empty list gives an empty string.
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return list;
}

// The setters and lambdas hold references into o and run only when c parses, so o must still be
// alive then. Options marked configurable() may also stand in the config file, and the footer
// lists the others by name. A new option that describes a single run should stay unmarked.
void defineOptions(cli::CommandLine& c, ShowOptions& o) {
  using cli::kLongestSeconds;
  c.option("--record", "DIR",
           "render the show without a window into DIR: video.mp4 (or frames/ without ffmpeg) and audio.wav, "
           "the card's sound for the whole recording (none when no sound is chosen); it replaces an earlier "
           "recording in DIR: what it does not write anew is removed once its own files are whole, and a frames/ "
           "that holds other files is refused (default: show it in a window)",
           cli::path(o.record));
  c.option("--trace", "DIR", "write frames.bin, palettes.bin and frames.jsonl into DIR (default: no trace)",
           cli::path(o.trace));
  c.option("--trace-from", "S", "trace from S seconds of show time on (default: 0, the start)",
           cli::seconds(o.traceFrom, 0, kLongestSeconds));
  c.option("--trace-to", "S", "trace up to S seconds of show time (default: the end)",
           cli::seconds(o.traceTo, 0, kLongestSeconds));
  c.option("--keys", "TEXT",
           "keys for the sound dialog, in order, e.g. 142 or q (default: none; further keys come from the "
           "window and the terminal)",
           cli::text(o.keys))
      .configurable();
  c.option("--quit-after", "S",
           "press Esc S seconds after the show starts, S up to 86400 (default: 75 without a window, never in a "
           "window)",
           cli::seconds(o.quitAfter, 0, kLongestSeconds));
  c.option("--start-at", "S",
           "begin at S seconds of show time: the PC runs there on the virtual clock, with the dialog's answers, "
           "then the show goes on in the window, or the recording or trace starts there (default: 0)",
           cli::seconds(o.startAt, 0, kLongestSeconds));
  c.option("--speed", "N",
           "in a window, the show's clock runs N times as fast as the host's, N from 0.25 to 8, the sound pitched "
           "with it (default: 1)",
           [&o](const std::string& v) {
             // Used here as a reader of fractional numbers. Its refusal is replaced by one that
             // states the range of this option.
             try {
               o.speed = cli::readSeconds(v, kMinSpeed, kMaxSpeed);
             } catch (const cli::Refused&) {
               throw cli::Refused("a number from 0.25 to 8");
             }
           })
      .configurable();
  c.option("--fps", "N|max",
           "frames per second the emulated PC draws, N from 1 to 10000; max: as fast as the host can, in a window "
           "only (default: 70)",
           [&o](const std::string& v) {
             // An empty fps stands for no limit. Whether that is allowed depends on there being a
             // window, which other options decide, so it is left to the check at the end.
             if (v == "max") {
               o.fps.reset();
               return;
             }
             try {
               o.fps = static_cast<std::uint32_t>(cli::readWholeNumber(v, 1, kMaxFps));
             } catch (const cli::Refused&) {
               throw cli::Refused("a whole number from 1 to 10000 or max");
             }
           })
      .configurable();
  c.option("--memory", "SIZE", "memory of the PC, e.g. 16M, 4096K, at least 1M (default: 16M)",
           [&o](const std::string& v) {
             const auto bytes = parseMemorySize(v);
             if (!bytes) throw cli::Refused("a size from 1M to 4095M, such as 16M or 4096K");
             o.memoryBytes = *bytes;
           })
      .configurable();
  c.option("--drive", "DIR", "the DOS current directory (default: .)", [&o](const std::string& v) {
     // With the error_code overload a path that cannot be examined does not throw: it counts as no
     // folder and gets the same refusal.
     std::error_code ec;
     if (!std::filesystem::is_directory(v, ec)) throw cli::Refused("the name of a folder");
     o.drive = v;
   }).configurable();
  c.option("--data", "FILE", "the data file to show (default: found as below)", [&o](const std::string& v) {
     std::error_code ec;
     if (!std::filesystem::is_regular_file(v, ec)) throw cli::Refused("the name of a file");
     o.data = v;
   }).configurable();
  c.option("--sb", "PORT,IRQ,DMA", "Sound Blaster Pro card, the port in hexadecimal (default: 220,7,1)",
           [&o](const std::string& v) {
             if (!parseCard(v, 3, o.soundBlaster.port, o.soundBlaster.irq, &o.soundBlaster.dma))
               throw cli::Refused("PORT,IRQ,DMA such as 220,7,1 (IRQ up to 15, DMA up to 3)");
             // Naming a card's settings also installs it, so --sb undoes a --no-sb that was
             // applied before it.
             o.soundBlaster.installed = true;
           })
      .configurable();
  c.flag("--no-sb", "no Sound Blaster card (default: the card is installed)", [&o] {
     o.soundBlaster.installed = false;
   }).configurable();
  c.option("--gus", "PORT,IRQ", "Gravis UltraSound card, the port in hexadecimal (default: 240,11)",
           [&o](const std::string& v) {
             // This card has no DMA field, so two parts are asked for and the null pointer makes
             // parseCard skip the third.
             if (!parseCard(v, 2, o.ultraSound.port, o.ultraSound.irq, nullptr))
               throw cli::Refused("PORT,IRQ such as 240,11 (IRQ up to 15)");
             o.ultraSound.installed = true;
           })
      .configurable();
  c.flag("--no-gus", "no UltraSound card (default: the card is installed)", [&o] {
     o.ultraSound.installed = false;
   }).configurable();
  c.flag("--fullscreen", "start in full screen; Alt+Enter toggles (default: a window)", [&o] {
     o.fullscreen = true;
   }).configurable();
  c.option("--scale", "N",
           "first window size: N times 320x240, or 320x200 with --no-aspect, N from 1 to 16 (default: 3)",
           cli::wholeNumber(o.scale, std::uint32_t{1}, static_cast<std::uint32_t>(kMaxScale)))
      .configurable();
  c.flag("--no-aspect", "square pixels instead of 4:3 (default: 4:3, pixels 1.2 times as tall as wide)", [&o] {
     o.aspect = false;
   }).configurable();
  c.option("--wav", "FILE", "also write the sound card's output to FILE, none when no sound is chosen (default: none)",
           cli::path(o.wav));
  c.option("--screenshot-dir", "DIR", "where F12 saves (default: $XDG_PICTURES_DIR/vorkel, else ~/Pictures/vorkel)",
           cli::path(o.screenshotDir))
      .configurable();
  c.option("--video-size", "native|1600x1200|WxH",
           "the recording's picture: native 320x200, or enlarged by whole pixels to a multiple of 320x200 or to "
           "any even 4:3 size; the pixels are shown 4:3 either way (default: 1600x1200, native when lossless)",
           [&o](const std::string& v) {
             const auto size = parseVideoSize(v);
             if (!size) throw cli::Refused(kVideoSizes);
             // The check below takes a width above 0 to mean that a size was chosen. "native" is
             // stored as 320x200 like any other size, so it goes together with lossless.
             o.videoWidth = size->first;
             o.videoHeight = size->second;
           })
      .configurable();
  c.option("--video-codec", "h264|lossless",
           "h264: small, for any player; lossless: the exact pixels at 320x200 (RGB, qp 0) (default: h264)",
           cli::choice(o.videoCodec, {{"h264", host::VideoCodec::kH264}, {"lossless", host::VideoCodec::kLossless}}))
      .configurable();
  // The list of options the config file cannot hold is made at this point, so an option defined
  // after the footer would be missing from it.
  c.footer(
      "In the window: F12 saves what is on screen as PNG files in the screenshot\n"
      "folder; closing the window ends the show as Esc does. Once the show runs:\n"
      "Pause or P pauses, . steps a frame while paused, Tab held runs four times as\n"
      "fast, Left and Right seek 5 s, Home goes back to the start, F1 shows or hides\n"
      "the on-screen display (during the sound dialog these keys are the dialog's).\n" +
      cli::wrapText("Defaults come from the config file, in lines named after the long options such as "
                    "`scale = 4` or `fullscreen = true`; the command line overrides them. It holds no " +
                    listOf(c.unconfigurable()) + ": those are what a single run does.") +
      "\n" + std::string(kDataSearchHelp));
  // These rules compare options with one another, and the options may be given in any order, so no
  // single setter could test them.
  c.check([&o] {
    // This asks whether the times were given, not what they are: --trace-from 0 without --trace is
    // refused too. Equal times for from and to pass the next test.
    if ((o.traceFrom || o.traceTo) && !o.trace) throw cli::UsageError("--trace-from and --trace-to go with --trace");
    if (o.traceFrom && o.traceTo && *o.traceFrom > *o.traceTo)
      throw cli::UsageError("--trace-from lies after --trace-to");
    // Equal times are refused as well: starting at 30 and quitting at 30 would leave nothing to
    // show, while quitting at 30.5 passes.
    if (o.startAt && o.quitAfter && *o.quitAfter <= *o.startAt)
      throw cli::UsageError("--quit-after lies before --start-at: the show would end before it begins");
    // Covers the case the test above cannot see: no --quit-after was given, but a run without a
    // window still ends at its default time.
    if (o.headless())
      if (const std::string why = headlessStartFault(o); !why.empty()) throw cli::UsageError(why);
    if (o.videoCodec == host::VideoCodec::kLossless && o.videoWidth > 0 &&
        (o.videoWidth != host::kFrameWidth || o.videoHeight != host::kFrameHeight))
      throw cli::UsageError("--video-codec lossless keeps the exact 320x200 pixels: its --video-size is native");
    // fps is empty only after "max", which has no fixed step for the virtual clock to follow.
    if (o.headless() && !o.fps)
      throw cli::UsageError("--fps max needs a window: a recording runs on the virtual clock");
  });
}

constexpr const char* kConfigShown = "~/.config/vorkel/vorkel.conf, or in $XDG_CONFIG_HOME when set";

constexpr const char* kDescription =
    "Shows the demo in a window, its sound dialog on the PC's text screen there\n"
    "(and in the terminal, when there is one); without a display, records it into\n"
    "vorkel-show/ instead, taking the dialog's keys from the terminal.";

}  // namespace

// Without a suffix the number counts bytes: "1048576" is the same as "1M" or "1024K". One suffix
// letter is taken off, and the rest must be decimal digits only, so "16MB" is refused.
std::optional<std::uint32_t> parseMemorySize(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t unit = 1;
  std::string digits = text;
  const char last = digits.back();
  if (last == 'K' || last == 'k') unit = 1u << 10;
  if (last == 'M' || last == 'm') unit = 1u << 20;
  if (unit != 1) digits.pop_back();
  auto v = parseUnsigned(digits, 10);
  // Dividing the limit, rather than multiplying the number first, keeps the product below from
  // overflowing. "4096M" just passes here, since the limit for M is 4096.
  if (!v || *v == 0 || *v > (4096ull << 20) / unit) return std::nullopt;
  const std::uint64_t bytes = *v * unit;
  // Here "4096M" is refused, as its 4294967296 bytes do not fit in 32 bits. "4095M" is 4293918720
  // and passes, so the cast below loses nothing.
  if (bytes < kMinimumMemory || bytes > 0xFFFFF000ull) return std::nullopt;
  return static_cast<std::uint32_t>(bytes);
}

// An empty string means no fault. The function does not ask whether the run has a window, so the
// caller tests headless() first. A given --quit-after ends it early, because the check compares
// those two itself. A start exactly at the default end is a fault: with 75 s, 75 is refused and
// 74.5 is not.
std::string headlessStartFault(const ShowOptions& o) {
  if (!o.startAt || o.quitAfter || *o.startAt < kHeadlessQuitAfter) return "";
  char text[200];
  std::snprintf(text, sizeof text,
                "--start-at %g lies after the end of a run without a window, %g s (the default --quit-after): give "
                "--quit-after too",
                *o.startAt, kHeadlessQuitAfter);
  // The return makes a std::string of the local buffer, so nothing points into it afterwards.
  return text;
}

// Nothing is parsed here: the options serve only as targets for the setters. They are declared
// before c, so they outlive it.
std::string showUsage() {
  ShowOptions o;
  cli::CommandLine c("vorkel", "[options]", kDescription);
  c.configFile(cli::userConfigFile("vorkel"), kConfigShown);
  defineOptions(c, o);
  return c.help();
}

// A null config means the user's own config file; a given path is used in its place. The setters
// write straight into result.options while run() works, so only the outcome is left to store.
ParseResult parseShowOptions(int argc, const char* const* argv, const std::filesystem::path* config) {
  ParseResult result;
  cli::CommandLine c("vorkel", "[options]", kDescription);
  c.configFile(config ? *config : cli::userConfigFile("vorkel"), kConfigShown);
  defineOptions(c, result.options);
  result.outcome = c.run(argc, argv);
  return result;
}

}  // namespace vorkel::tools
