// The viewer's keys of a running show, for every host that shows it: which
// key (by its USB HID usage, as the window's scancodes and the page's key
// table give it) asks what of the host's clock and display. The program
// never sees these keys while the show runs in mode 13h.
#pragma once
#include <optional>

#include "host/set1_keys.h"

namespace vorkel::host {

enum class ViewerKey { kPause, kStep, kFastForward, kSeekBack, kSeekForward, kSeekHome, kDisplay };

constexpr double kSeekStepSeconds = 5.0;    // Left and Right
constexpr double kFastForwardFactor = 4.0;  // Tab held: four times the chosen speed

constexpr std::optional<ViewerKey> viewerKeyOf(int usbUsage) {
  switch (usbUsage) {
    case usb_key::kPause:
    case usb_key::kP: return ViewerKey::kPause;
    case usb_key::kPeriod: return ViewerKey::kStep;
    case usb_key::kTab: return ViewerKey::kFastForward;
    case usb_key::kLeft: return ViewerKey::kSeekBack;
    case usb_key::kRight: return ViewerKey::kSeekForward;
    case usb_key::kHome: return ViewerKey::kSeekHome;
    case usb_key::kF1: return ViewerKey::kDisplay;
    default: return std::nullopt;
  }
}

}  // namespace vorkel::host
