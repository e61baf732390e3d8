#include "tools/data/content.h"

namespace vorkel::data {

Palette brightnessRamp() {
  Palette p{};
  // Every component only rises along the ramp, so a higher index is never
  // darker: adding indices, as the tunnel scenes do, always brightens.
  fillGradient(p, 0, 256,
               {{0.00, {0, 0, 0}},
                {0.10, {1, 1, 10}},
                {0.30, {3, 8, 32}},
                {0.50, {6, 24, 50}},
                {0.70, {20, 46, 60}},
                {0.86, {42, 60, 63}},
                {1.00, {63, 63, 63}}});
  return p;
}

void applyLogoColours(Palette& p) {
  fillGradient(p, kLogoFirst, kLogoCount,
               {{0.00, {8, 4, 1}}, {0.35, {40, 22, 4}}, {0.70, {62, 46, 12}}, {1.00, {63, 63, 48}}});
}

}  // namespace vorkel::data
