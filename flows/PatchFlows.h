#pragma once

// The flows of one patch against one image: check, apply and revert. Each takes the patch as readPatchForFlow read
// it (Usable: the caller has told its warnings, or its reasons when it is not), reads the image, does the work and
// says what came of it; only a front end turns that into an exit status or a message. A failure of the platform
// (an image that cannot be read, an output that cannot be written) is a PlatformError, thrown.

#include "ByteSink.h"
#include "PatchReading.h"
#include "VkpApply.h"
#include "VkpCheck.h"
#include "VkpDiff.h"
#include "VkpRevert.h"

#include <filesystem>
#include <optional>
#include <string>

namespace dravik::flows {

struct CheckRun {
    vkp::CheckReport report;
    vkp::CheckVerdict verdict = vkp::CheckVerdict::Conflict; // Applies, Applied, PartlyApplied or Conflict
    std::string text;                                        // vkp::checkText: a line per record, then the counts
    // Some record conflicts: the patch may be made for another firmware, which port can try.
    bool portMayHelp = false;
};

CheckRun checkPatchOnImage(const ReadPatch& patch, const std::filesystem::path& image);

struct ApplyRequest {
    std::filesystem::path patch; // as the undo patch's header names it
    std::filesystem::path image;
    std::filesystem::path output;
    std::optional<std::filesystem::path> repair; // the undo patch, made from the image before it is patched
    bool force = false;                          // write it even when the check says it does not apply
};

enum class ApplyVerdict {
    Written,        // the output (and the undo patch) replaced, together
    AppliedAlready, // refused: every record finds NEW; nothing written
    DoesNotFit,     // refused: some record does not find OLD; nothing written
};

struct ApplyRun {
    ApplyVerdict verdict = ApplyVerdict::DoesNotFit;
    vkp::CheckVerdict checked = vkp::CheckVerdict::Conflict; // the check's verdict before anything was written
    std::string checkText;                                   // refused: what the check found, record by record
    vkp::ApplyResult applied; // written: the records written and those past the image's end
};

// The output and the undo patch must not name one of the inputs or each other (inputNamedBy): the caller refuses
// such a request before it is made.
ApplyRun applyPatchToImage(const ReadPatch& patch, const ApplyRequest& request);

struct RevertRequest {
    std::filesystem::path image;
    std::filesystem::path output;
    bool force = false; // revert the records that find NEW even when not every one does
};

enum class RevertVerdict {
    Written,     // the output replaced
    NotUndoable, // refused: records without OLD (not under old_equal_ff) cannot be undone; nothing written
    DoesNotFit,  // refused: not every record finds its NEW; nothing written
};

struct RevertRun {
    RevertVerdict verdict = RevertVerdict::DoesNotFit;
    std::string revertText;     // refused: what the revert check found, record by record
    vkp::RevertResult reverted; // written: the records reverted and those left as they were
};

RevertRun revertPatchInImage(const ReadPatch& patch, const RevertRequest& request);

struct DiffRequest {
    std::filesystem::path original;
    std::filesystem::path changed;
    std::optional<std::filesystem::path> output; // replaced once the diff is whole; none: the diff goes to out
};

// The patch that takes the original image to the changed one, written as it is made (a diff of two large images
// never holds its whole text), with the warnings about what was not compared.
vkp::DiffResult diffImages(const DiffRequest& request, ByteSink& out);

} // namespace dravik::flows
