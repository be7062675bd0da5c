#pragma once

namespace dravik {

struct ScreenSize {
    int width = 0;
    int height = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Where a window's outer frame goes to be centred on a screen: each coordinate is half the screen's extent minus
// half the window's outer extent, each half rounded toward zero before the subtraction (screen 1024 wide,
// window 519 wide: 512 - 259 = 253). A window larger than the screen gets a negative coordinate, unchanged.
constexpr ScreenPoint centredTopLeft(ScreenSize screen, ScreenSize window)
{
    return {screen.width / 2 - window.width / 2, screen.height / 2 - window.height / 2};
}

} // namespace dravik
