/*
 * Runs one patch against one image file to check, apply or revert it, and diffs two images. Each
 * flow reads the whole image into memory with readImageFile and lets the vkp functions judge the
 * bytes or change them in place. Results are written only through FileReplacer, which replaces its
 * file on commit, so a run that is refused or throws before commit leaves the output as it was.
 * Apply and revert each run their check first and write only when it passes or force is set.
 */
#include "PatchFlows.h"

#include "FileReplacer.h"
#include "FullflashImage.h"
#include "ImageFile.h"
#include "PlatformError.h"

namespace dravik::flows {

namespace {

// FullflashImage::size() is converted here, in one place, to the size_t that every vkp call takes.
std::size_t sizeOf(const FullflashImage& image) { return static_cast<std::size_t>(image.size()); }

} // namespace

CheckRun checkPatchOnImage(const ReadPatch& patch, const std::filesystem::path& imagePath)
{
    const FullflashImage image = os::readImageFile(imagePath);
    CheckRun run;
    run.report = vkp::checkPatch(patch.patch(), image.data(), sizeOf(image));
    run.verdict = run.report.verdict();
    run.text = vkp::checkText(patch.patch(), run.report);
    // Any conflicting record sets this flag, even when other records apply or are applied.
    run.portMayHelp = run.report.conflicts > 0;
    return run;
}

ApplyRun applyPatchToImage(const ReadPatch& patch, const ApplyRequest& request)
{
    FullflashImage image = os::readImageFile(request.image);
    const vkp::CheckReport report = vkp::checkPatch(patch.patch(), image.data(), sizeOf(image));
    ApplyRun run;
    run.checked = report.verdict();
    // With force, even Conflict or PartlyApplied goes on to write. Without it, Applied is reported
    // as AppliedAlready and every other verdict except Applies as DoesNotFit.
    if (run.checked != vkp::CheckVerdict::Applies && !request.force) {
        run.verdict =
            run.checked == vkp::CheckVerdict::Applied ? ApplyVerdict::AppliedAlready : ApplyVerdict::DoesNotFit;
        run.checkText = vkp::checkText(patch.patch(), report);
        return run;
    }
    // The undo patch is made from the image before anything is written into it.
    std::optional<os::FileReplacer> repair;
    if (request.repair) {
        // The undo patch's header names the patch and the image as the request spelled their
        // paths.
        repair.emplace(*request.repair);
        repair->write(vkp::repairText(patch.patch(), image.data(), sizeOf(image),
                                      {pathText(request.patch), pathText(request.image)}));
    }
    // applyPatch writes into the image's own buffer, which is then written out whole below.
    run.applied = vkp::applyPatch(patch.patch(), image.data(), sizeOf(image));
    os::FileReplacer file(request.output);
    file.write(reinterpret_cast<const char*>(image.data()), sizeOf(image));
    // Both files or neither. The output first: should the undo patch's rename fail after it, the old undo patch
    // (perhaps the only way back for an earlier output) is still there, and the new one can be made again from the
    // image.
    os::commitTogether({&file, repair ? &*repair : nullptr});
    run.verdict = ApplyVerdict::Written;
    return run;
}

RevertRun revertPatchInImage(const ReadPatch& patch, const RevertRequest& request)
{
    FullflashImage image = os::readImageFile(request.image);
    const vkp::RevertReport report = vkp::checkRevert(patch.patch(), image.data(), sizeOf(image));
    RevertRun run;
    // A report that is not possible is refused even with force. Force only overrides a report that
    // is possible but does not fit.
    if (!report.possible() || (!report.fits() && !request.force)) {
        run.verdict = report.possible() ? RevertVerdict::DoesNotFit : RevertVerdict::NotUndoable;
        run.revertText = vkp::revertText(patch.patch(), report);
        return run;
    }
    run.reverted = vkp::revertPatch(patch.patch(), image.data(), sizeOf(image));
    os::FileReplacer file(request.output);
    file.write(reinterpret_cast<const char*>(image.data()), sizeOf(image));
    // Revert has a single output, so a plain commit replaces it.
    file.commit();
    run.verdict = RevertVerdict::Written;
    return run;
}

vkp::DiffResult diffImages(const DiffRequest& request, ByteSink& out)
{
    const FullflashImage original = os::readImageFile(request.original);
    const FullflashImage changed = os::readImageFile(request.changed);
    std::optional<os::FileReplacer> file;
    // With an output path the diff streams into the replacer. Without one it streams straight to
    // out, and no file is touched.
    if (request.output)
        file.emplace(*request.output);
    const vkp::DiffResult result =
        vkp::diffText(original.data(), sizeOf(original), changed.data(), sizeOf(changed), pathText(request.original),
                      pathText(request.changed), file ? static_cast<ByteSink&>(*file) : out);
    // Commit is reached only after diffText has returned, so the output is replaced only by a
    // whole diff.
    if (file)
        file->commit();
    return result;
}

} // namespace dravik::flows
