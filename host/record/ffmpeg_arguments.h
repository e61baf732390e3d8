// What the recording asks of ffmpeg, as its arguments: encoding a part of
// the show from a pipe, encoding the sound track, joining the parts and
// muxing them with the sound, all bit-exact, so two recordings of the same
// show are the same file.
//
// H.264 (the default): ffmpeg enlarges the 320x200 frames by nearest
// neighbour to the chosen size, converts them to 4:2:0 YCbCr in limited
// range with the BT.709 matrix for HD sizes (BT.601 below 720 lines) and
// tags the file so. Lossless: the exact RGB pixels at 320x200
// (libx264rgb, qp 0). Both carry the aspect ratio that shows them 4:3.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vorkel::host {

// The recording's video, in its folder.
constexpr const char* kVideoName = "video.mp4";

enum class VideoCodec { kH264, kLossless };

struct VideoFormat {
  VideoCodec codec = VideoCodec::kH264;
  int width = 1600, height = 1200;
};

// Why a recording cannot have this size ("" when it can): the frames are
// enlarged by nearest neighbour, so a size is a whole multiple of 320x200
// or exactly 4:3; H.264 in 4:2:0 needs even sides.
std::string refuseVideoSize(int width, int height);

// Where the sound track starts against the first frame.
struct SoundTrack {
  std::filesystem::path wav;
  double offsetSeconds = 0;  // > 0: the sound starts after the first frame
};

// ffmpeg's arguments (without the program) for encoding one part from a
// pipe, `threads` threads of x264.
std::vector<std::string> encodeArguments(const std::filesystem::path& out, const VideoFormat& format, int threads);
// ... for joining the parts (an ffconcat list) into one video.
std::vector<std::string> joinArguments(const std::filesystem::path& list, const std::filesystem::path& out);
// ... for the sound track on the frames' clock, as AAC in `out`.
std::vector<std::string> soundArguments(const SoundTrack& sound, double videoSeconds, const std::filesystem::path& out);
// ... for joining the parts with that sound beside.
std::vector<std::string> muxArguments(const std::filesystem::path& list, const std::filesystem::path& sound,
                                      double videoSeconds, const std::filesystem::path& out);

// One part of the video in the list that joins them.
struct ListedPart {
  std::filesystem::path file;
  double seconds = 0;  // up to the next part's first frame
};
// The ffconcat list of the parts, in order.
std::string partList(std::span<const ListedPart> parts);

// The shell command that makes the video from PNG frames (without ffmpeg at
// recording time).
std::string pngVideoCommand(const std::filesystem::path& dir, std::uint32_t fps, bool withSound);

}  // namespace vorkel::host
