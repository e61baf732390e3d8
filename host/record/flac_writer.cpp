/*
 * Encodes raw PCM of 8 or 16 bits into a FLAC stream and writes it to a file that only close()
 * commits. The libFLAC encoder is made late, at the first bytes of sound, since their format sets
 * it up; close() makes one itself if no sound came. Encoded bytes come back through the static
 * callbacks, which keep a position and a written length so that libFLAC can go back and rewrite
 * its header. Failures are held in flags until close() turns them into a text.
 */
#include "host/record/flac_writer.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>

#include "host/record/wav_writer.h"

namespace vorkel::host {

namespace {

constexpr unsigned kCompressionLevel = 5;  // flac's own default

FLAC__StreamEncoder* asEncoder(void* e) { return static_cast<FLAC__StreamEncoder*>(e); }

}  // namespace

// An open writer that is destroyed still commits its file; to discard it, call abort() first.
FlacWriter::~FlacWriter() {
  if (isOpen()) static_cast<void>(close());  // no one is left to hear why it failed
}

int FlacWriter::writeBytes(const void*, const unsigned char* data, std::size_t bytes, void* self) {
  auto& w = *static_cast<FlacWriter*>(self);
  const std::span<const std::uint8_t> span(data, bytes);
  // After a seek back (the stream information at the end) the bytes go over
  // those already written; otherwise they are appended.
  const bool ok = w.position_ == w.written_ ? w.file_.write(span) : w.file_.writeAt(w.position_, span);
  w.position_ += bytes;
  // Rewriting does not shorten the length: with 100 bytes written, 16 bytes put at offset 26 leave
  // written_ at 100.
  w.written_ = std::max(w.written_, w.position_);
  return ok ? FLAC__STREAM_ENCODER_WRITE_STATUS_OK : FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
}

// Refuses an offset past the written length, so a later write cannot leave a gap.
int FlacWriter::seek(const void*, std::uint64_t offset, void* self) {
  auto& w = *static_cast<FlacWriter*>(self);
  if (offset > w.written_) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
  w.position_ = offset;
  return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

int FlacWriter::tell(const void*, std::uint64_t* offset, void* self) {
  *offset = static_cast<FlacWriter*>(self)->position_;
  return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

bool FlacWriter::open(const std::string& path) {
  if (isOpen()) static_cast<void>(close());  // the file before is finished; open() speaks of the new one
  format_.reset();
  written_ = position_ = leftOut_ = 0;
  encoderFailed_ = failed_ = false;
  partial_.clear();
  error_ = file_.open(path);
  failed_ = !error_.empty();
  return !failed_;
}

bool FlacWriter::startEncoder(const machine::AudioFormat& format) {
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  // Stored before the set-up, so that release() frees the encoder even when its initialisation
  // fails.
  encoder_ = e;
  if (!e) return false;
  FLAC__stream_encoder_set_channels(e, format.channels);
  FLAC__stream_encoder_set_bits_per_sample(e, format.bitsPerSample);
  FLAC__stream_encoder_set_sample_rate(e, WavWriter::headerRate(format));
  FLAC__stream_encoder_set_compression_level(e, kCompressionLevel);
  const auto writeCallback = [](const FLAC__StreamEncoder* en, const FLAC__byte buffer[], std::size_t bytes,
                                std::uint32_t, std::uint32_t, void* self) {
    return static_cast<FLAC__StreamEncoderWriteStatus>(writeBytes(en, buffer, bytes, self));
  };
  const auto seekCallback = [](const FLAC__StreamEncoder* en, FLAC__uint64 offset, void* self) {
    return static_cast<FLAC__StreamEncoderSeekStatus>(seek(en, offset, self));
  };
  const auto tellCallback = [](const FLAC__StreamEncoder* en, FLAC__uint64* offset, void* self) {
    std::uint64_t at = 0;
    const int status = tell(en, &at, self);
    *offset = at;
    return static_cast<FLAC__StreamEncoderTellStatus>(status);
  };
  // The encoder keeps `this` for its callbacks, so the writer must stay at its address while the
  // encoder exists.
  return FLAC__stream_encoder_init_stream(e, writeCallback, seekCallback, tellCallback, nullptr, this) ==
         FLAC__STREAM_ENCODER_INIT_STATUS_OK;
}

void FlacWriter::encode(std::span<const std::uint8_t> bytes) {
  const std::size_t sampleBytes = format_->bitsPerSample / 8;
  const std::size_t frameBytes = sampleBytes * format_->channels;
  // Input may end in the middle of a frame. With 16-bit stereo a frame is 4 bytes: from 10 bytes,
  // 2 frames (4 samples) are encoded and 2 bytes wait for the next call.
  partial_.insert(partial_.end(), bytes.begin(), bytes.end());
  const std::size_t frames = partial_.size() / frameBytes;
  samples_.resize(frames * format_->channels);
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    const std::uint8_t* at = &partial_[i * sampleBytes];
    // 8-bit sound is unsigned with its middle at 128, so 0 becomes -128 and 255 becomes 127;
    // 16-bit is signed, low byte first, so FF FF becomes -1.
    samples_[i] = sampleBytes == 1 ? static_cast<std::int32_t>(at[0]) - 128
                                   : static_cast<std::int16_t>(static_cast<std::uint16_t>(at[0] | at[1] << 8));
  }
  partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
  if (frames && !FLAC__stream_encoder_process_interleaved(asEncoder(encoder_), samples_.data(),
                                                          static_cast<std::uint32_t>(frames)))
    encoderFailed_ = true;
}

void FlacWriter::write(const machine::AudioFormat& format, std::span<const std::uint8_t> bytes) {
  if (!isOpen() || bytes.empty() || encoderFailed_) return;
  if (!format_) {
    format_ = format;
    if (!startEncoder(format)) encoderFailed_ = true;
  }
  // The first format holds for the whole file; bytes in another are only counted, for the note
  // from close().
  if (!(*format_ == format)) {
    leftOut_ += bytes.size();
    return;
  }
  if (!encoderFailed_) encode(bytes);
}

void FlacWriter::release() {
  if (encoder_) FLAC__stream_encoder_delete(asEncoder(encoder_));
  encoder_ = nullptr;
}

std::string FlacWriter::close() {
  if (!isOpen()) return error_;
  // A stream that got no sound at all is still a valid, empty FLAC file.
  if (!format_ && !startEncoder(WavWriter::kEmptyFormat)) encoderFailed_ = true;
  // Finishing flushes the last block and rewrites the header through the callbacks, so it must
  // come before the file is committed.
  if (encoder_ && !FLAC__stream_encoder_finish(asEncoder(encoder_))) encoderFailed_ = true;
  release();
  if (encoderFailed_ && !file_.failed()) {
    const std::string name = file_.target().string();
    file_.abort();
    error_ = "cannot write " + name + ": the FLAC encoder failed";
  } else {
    error_ = file_.commit();
  }
  failed_ = !error_.empty();
  if (failed_) return error_;
  return leftOutNote(leftOut_, file_.target());
}

void FlacWriter::abort() {
  // Finishing may still call the write callback, so the file is dropped only afterwards.
  if (encoder_) FLAC__stream_encoder_finish(asEncoder(encoder_));
  release();
  file_.abort();
}

}  // namespace vorkel::host
