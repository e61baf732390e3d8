// What an MP4 file holds, read from its boxes: enough to tell a whole file
// from a cut, a false or an empty one. A program that says it made a file
// (ffmpeg ending with 0) is believed only once the file reads so.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace vorkel::host {

struct Mp4Contents {
  int videoTracks = 0, soundTracks = 0;
  double seconds = 0;  // the movie header's duration
};

// "" when `path` holds a whole MP4 file: boxes that fill it to its last
// byte, an ftyp box first, one movie box (moov) with its header and at
// least one track, and media data (mdat); else what is wrong with it.
// `contents` says what the file holds.
[[nodiscard]] std::string readMp4(const std::filesystem::path& path, Mp4Contents& contents);

// What ffmpeg says it made is checked before it counts as made: "" when
// `file` is a whole MP4 file with a video track (and a sound track, when
// `sound`), `seconds` long (give or take a quarter of a second: the sound's
// last block, the rounding of time stamps) when that is given; else why not.
[[nodiscard]] std::string checkMade(const std::filesystem::path& file, bool video, bool sound,
                                    std::optional<double> seconds);

}  // namespace vorkel::host
