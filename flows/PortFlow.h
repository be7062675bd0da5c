#pragma once

// The port of a patch file to an image file, from FROM or without it: the one flow that `dravik-patch port` and
// the windows' port button run, so that they read, refuse and port alike. It reads the files, runs the porter and
// says what came of it; the command line turns the outcome into an exit status and standard error, a window into
// its report and boxes.

#include "ImageFirmware.h"
#include "PatchFile.h"
#include "PatchHeader.h"
#include "PatchPort.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dravik {
class FullflashImage;
}

namespace dravik::flows {

// The rooms' own types that the port's flow hands on.
using vkp::Firmware;
using vkp::PatchFile;
using vkp::PortControl;
using vkp::PortPair;
using vkp::PortReport;

enum class PortOutcome : std::uint8_t {
    Unreadable,     // the patch, IMAGE or FROM cannot be read: unreadable says why, with the path
    Refused,        // the patch has errors or no record: refusal has its lines, refusedText(name) last
    ImageTooLarge,  // IMAGE or FROM is larger than kLargestImage: tooLarge names it
    DoesNotFitFrom, // FROM neither holds the patch's OLD nor its NEW: report.fromConflict says where
    AppliedAlready, // IMAGE holds the patch already
    NotPorted,      // some record cannot be ported: reportText says why, record by record
    Ported,         // portedText is the patch made for IMAGE; reportText says where each record went
    Cancelled,      // the control's cancel flag was set before the port was done
};

struct PortFiles {
    std::filesystem::path patch;
    std::filesystem::path image;
    std::optional<std::filesystem::path> from; // nothing: the port without FROM
};

struct PortFlowResult {
    PortOutcome outcome = PortOutcome::Unreadable;
    std::string patchName;                 // the patch's path as the messages name it
    std::vector<std::string> warnings;     // the patch's warnings, "FILE:LINE:COLUMN: warning: ...", once it is read
    std::string unreadable;                // Unreadable: the platform's message, with the path
    std::vector<std::string> refusal;      // Refused: the lines, the last one "the patch FILE is refused"
    std::filesystem::path tooLarge;        // ImageTooLarge: IMAGE or FROM
    PortReport report;                     // from DoesNotFitFrom on: the porter's report
    std::string reportText;                // NotPorted, Ported: portReportText (UTF-8, LF line ends)
    std::string portedText;                // Ported: the .vkp to write (portedPatchText, with the credit line)
    std::optional<Firmware> imageFirmware; // IMAGE's, once read, when its model is known
};

// Runs the port of files.patch to files.image. The files are read in this order: the patch, IMAGE, FROM; the first
// that cannot be read ends the flow. The control's progress is called from the calling thread as the records are
// located, and its cancel flag is looked at between them. Throws nothing for the files (std::bad_alloc aside).
PortFlowResult runPortFlow(const PortFiles& files, const PortControl& control = {});

// IMAGE and FROM read already, by a caller that ports many patches with one reading of each; the paths name them
// in the messages and the credit line. Their identifications (identifyImageFirmware) may come with them, made once
// for many ports; where one is null the flow identifies that image itself. What is pointed to must stay while the
// flow runs.
struct PortImages {
    const FullflashImage* image = nullptr;
    std::filesystem::path imagePath;
    const FullflashImage* from = nullptr; // null: the port without FROM
    std::filesystem::path fromPath;
    const PortPair* pair = nullptr;               // these images prepared for many ports, or null: for this one
    const ImageFirmware* imageFirmware = nullptr; // IMAGE's, or null
    const ImageFirmware* fromFirmware = nullptr;  // FROM's, or null
};

// The same flow for a patch read already (by readPatchFile, its diagnostics naming it patchName) with images read
// already: from its warnings and refusal on, it says what the flow above says for those files.
PortFlowResult runPortFlow(const PatchFile& patch, std::string_view patchName, const PortImages& images,
                           const PortControl& control = {});

} // namespace dravik::flows
