#include "host/record/video_recorder.h"

#include "host/io/process.h"
#include "host/record/mp4_check.h"

namespace vorkel::host {

// The sound track's encoding, which runs while the encoders catch up with
// the frames. However finish() ends, the step is ended and waited for
// before its file goes.
struct VideoRecorder::SoundStep {
  OutputFile file;
  Background step;
  std::string error;  // the file could not be made

  SoundStep() = default;
  SoundStep(const SoundStep&) = delete;
  SoundStep& operator=(const SoundStep&) = delete;
  ~SoundStep() {
    if (step.pid <= 0) return;
    killChild(step.pid);  // not needed any more: the video failed
    waitFor(step);
  }
};

namespace {

// A temporary file of ours for DIR/video.mp4, handed over for ffmpeg to
// write by name. "" or an error.
std::string openVideo(OutputFile& file, const std::filesystem::path& dir) {
  std::string error = file.open(dir / kVideoName);
  if (error.empty()) error = file.handOver();
  return error;
}

}  // namespace

double VideoRecorder::seconds() const {
  if (!firstFrame_) return 0.0;
  return static_cast<double>(endTime() - *firstFrame_) / static_cast<double>(machine::kNsPerSecond);
}

machine::VirtualTime VideoRecorder::endTime() const { return *lastFrame_ + machine::kNsPerSecond / frameRate_; }

std::string VideoRecorder::start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                                 std::uint32_t frameRate, const VideoFormat& format, EncoderShare share) {
  ffmpeg_ = ffmpeg;
  dir_ = dir;
  frameRate_ = frameRate ? frameRate : 1;
  return pool_.start(ffmpeg, dir, format, share);
}

bool VideoRecorder::write(const machine::FrameEvent& frame) {
  if (!pool_.takesFrames()) return false;
  ++presented_;
  if (!firstFrame_) firstFrame_ = frame.time;
  lastFrame_ = frame.time;
  if (pool_.sameAsLast(frame)) return pool_.pump(false);  // the same picture stays on: no frame of its own
  return pool_.add(frame);
}

// Runs one ffmpeg step that writes `out` (a temporary file of ours for
// video.mp4). "" or an error.
std::string VideoRecorder::runStep(const std::vector<std::string>& args, OutputFile& out, bool withSound) {
  std::string error = runAndWait(ffmpeg_, args, &out, stallLimit_);
  if (error.empty()) error = checkMade(out.temporary(), true, withSound, seconds());
  return error;
}

// The list of the parts for ffmpeg. "" or an error.
std::string VideoRecorder::writePartList(OutputFile& list) {
  const std::string text = partList(pool_.partList());
  if (auto error = list.open(dir_ / kVideoName); !error.empty()) return error;
  if (!list.write(text)) return "cannot write the list of the video's parts";
  return list.handOver();
}

std::string VideoRecorder::joinParts(OutputFile& list, OutputFile& out) {
  return runStep(joinArguments(list.temporary(), out.temporary()), out, false);
}

void VideoRecorder::startSound(const SoundTrack& track, SoundStep& sound) {
  sound.error = openVideo(sound.file, dir_);
  if (sound.error.empty())
    sound.step = runBackground(ffmpeg_, soundArguments(track, seconds(), sound.file.temporary()), &sound.file);
}

// The parts joined with the encoded sound beside. "" or an error.
std::string VideoRecorder::muxSound(OutputFile& list, OutputFile& out, SoundStep& sound) {
  std::string error = sound.error;
  if (error.empty()) error = waitFor(sound.step, stallLimit_);
  if (error.empty()) error = checkMade(sound.file.temporary(), false, true, std::nullopt);
  if (error.empty())
    error = runStep(muxArguments(list.temporary(), sound.file.temporary(), seconds(), out.temporary()), out, true);
  sound.file.abort();
  return error;
}

// The frames alone are still a whole video: they are kept, without sound.
// One part is that video as it stands. What finish() says.
std::string VideoRecorder::keepFramesWithoutSound(OutputFile& list, OutputFile& out, const std::string& error) {
  const std::string why = "the sound could not be put beside the frames (" + error + ")";
  out.abort();
  std::string kept;
  if (pool_.parts() == 1) {
    kept = pool_.commitOnlyPart();
  } else {
    kept = openVideo(out, dir_);
    if (kept.empty()) kept = joinParts(list, out);
    if (kept.empty()) kept = out.commit();
  }
  list.abort();
  pool_.abortParts();
  out.abort();
  if (!kept.empty()) return why + ", and " + kept + ": no video";
  made_ = true;
  return why + ": " + (dir_ / kVideoName).string() + " holds the frames without sound";
}

std::string VideoRecorder::finish(const std::optional<SoundTrack>& sound, const std::function<void()>& progress) {
  made_ = withSound_ = false;
  const bool frames = pool_.framesTaken() > 0;
  pool_.endInput(frames ? endTime() : 0);
  // The sound is encoded while the encoders catch up with the frames.
  SoundStep soundStep;
  if (sound && frames && pool_.error().empty()) startSound(*sound, soundStep);
  if (std::string error = pool_.finishParts(progress); !error.empty() || !frames) {
    // Nothing was shown (the run ended before its first frame), or an
    // encoder failed: no video.
    pool_.abortParts();
    return error.empty() ? "" : error + ": no video";
  }
  OutputFile list, out;
  std::string error = writePartList(list);
  if (error.empty()) error = openVideo(out, dir_);
  if (error.empty() && !sound) error = joinParts(list, out);
  if (error.empty() && sound) {
    error = muxSound(list, out, soundStep);
    withSound_ = error.empty();
    if (!error.empty()) return keepFramesWithoutSound(list, out, error);
  }
  if (error.empty()) error = out.commit();
  list.abort();
  pool_.abortParts();
  out.abort();
  made_ = error.empty();
  if (!made_) withSound_ = false;
  return error.empty() ? "" : error + ": no video";
}

}  // namespace vorkel::host
