// A structural check of an S3M image, reading only what a player reads:
// header counts, parapointers, instrument headers, sample bytes and the
// packed patterns, every read inside the image.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vorkel::s3m {

struct S3mSummary {
  std::string title;
  int orderCount = 0, instrumentCount = 0, patternCount = 0, channelCount = 0;
  int initialSpeed = 0, initialTempo = 0;
};

// One line per fault; empty when the image is sound. Fills `summary` with
// what could be read.
std::vector<std::string> checkS3m(std::span<const std::uint8_t> bytes, S3mSummary* summary = nullptr);

}  // namespace vorkel::s3m
