// What an MP4 file holds, read from its boxes: enough to tell a whole file
// from a cut, a false or an empty one. A program that says it made a file
// (ffmpeg ending with 0) is believed only once the file reads so.
#pragma once
#include <filesystem>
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
std::string readMp4(const std::filesystem::path& path, Mp4Contents& contents);

}  // namespace vorkel::host
