#pragma once

// What the Patch check window's "save as one patch…" and "apply to a copy…" do with the chosen patches, without
// a window: the bundle of them on the open image (see Bundle.h), the names offered, the texts of the boxes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dravik {

inline constexpr std::string_view kNothingChosenText = "Choose the patches first: tick the box of each one to join.";
inline constexpr std::string_view kCopyIsTheImageText =
    "The patched copy cannot be the open image itself: choose another name, so that the image stays as it is.";
inline constexpr std::string_view kOutputIsAnInputText =
    "That file is one of the chosen patches or the open image: choose another name.";

// The bundle of the chosen patches, in the window's order, on the image, as the files are now.
struct ChosenBundle {
    std::string refusal;               // why nothing can be written (the box's text); empty when it can
    std::string text;                  // the bundle's .vkp
    std::vector<std::uint8_t> patched; // the image with it applied
    std::string repairText;            // the patch that undoes it on the image
    std::size_t patches = 0;
    std::size_t records = 0;
    std::filesystem::path suggestedBundle; // "MODELvN-bundle.vkp" beside the image ("bundle.vkp" for an unknown model)
    std::filesystem::path suggestedCopy;   // "NAME-patched.bin" beside the image
    std::vector<std::filesystem::path> inputs; // the image and every patch file: never to be written
};

// A ticked row of the Patch check: a patch file, or a patch the table holds that is no file yet (a ported one).
struct ChosenPatch {
    std::filesystem::path path;        // the file; for a held patch, the name it goes by (never opened)
    std::string name;                  // as the window's row names it
    const std::string* held = nullptr; // a held patch's text, there while the bundle is made; null for a file
};

// The most lines of misfits and clashes a refusal names; the rest are counted.
inline constexpr std::size_t kMaxRefusalLines = 20;

// Reads the image and the patches. A misfit or a clash fills refusal with a line for each (up to kMaxRefusalLines)
// ("NAME: conflict: ...", "clash at ADDRESS: NAME_A and NAME_B (untick one of them)"), names as the window's rows give
// them. Throws PlatformError when the image cannot be read.
ChosenBundle bundleChosenPatches(const std::filesystem::path& image, const std::vector<ChosenPatch>& patches);

// NAME-undo.vkp beside the copy NAME.EXT.
std::filesystem::path undoPathFor(const std::filesystem::path& copy);

} // namespace dravik
