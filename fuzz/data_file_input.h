// One input of the data-file fuzz target, as the fuzzer and the suite's
// regression test run it: arbitrary edits of a data file, which the layout
// checker must name without reading outside the file, and which
// `vorkel-data unpack` must either unpack into pictures and a module or say
// why not. The first byte chooses how the rest is used:
//   even: the rest is the module behind the fixed resources of a sound file;
//   odd:  the rest is a list of edits of a sound file, each a 3-byte offset,
//         a length byte and that many bytes; an offset with its top bit set
//         cuts the file there instead.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vorkel::fuzz {

void unpackDataFileInput(const std::uint8_t* data, std::size_t size);

}  // namespace vorkel::fuzz
