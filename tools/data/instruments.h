// Synthesised instruments of the soundtrack.
#pragma once
#include "tools/data/canvas.h"
#include "tools/s3m/s3m_writer.h"

namespace vorkel::data {

s3m::Sample makeKick();
s3m::Sample makeSnare(Random& r);
// Both decay and length are in seconds: the noise falls to 1/e in the first, and the second sets
// the sample count.
s3m::Sample makeHat(Random& r, double decay, double length, const char* name);
s3m::Sample makeCrash(Random& r);
s3m::Sample makeBass();
s3m::Sample makeLead();
s3m::Sample makePad();
s3m::Sample makeChip();
s3m::Sample makeBell();

}  // namespace vorkel::data
