// The data file's libFuzzer target: each input is a set of edits of a data
// file, checked and unpacked (fuzz/data_file_input.h says how).
#include <cstddef>
#include <cstdint>

#include "fuzz/data_file_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vorkel::fuzz::unpackDataFileInput(data, size);
  return 0;
}
