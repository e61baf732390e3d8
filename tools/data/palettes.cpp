#include "tools/data/content.h"

namespace vorkel::data {

Palette brightnessRamp() {
  Palette p{};
  // Every component only rises along the ramp, so a higher index is never
  // darker: adding indices, as the tunnel scenes do, always brightens.
  // The textures' values (up to about 200) stay in deep and middle blues;
  // the top of the ramp, where the scrolling text and the saturated sums
  // land, rises steeply to white, so text reads against the tunnel.
  fillGradient(p, 0, 256,
               {{0.00, {0, 0, 0}},
                {0.10, {1, 1, 10}},
                {0.30, {3, 8, 32}},
                {0.44, {4, 18, 44}},
                {0.60, {8, 26, 50}},
                {0.75, {14, 36, 56}},
                {0.88, {30, 52, 62}},
                {1.00, {63, 63, 63}}});
  return p;
}

void applyLogoColours(Palette& p) {
  fillGradient(p, kLogoFirst, kLogoCount,
               {{0.00, {8, 4, 1}}, {0.35, {40, 22, 4}}, {0.70, {62, 46, 12}}, {1.00, {63, 63, 48}}});
}

}  // namespace vorkel::data
