#include "host/record/encoder_pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "host/io/child_process.h"
#include "host/io/process.h"
#include "host/record/matroska.h"
#include "host/record/mp4_check.h"

namespace vorkel::host {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPollSliceMs = 100;  // how often a wait on the encoder looks at stop requests
constexpr int kIdleSliceMs = 10;   // the wait while encoders finish with nothing to write
constexpr int kGraceMs = 2000;     // how long a failed encoder may take to say why
constexpr int kProcessorsPerEncoder = 3;
constexpr int kMostEncoders = 6;

}  // namespace

struct EncoderPool::Part {
  std::uint64_t first = 0, end = 0;  // its frames; end grows until closed
  bool closed = false;
  machine::VirtualTime firstTime = 0;
  std::uint64_t next = 0;  // the next frame to go into the pipe
  OutputFile file;
  pid_t pid = -1;
  int pipe = -1;
  CapturedMessages messages;  // its encoder's, until reaped
  bool reaped = false;
  bool killed = false;          // by us: its status says nothing
  std::uint64_t fileBytes = 0;  // of its file, once its input is done
  Clock::time_point progress{};
  std::vector<std::uint8_t> buffer;  // what goes into the pipe next
  std::size_t sent = 0;              // bytes of it already written
  bool started() const { return pid > 0 || reaped; }
  bool running() const { return pid > 0; }
};

EncoderShare shareProcessors(int processors) {
  // Measured on the show: one ffmpeg keeps about three processors busy at
  // 1600x1200, much of its work being serial; so several run at once, at
  // least two wherever there are two processors (on 2 and 4 processors two
  // encoders beat one by a quarter).
  EncoderShare s;
  const int wanted = (processors + kProcessorsPerEncoder - 1) / kProcessorsPerEncoder;
  s.encoders = std::clamp(std::max(wanted, 2), 1, std::min(std::max(processors, 1), kMostEncoders));
  s.threads = std::max(1, processors / s.encoders);
  return s;
}

int usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

EncoderPool::EncoderPool() = default;

EncoderPool::~EncoderPool() {
  killEncoders();
  endAll();
  abortParts();
}

std::uint64_t EncoderPool::framesEncoded() const {
  std::uint64_t n = 0;
  for (const auto& p : parts_) n += p->next - p->first;
  return n;
}

std::string EncoderPool::start(const std::filesystem::path& ffmpeg, const std::filesystem::path& dir,
                               const VideoFormat& format, EncoderShare share) {
  ffmpeg_ = ffmpeg;
  dir_ = dir;
  format_ = format;
  share_ = share;
  // A closed pipe (ffmpeg gone) must give an error, not end the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Room for the frames of the parts being encoded and of the next two;
  // beyond that the show waits for the encoders.
  ringSize_ = static_cast<std::uint64_t>(share_.encoders + 2) * kPartFrames;
  ring_ = std::make_unique_for_overwrite<Slot[]>(ringSize_);  // filled frame by frame
  parts_.push_back(std::make_unique<Part>());
  return startEncoder(*parts_.front());
}

std::string EncoderPool::startEncoder(Part& part) {
  // Made by us, exclusively; ffmpeg then writes to it by name.
  if (auto error = part.file.open(dir_ / kVideoName); !error.empty()) return error;
  if (auto error = part.file.handOver(); !error.empty()) return error;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // Our end never blocks, so a hung encoder cannot hang the recording.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  part.messages = CapturedMessages::open();
  std::string error = startChild(part.pid, ffmpeg_.string(),
                                 encodeArguments(part.file.temporary(), format_, share_.threads), fds[0],
                                 part.messages.fd());
  ::close(fds[0]);
  if (!error.empty()) {
    ::close(fds[1]);
    part.pid = -1;
    part.file.abort();
    return error;
  }
  part.pipe = fds[1];
  part.buffer = matroskaHeader();
  part.sent = 0;
  part.progress = Clock::now();
  return "";
}

void EncoderPool::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
}

void EncoderPool::killEncoders() {
  for (auto& p : parts_)
    if (p->running()) {
      killChild(p->pid);
      p->killed = true;
    }
}

std::uint64_t EncoderPool::oldestNeeded() const {
  std::uint64_t oldest = distinct_;
  for (const auto& p : parts_)
    if (!p->closed || p->next < p->end) oldest = std::min(oldest, p->next);
  return oldest;
}

int EncoderPool::runningEncoders() const {
  int n = 0;
  for (const auto& p : parts_) n += p->running();
  return n;
}

// One cluster: the frame's time from the part's start, its length up to
// the next frame (or to the end of the video), and its BGR pixels.
void EncoderPool::fillCluster(Part& part, std::uint64_t frame) {
  const Slot& s = ring_[frame % ringSize_];
  const machine::VirtualTime until = frame + 1 < distinct_ ? ring_[(frame + 1) % ringSize_].time : end_;
  matroskaFrame(part.buffer, part.firstTime, s.time, until, s.pixels, s.palette);
  part.sent = 0;
}

// Writes what the pipe takes now. False once the encoder is gone.
bool EncoderPool::feed(Part& part) {
  while (part.pipe >= 0) {
    if (part.sent == part.buffer.size()) {
      // A frame goes once the next one (or the end) says how long it lasts.
      const bool lengthKnown = part.next + 1 < distinct_ || ended_;
      if (part.next >= part.end || !lengthKnown) return true;
      fillCluster(part, part.next++);
    }
    const ssize_t n = ::write(part.pipe, part.buffer.data() + part.sent, part.buffer.size() - part.sent);
    if (n > 0) {
      part.sent += static_cast<std::size_t>(n);
      part.progress = Clock::now();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    fail("ffmpeg stopped taking frames (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  return true;
}

// A part whose frames are all in its pipe gets the end of its input, so
// its encoder finishes.
void EncoderPool::closeFinishedInputs() {
  for (auto& p : parts_)
    if (p->pipe >= 0 && p->closed && p->next == p->end && p->sent == p->buffer.size()) {
      ::close(p->pipe);
      p->pipe = -1;
      p->progress = Clock::now();
    }
}

bool EncoderPool::reapEncoders(bool wait) {
  for (auto& p : parts_) {
    if (!p->running()) continue;
    int status = 0;
    if (wait)
      status = waitChild(p->pid);
    else if (!childEnded(p->pid, status))
      continue;
    p->pid = -1;
    p->reaped = true;
    if (p->pipe >= 0) {
      ::close(p->pipe);
      p->pipe = -1;
    }
    const CapturedMessages messages = std::move(p->messages);
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) && !p->killed) {
      // Its own status and words say more than a closed pipe.
      error_.clear();
      fail(describeFailure("ffmpeg", status, messages.lastLine(), &p->file));
    } else if (p->next < p->end || !p->closed) {
      fail("ffmpeg stopped taking frames");
    } else if (!p->killed) {
      if (auto why = checkMade(p->file.temporary(), true, false, std::nullopt); !why.empty()) fail(why);
    }
  }
  return error_.empty();
}

// Parts that have frames get encoders, as many as may run at once.
bool EncoderPool::startWaitingEncoders() {
  for (auto& p : parts_) {
    if (p->started() || p->first >= distinct_) continue;
    if (runningEncoders() >= share_.encoders) break;
    if (auto e = startEncoder(*p); !e.empty()) {
      fail(e);
      return false;
    }
  }
  return true;
}

// Asked to stop, an encoder that takes nothing for a while is not waited
// for; one that works on takes the frames up to the stop. One that has all
// its frames works on while its file grows, and from the stop on has a
// short while after that. False when one was ended.
bool EncoderPool::watchForStalls() {
  const bool stopped = stopSignal() != 0;
  const auto limit = stopped ? std::min(stallLimit_, kStoppedStallLimit) : stallLimit_;
  const auto now = Clock::now();
  for (auto& p : parts_) {
    if (!p->running()) continue;
    const bool inputDone = p->pipe < 0;
    if (inputDone) {
      const std::uint64_t bytes = sizeOfFile(p->file.temporary());
      if (bytes != p->fileBytes || (stopped && !stopSeen_)) p->progress = now;
      p->fileBytes = bytes;
    }
    if (now - p->progress < limit) continue;
    killEncoders();
    char text[112];
    if (inputDone)
      std::snprintf(text, sizeof text, "ffmpeg did nothing for %.1f s%s, so it was ended",
                    static_cast<double>(limit.count()) / 1000.0, stopped ? " after the stop" : "");
    else if (stopped)
      std::snprintf(text, sizeof text, "ffmpeg took no frames when the run was stopped, so it was ended");
    else
      std::snprintf(text, sizeof text, "ffmpeg took no frame for %.1f s, so it was ended",
                    static_cast<double>(limit.count()) / 1000.0);
    fail(text);
    return false;
  }
  stopSeen_ = stopped;
  return true;
}

bool EncoderPool::pump(bool wait) {
  if (!error_.empty()) return false;
  if (!startWaitingEncoders()) return false;
  for (auto& p : parts_)
    if (!feed(*p)) return false;
  closeFinishedInputs();
  if (!reapEncoders(false)) return false;
  if (!wait) return true;

  std::vector<pollfd> waiting;
  for (auto& p : parts_)
    if (p->pipe >= 0 && p->sent < p->buffer.size()) waiting.push_back({p->pipe, POLLOUT, 0});
  ::poll(waiting.data(), waiting.size(), waiting.empty() ? kIdleSliceMs : kPollSliceMs);
  return watchForStalls();
}

bool EncoderPool::sameAsLast(const machine::FrameEvent& frame) const {
  if (distinct_ == 0) return false;
  const Slot& last = ring_[(distinct_ - 1) % ringSize_];
  return std::equal(frame.pixels.begin(), frame.pixels.end(), last.pixels.begin()) && *frame.palette == last.palette;
}

// The ring's slot for the next distinct frame, once the encoders have
// made room for it; nullptr once an encoder has failed.
EncoderPool::Slot* EncoderPool::nextSlot() {
  while (distinct_ - oldestNeeded() >= ringSize_)
    if (!pump(true)) return nullptr;
  return &ring_[distinct_ % ringSize_];
}

bool EncoderPool::add(const machine::FrameEvent& frame) {
  Slot* s = nextSlot();
  if (!s) return false;
  Part* part = parts_.back().get();
  if (distinct_ == part->first + kPartFrames) {
    part->end = distinct_;
    part->closed = true;
    parts_.push_back(std::make_unique<Part>());
    part = parts_.back().get();
    part->first = part->next = part->end = distinct_;
  }
  std::copy_n(frame.pixels.begin(), std::min(frame.pixels.size(), s->pixels.size()), s->pixels.begin());
  s->palette = *frame.palette;
  s->time = frame.time;
  if (distinct_ == part->first) part->firstTime = frame.time;
  ++distinct_;
  part->end = distinct_;
  return pump(false);
}

void EncoderPool::endInput(machine::VirtualTime end) {
  end_ = end;
  // The last frame of a file lasts no time of its own: a closing copy of
  // the last picture one stream tick before the end gives the video its
  // length.
  if (distinct_ > 0 && error_.empty()) {
    if (Slot* s = nextSlot()) {
      const Slot& last = ring_[(distinct_ - 1) % ringSize_];
      s->pixels = last.pixels;
      s->palette = last.palette;
      s->time = end - kStreamTickNs;
      ++distinct_;
      parts_.back()->end = distinct_;
    }
  }
  ended_ = true;
  if (!parts_.empty()) parts_.back()->closed = true;
}

void EncoderPool::closeInputs() {
  for (auto& p : parts_)
    if (p->pipe >= 0) {
      ::close(p->pipe);
      p->pipe = -1;
    }
}

std::string EncoderPool::endAll() {
  closeInputs();
  reapEncoders(true);
  return error_;
}

// Until every part with frames has been encoded, or an encoder failed.
void EncoderPool::drain(const std::function<void()>& progress) {
  while (error_.empty()) {
    bool busy = false;
    for (const auto& p : parts_) busy = busy || (p->first < distinct_ && !p->reaped);
    if (!busy) break;
    if (!pump(true)) break;
    if (progress) progress();
  }
}

// Failed, or nothing to encode: the encoders are not waited for long.
void EncoderPool::abandon() {
  closeInputs();
  const auto until = Clock::now() + std::chrono::milliseconds(kGraceMs);
  while (runningEncoders() > 0 && Clock::now() < until) {
    reapEncoders(false);
    ::poll(nullptr, 0, kIdleSliceMs);
  }
  killEncoders();
}

// The first part with frames whose file is no whole video; "" when none.
std::string EncoderPool::partsFault() const {
  for (const auto& p : parts_)
    if (p->first < distinct_)
      if (auto why = checkMade(p->file.temporary(), true, false, std::nullopt); !why.empty()) return why;
  return "";
}

std::string EncoderPool::finishParts(const std::function<void()>& progress) {
  drain(progress);
  if (!error_.empty() || distinct_ == 0) abandon();
  endAll();
  if (distinct_ == 0) error_.clear();  // an encoder without frames fails; there was nothing to lose
  const std::uint64_t encoded = framesEncoded();
  const std::string taken = " after taking " + std::to_string(encoded) + (encoded == 1 ? " frame" : " frames");
  std::string error = error_.empty() ? partsFault() : error_;
  // A part that got no frame (the closing copy went into the one before) is no part.
  if (parts_.size() > 1 && parts_.back()->first == distinct_) {
    parts_.back()->file.abort();
    parts_.pop_back();
  }
  return error.empty() ? "" : error + taken;
}

std::vector<ListedPart> EncoderPool::partList() const {
  std::vector<ListedPart> list;
  for (std::size_t i = 0; i < parts_.size(); ++i) {
    const machine::VirtualTime until = i + 1 < parts_.size() ? parts_[i + 1]->firstTime : end_;
    list.push_back({parts_[i]->file.temporary(),
                    static_cast<double>(until - parts_[i]->firstTime) / static_cast<double>(machine::kNsPerSecond)});
  }
  return list;
}

std::string EncoderPool::commitOnlyPart() { return parts_.front()->file.commit(); }

void EncoderPool::abortParts() {
  for (auto& p : parts_) p->file.abort();
}

}  // namespace vorkel::host
