// Where the 320x200 picture goes in a window, and the sizes of the sharp
// two-step enlargement: first by whole numbers with nearest-neighbour
// sampling (every pixel the same block of whole pixels), then by the small
// rest with linear filtering, which only softens the block edges evenly.
#pragma once

namespace vorkel::host {

struct Size {
  int w = 0, h = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The first window size for --scale N: N times 320x240 at 4:3, N times
// 320x200 with square pixels.
Size initialWindowSize(int scale, bool aspect);

// The largest picture of 4:3 (aspect) or 8:5 (square pixels) that fits the
// output, centred; at least one pixel each way.
Rect pictureRect(Size output, bool aspect);

// The whole-number enlargement for a picture of the given size: the
// smallest multiple of 320x200 that covers it in each direction, kept
// within maxTexture.
Size prescaleSize(Size picture, int maxTexture);
// The same for a source picture of another size (the 720x400 text screen).
Size prescaleSize(Size picture, Size source, int maxTexture);

}  // namespace vorkel::host
