#pragma once

#include <array>
#include <cstdint>

namespace dravik {

// The two forms as they are designed: every view builds its windows from this description and writes no
// rectangle, caption, font or colour of its own. Coordinates are pixels at 96 pixels per inch, from the top left
// corner of the form's client area; a view on a denser screen scales them.

struct LayoutRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct LayoutPoint {
    int x = 0;
    int y = 0;
};

enum class LayoutCursor { Arrow, PointingHand };

// A face and its fallback: where the machine lacks the designed face, the fallback (when there is one) or the
// nearest face of the same kind stands in. A bitmap face is drawn only at the densities it was made for (96 and 120
// pixels per inch); at others its scalable twin, when it names one, draws the same letters sharp.
struct LayoutFont {
    const char* family;
    const char* fallbackFamily;
    const char* scalableFamily;
    int pixelHeight;
    bool fixedPitch;
};

// The forms' own font: "MS Sans Serif", 11 pixels high (8 points at 96 pixels per inch). Liberation Sans keeps
// Arial's metrics, close to the original face's, so the captions fit their buttons. MS Sans Serif is a bitmap face;
// Microsoft Sans Serif is its scalable twin.
inline constexpr LayoutFont kFormFont{"MS Sans Serif", "Liberation Sans", "Microsoft Sans Serif", 11, false};
// The listing memo's font: "Courier New", 11 pixels high; a fixed-pitch face keeps the listing's columns aligned.
inline constexpr LayoutFont kMemoFont{"Courier New", nullptr, nullptr, 11, true};

// A control: its caption (UTF-8, empty for none), its place, the mouse cursor over it, and whether the focus
// stops at it.
struct ControlLayout {
    const char* caption;
    LayoutRect bounds;
    LayoutCursor cursor = LayoutCursor::Arrow;
    bool takesFocus = true;
};

// A form: its caption, where its outer frame stands as designed, and the size of its client area.
struct FormFrame {
    const char* caption;
    LayoutPoint topLeft;
    int clientWidth;
    int clientHeight;
};

namespace main_window {

// The controls of the main window, in the order the form creates them.
enum class Control { ScanGauge, MakerLink, SponsorBanner, OpenButton, ListingMemo, CopyButton, SaveButton, HelpButton };
inline constexpr int kControlCount = 8;

inline constexpr FormFrame kFrame{"Dravik", {227, 133}, 690, 546};

inline constexpr ControlLayout kScanGauge{"", {88, 8, 593, 25}, LayoutCursor::Arrow, false};
// As wide as its caption in the form's font.
inline constexpr ControlLayout kMakerLink{"Tolmera", {8, 416, 0, 13}, LayoutCursor::PointingHand, false};
inline constexpr ControlLayout kSponsorBanner{"", {8, 448, 670, 90}, LayoutCursor::PointingHand, false};
inline constexpr ControlLayout kOpenButton{"Open Fubu", {8, 8, 75, 25}};
inline constexpr ControlLayout kListingMemo{"", {8, 48, 673, 361}};
inline constexpr ControlLayout kCopyButton{"copy to clipboard", {480, 416, 97, 25}};
inline constexpr ControlLayout kSaveButton{"save vkp", {376, 416, 97, 25}};
inline constexpr ControlLayout kHelpButton{"help / about", {584, 416, 97, 25}};

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kMakerLinkTextRgb = 0x0000FF;  // clBlue
inline constexpr std::uint32_t kMemoBackgroundRgb = 0xC0C0C0; // clSilver
inline constexpr std::uint32_t kMemoTextRgb = 0x000080;       // clNavy

// The order in which Tab moves the focus.
inline constexpr std::array kTabOrder{Control::OpenButton, Control::ListingMemo, Control::CopyButton,
                                      Control::SaveButton, Control::HelpButton};

} // namespace main_window

namespace connection_check_form {

// The controls of the connection-check form.
enum class Control { Picture, CheckButton, HideButton };
inline constexpr int kControlCount = 3;

// The caption "Form2" and the check button's "Button1" are the names another program finds this hidden form and
// its button by (window title and control text); they stay as they are, whatever the rest is called.
inline constexpr FormFrame kFrame{"Form2", {317, 286}, 512, 139};

// A picture control without a picture: it draws nothing. The check button stands inside its area, above it.
inline constexpr ControlLayout kPicture{"", {8, 8, 497, 81}, LayoutCursor::Arrow, false};
inline constexpr ControlLayout kCheckButton{"Button1", {384, 48, 121, 41}};
inline constexpr ControlLayout kHideButton{"hide", {8, 96, 497, 41}};

// The order in which Tab moves the focus.
inline constexpr std::array kTabOrder{Control::CheckButton, Control::HideButton};

} // namespace connection_check_form

} // namespace dravik
