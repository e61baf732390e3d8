// A fixed-size block of bytes that starts as zeros. It is taken as fresh
// pages from the system, already zero, so only the pages a program touches
// are ever faulted in (a 4 MB PC mostly stays untouched) and nothing is
// cleared by hand, however often a machine is built in one process.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorkel::machine {

class ZeroedBytes {
 public:
  explicit ZeroedBytes(std::size_t size);
  ~ZeroedBytes();
  ZeroedBytes(const ZeroedBytes&) = delete;
  ZeroedBytes& operator=(const ZeroedBytes&) = delete;

  std::size_t size() const { return size_; }
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

 private:
  std::uint8_t* bytes_;
  std::size_t size_;
};

}  // namespace vorkel::machine
