#include "host/window/speakers.h"

#include <cstring>
#include <string>

#ifdef VORKEL_HAVE_SDL
#include <SDL.h>
#include <dlfcn.h>
#endif

namespace vorkel::host {

namespace {
constexpr std::uint32_t kWantedRate = 48000;
constexpr std::uint16_t kWantedChunk = 1024;
constexpr int kDrainWaits = 50;  // of 10 ms each, when closing: half a second at most
}  // namespace

AudioOut::~AudioOut() { close(); }

void AudioOut::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  if (queue_) queue_->write(format, bytes);
}

#ifdef VORKEL_HAVE_SDL

namespace {

// SDL's audio calls, taken from the library when a sound output first
// opens: a program that only renders to files (vorkel-play --out) then
// never loads SDL and the forty libraries behind it, which would take most
// of its start-up time. Where the program links SDL itself (the window),
// this finds the same copy.
struct SdlAudio {
  decltype(&SDL_SetHint) setHint = nullptr;
  decltype(&SDL_InitSubSystem) initSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) quitSubSystem = nullptr;
  decltype(&SDL_GetError) getError = nullptr;
  decltype(&SDL_OpenAudioDevice) openAudioDevice = nullptr;
  decltype(&SDL_PauseAudioDevice) pauseAudioDevice = nullptr;
  decltype(&SDL_CloseAudioDevice) closeAudioDevice = nullptr;
  decltype(&SDL_Delay) delay = nullptr;
  std::string error;  // why it could not be loaded, else ""
};

template <typename F>
bool take(void* library, const char* name, F& f) {
  f = reinterpret_cast<F>(dlsym(library, name));
  return f != nullptr;
}

const SdlAudio& sdl() {
  static const SdlAudio loaded = [] {
    SdlAudio a;
    void* library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* why = dlerror();
      a.error = std::string("SDL could not be loaded: ") + (why ? why : "libSDL2-2.0.so.0 not found");
      return a;
    }
    // Kept loaded for the rest of the process, as SDL itself expects.
    const bool all = take(library, "SDL_SetHint", a.setHint) && take(library, "SDL_InitSubSystem", a.initSubSystem) &&
                     take(library, "SDL_QuitSubSystem", a.quitSubSystem) && take(library, "SDL_GetError", a.getError) &&
                     take(library, "SDL_OpenAudioDevice", a.openAudioDevice) &&
                     take(library, "SDL_PauseAudioDevice", a.pauseAudioDevice) &&
                     take(library, "SDL_CloseAudioDevice", a.closeAudioDevice) && take(library, "SDL_Delay", a.delay);
    if (!all) a.error = "SDL could not be loaded: libSDL2-2.0.so.0 lacks its audio calls";
    return a;
  }();
  return loaded;
}

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// libasound prints its complaints (no card, no configuration for a device)
// straight to standard error, whoever called it; SDL loads it on its own.
// Its handler is set here first, in the same copy of the library that SDL
// will load, so that its noise never reaches the user's terminal: our own
// one line says what is wrong.
void silenceSoundLibraries() {
  static bool done = false;
  if (done) return;
  done = true;
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&ignoreAlsaMessage);
  // Kept loaded: SDL's copy is this one, and the handler lives in it.
}

}  // namespace

std::string AudioOut::open() {
  if (device_) return "";
  // Ctrl+C and SIGTERM stay the program's: SDL would turn them into quit
  // events that nobody here reads.
  const SdlAudio& sdlAudio = sdl();
  if (!sdlAudio.error.empty()) return "no sound device: " + sdlAudio.error;
  sdlAudio.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  silenceSoundLibraries();
  if (sdlAudio.initSubSystem(SDL_INIT_AUDIO) != 0) return std::string("no sound device: ") + sdlAudio.getError();
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = kWantedRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kWantedChunk;
  want.callback = &AudioOut::callback;
  want.userdata = this;
  // The device opens paused: its callback runs only once the queue is there.
  SDL_AudioDeviceID id = sdlAudio.openAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (id == 0) {
    const std::string why = sdlAudio.getError();
    sdlAudio.quitSubSystem(SDL_INIT_AUDIO);
    return "could not open the sound output: " + why;
  }
  deviceRate_ = static_cast<std::uint32_t>(have.freq);
  // Two callbacks' worth and 40 ms more: enough to ride out the machine's
  // bursts without a delay one would hear.
  queue_ = std::make_unique<AudioStreamQueue>(deviceRate_, 2u * have.samples + deviceRate_ / 25);
  device_ = id;
  sdlAudio.pauseAudioDevice(id, 0);
  return "";
}

std::string AudioOut::close() {
  if (!device_) return "";
  queue_->beginClosing();
  const SdlAudio& sdlAudio = sdl();  // loaded: the device is open
  for (int i = 0; i < kDrainWaits && queue_->queued() > 0; ++i) sdlAudio.delay(10);
  sdlAudio.closeAudioDevice(device_);
  sdlAudio.quitSubSystem(SDL_INIT_AUDIO);
  device_ = 0;
  std::string note;
  if (const std::uint64_t n = queue_->underruns())
    note = "the sound output ran dry " + std::to_string(n) + (n == 1 ? " time" : " times");
  if (const std::uint64_t d = queue_->dropped())
    note += (note.empty() ? "" : "; ") + std::to_string(d) + " sound frames found the queue full";
  return note;
}

void AudioOut::callback(void* self, std::uint8_t* stream, int length) {
  auto* out = static_cast<AudioOut*>(self);
  const std::size_t frames = static_cast<std::size_t>(length) / sizeof(StereoFrame);
  if (!out->queue_) {
    std::memset(stream, 0, static_cast<std::size_t>(length));
    return;
  }
  out->queue_->fill(reinterpret_cast<StereoFrame*>(stream), frames);
}

#else

std::string AudioOut::open() { return "this build has no SDL, so no live sound (--wav renders to a file)"; }
std::string AudioOut::close() { return ""; }
void AudioOut::callback(void*, std::uint8_t*, int) {}

#endif

}  // namespace vorkel::host
