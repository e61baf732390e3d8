/*
 * Takes a block of zeroed memory from the system and gives it back when its owner is destroyed,
 * with mmap and munmap on Linux and calloc and free elsewhere.
 */
#include "machine/zeroed_bytes.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vorkel::machine {

namespace {

std::uint8_t* takeZeroedPages(std::size_t size) {
#if defined(__linux__)
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#else
  return static_cast<std::uint8_t*>(std::calloc(size, 1));
#endif
}

void giveBack(std::uint8_t* bytes, std::size_t size) {
#if defined(__linux__)
  ::munmap(bytes, size);
#else
  (void)size;
  std::free(bytes);
#endif
}

}  // namespace

// A size of 0 still takes one byte, because mmap refuses a zero length; the destructor must make
// the same substitution.
ZeroedBytes::ZeroedBytes(std::size_t size) : bytes_(takeZeroedPages(size == 0 ? 1 : size)), size_(size) {
  if (!bytes_) throw std::bad_alloc();
}

ZeroedBytes::~ZeroedBytes() { giveBack(bytes_, size_ == 0 ? 1 : size_); }

}  // namespace vorkel::machine
