#include "Bundle.h"

#include "FileIdentity.h"
#include "HexText.h"
#include "PatchClassification.h"
#include "PatchFile.h"
#include "PlatformError.h"
#include "VkpCheck.h"
#include "Windows1251.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace dravik::vkp {

namespace {

// Why a source does not fit, or nothing when it does (it applies, or is partly applied and the rest applies).
std::optional<BundleMisfit> misfitOf(const BundleSource& source, std::size_t index, const std::uint8_t* image,
                                     std::size_t size)
{
    PatchClassification classification = classifyPatch(source.unreadable, source.parsed, image, size);
    if (classification.verdict == Verdict::Applies || classification.verdict == Verdict::PartlyApplied)
        return std::nullopt;
    return BundleMisfit{index, classification.verdict, std::move(classification.detail)};
}

struct Range {
    std::uint64_t begin;
    std::uint64_t end; // exclusive
};

// The merged address ranges the patch's records write (NEW's bytes), in address order.
std::vector<Range> writtenRanges(const Patch& patch)
{
    std::vector<Range> ranges;
    ranges.reserve(patch.size());
    for (const PatchRecord& record : patch.records())
        ranges.push_back({record.address, std::uint64_t{record.address} + record.newSize});
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
    std::vector<Range> merged;
    for (const Range& range : ranges) {
        if (!merged.empty() && range.begin <= merged.back().end)
            merged.back().end = std::max(merged.back().end, range.end);
        else
            merged.push_back(range);
    }
    return merged;
}

// Which sources wrote each byte, as non-overlapping ranges keyed by their first address: the last one to write
// it, and the ones before it that wrote the same bytes there.
class Writers {
public:
    using Sources = std::vector<std::size_t>;

    // Hands each piece of range to decide(begin, end, sources) in address order, the sources that wrote it so far
    // (empty for a piece no one wrote), and makes what it returns the piece's writers.
    template <typename Decide>
    void write(const Range& range, const Decide& decide)
    {
        auto it = m_ranges.upper_bound(range.begin);
        if (it != m_ranges.begin() && std::prev(it)->second.end > range.begin)
            --it;
        std::vector<std::pair<std::uint64_t, Owned>> pieces;
        std::uint64_t at = range.begin;
        while (it != m_ranges.end() && it->first < range.end) {
            const std::uint64_t begin = it->first;
            Owned owned = std::move(it->second);
            it = m_ranges.erase(it);
            if (begin < range.begin)
                pieces.push_back({begin, Owned{range.begin, owned.sources}});
            if (owned.end > range.end)
                pieces.push_back({range.end, Owned{owned.end, owned.sources}});
            const std::uint64_t from = std::max(begin, range.begin);
            const std::uint64_t to = std::min(owned.end, range.end);
            if (at < from)
                pieces.push_back({at, Owned{from, decide(at, from, Sources{})}});
            pieces.push_back({from, Owned{to, decide(from, to, owned.sources)}});
            at = to;
        }
        if (at < range.end)
            pieces.push_back({at, Owned{range.end, decide(at, range.end, Sources{})}});
        for (auto& [begin, owned] : pieces)
            m_ranges.emplace(begin, std::move(owned));
    }

private:
    struct Owned {
        std::uint64_t end;
        Sources sources;
    };
    std::map<std::uint64_t, Owned> m_ranges;
};

// A comment line of UTF-8 text, in Windows-1251 as the bundle is written.
void appendComment(std::string& out, std::string_view utf8) { appendCommentLine(out, windows1251FromUtf8(utf8)); }

std::string bundleText(const Bundle& bundle, const std::vector<BundleSource>& sources,
                       const std::vector<std::size_t>& firstRecord, const BundleOptions& options)
{
    std::string text;
    const std::string counts =
        std::to_string(bundle.included.size()) + (bundle.included.size() == 1 ? " patch, " : " patches, ") +
        std::to_string(bundle.patch.size()) + (bundle.patch.size() == 1 ? " record" : " records");
    // The collection's header form, so that a survey shows the bundle's firmware and title too.
    if (options.firmware && parseFirmwareTag(firmwareTag(*options.firmware)))
        text += ";" + firmwareTag(*options.firmware) + "\r\n";
    appendComment(text, "Bundle of " + counts);
    appendComment(text, "(c) dravik-patch bundle");
    appendComment(text, "Image: " + options.imageName);
    appendComment(text, "Model line: " + options.modelLine);
    appendComment(text,
                  "Each record in plain form, ADDRESS: OLD NEW, OLD as the image holds it when the record is "
                  "written.");
    const auto& records = bundle.patch.records();
    for (std::size_t n = 0; n < bundle.included.size(); ++n) {
        const BundleSource& source = sources[bundle.included[n]];
        text += ";\r\n";
        appendComment(text, "Patch " + std::to_string(n + 1) + " of " + std::to_string(bundle.included.size()) + ": " +
                                pathText(source.path));
        for (const std::string& title : source.header.titles)
            appendComment(text, title);
        if (!source.header.author.empty())
            appendComment(text, "(c) " + source.header.author);
        const std::size_t end = n + 1 < firstRecord.size() ? firstRecord[n + 1] : records.size();
        // Only undo is carried over (makeBundle keeps no other pragma): each patch's part ends where it began.
        Pragmas state;
        for (std::size_t i = firstRecord[n]; i < end; ++i) {
            const PatchRecord& record = records[i];
            appendPragmaLines(text, state, record.pragmas);
            state = record.pragmas;
            appendPlainRecord(text, record.address, bundle.patch.oldBytes(record), bundle.patch.newBytes(record));
        }
        appendPragmaLines(text, state, Pragmas{});
    }
    return text;
}

BundleSource readBundleSource(std::filesystem::path path, std::string& buffer, bool named)
{
    try {
        PatchFile file = readPatchFile(path, buffer, pathText(path));
        if (!file.readable())
            return BundleSource{
                std::move(path), {}, {}, std::move(file.unreadable), std::move(file.unreadableInEnglish), named};
        PatchHeader header = readPatchHeader(file.text);
        return BundleSource{std::move(path), std::move(header), std::move(file.parsed), {}, {}, named};
    } catch (const std::bad_alloc&) {
        return BundleSource{std::move(path), {}, {}, messages::kOutOfMemory, messages::kOutOfMemoryInEnglish, named};
    }
}

} // namespace

std::vector<BundleSource> readBundleSources(const std::vector<std::filesystem::path>& paths)
{
    std::vector<BundleSource> sources;
    std::string buffer;
    for (FoundPatchFile& file : findPatchFiles(paths)) {
        if (!file.unreadable.empty())
            sources.push_back(BundleSource{std::move(file.path),
                                           {},
                                           {},
                                           std::move(file.unreadable),
                                           std::move(file.unreadableInEnglish),
                                           file.named});
        else
            sources.push_back(readBundleSource(std::move(file.path), buffer, file.named));
    }
    return sources;
}

std::vector<RepeatedSource> leaveOutRepeatedSources(std::vector<BundleSource>& sources)
{
    // Only files of one size can be one file: each is compared with the earlier ones of its size, so that a
    // collection of thousands costs a look at each file, not one at each pair.
    std::multimap<std::uintmax_t, std::size_t> bySize;
    std::vector<bool> repeated(sources.size(), false);
    std::vector<RepeatedSource> left;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (!sources[i].unreadable.empty())
            continue;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(sources[i].path, error);
        if (error)
            continue;
        const auto [first, last] = bySize.equal_range(size);
        for (auto it = first; it != last; ++it) {
            if (os::isSameFile(sources[it->second].path, sources[i].path)) {
                repeated[i] = true;
                left.push_back({sources[i].path, sources[it->second].path});
                break;
            }
        }
        if (!repeated[i])
            bySize.emplace(size, i);
    }
    std::vector<BundleSource> kept;
    kept.reserve(sources.size() - left.size());
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (!repeated[i])
            kept.push_back(std::move(sources[i]));
    sources = std::move(kept);
    return left;
}

bool Bundle::hasUnreadable() const
{
    return std::any_of(misfits.begin(), misfits.end(),
                       [](const BundleMisfit& misfit) { return misfit.verdict == Verdict::Unreadable; });
}

Bundle makeBundle(const std::vector<BundleSource>& sources, const std::uint8_t* image, std::size_t size,
                  const BundleOptions& options)
{
    Bundle bundle;
    bundle.skipMisfits = options.skipMisfits;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (std::optional<BundleMisfit> misfit = misfitOf(sources[i], i, image, size))
            bundle.misfits.push_back(std::move(*misfit));
        else
            bundle.included.push_back(i);
    }

    // The patches in turn on a copy of the image: each record's OLD is what the copy holds when it is written.
    // A byte that an earlier patch wrote and this one leaves different is a clash between the two.
    bundle.patched.assign(image, image + size);
    std::uint8_t* copy = bundle.patched.data();
    Writers writers;
    std::set<std::pair<std::size_t, std::size_t>> clashing;
    std::vector<std::size_t> firstRecord;
    std::vector<std::uint8_t> before;
    for (std::size_t source : bundle.included) {
        const Patch& patch = sources[source].parsed.patch;
        const std::vector<Range> ranges = writtenRanges(patch);
        before.clear();
        for (const Range& range : ranges)
            before.insert(before.end(), copy + range.begin, copy + range.end);
        firstRecord.push_back(bundle.patch.size());
        for (const PatchRecord& record : patch.records()) {
            const auto fresh = patch.newBytes(record);
            Pragmas pragmas;
            pragmas.undo = record.pragmas.undo;
            bundle.patch.addRecord(record.address, {copy + record.address, fresh.size()}, true, fresh, pragmas);
            std::memcpy(copy + record.address, fresh.data(), fresh.size());
        }
        std::size_t at = 0; // range's first byte in before
        for (const Range& range : ranges) {
            writers.write(range, [&](std::uint64_t begin, std::uint64_t end, Writers::Sources earlier) {
                const std::uint8_t* old = before.data() + at + (begin - range.begin);
                std::uint64_t differs = begin;
                while (differs < end && old[differs - begin] == copy[differs])
                    ++differs;
                if (differs == end || earlier.empty()) {
                    earlier.push_back(source);
                    return earlier;
                }
                for (std::size_t writer : earlier)
                    if (clashing.insert({writer, source}).second)
                        bundle.clashes.push_back({static_cast<std::uint32_t>(differs), writer, source});
                return Writers::Sources{source};
            });
            at += static_cast<std::size_t>(range.end - range.begin);
        }
    }
    std::sort(bundle.clashes.begin(), bundle.clashes.end(), [](const BundleClash& a, const BundleClash& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });

    const bool misfitsStand =
        bundle.hasUnreadable() || (!bundle.misfits.empty() && !options.skipMisfits) || bundle.included.empty();
    if (bundle.clashes.empty() && !misfitsStand)
        bundle.text = bundleText(bundle, sources, firstRecord, options);
    return bundle;
}

std::string misfitText(const BundleMisfit& misfit)
{
    std::string text;
    switch (misfit.verdict) {
    case Verdict::Conflict:
        text = "conflict";
        break;
    case Verdict::Applied:
        text = "applied already";
        break;
    case Verdict::Refused:
        text = "refused";
        break;
    case Verdict::Unreadable:
        text = "unreadable";
        break;
    case Verdict::Applies:       // joined, never a misfit
    case Verdict::PartlyApplied: // joined: its records not applied yet
        break;
    }
    if (!misfit.detail.empty())
        text += ": " + misfit.detail;
    return text;
}

} // namespace dravik::vkp
