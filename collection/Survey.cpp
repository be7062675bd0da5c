#include "Survey.h"

#include "IndexThreads.h"
#include "PatchClassification.h"
#include "PatchFile.h"
#include "PlatformError.h"
#include "RecordPlayback.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <unordered_set>
#include <utility>

// The survey itself: each patch classified on the threads, what it writes gathered, and the clash sweep over
// those writes. The folder walk is PatchFolders.cpp's, the printers SurveyTable.cpp's.

namespace dravik::vkp {

namespace fs = std::filesystem;

namespace {

// The bytes a patch leaves in the image when applied: its records' NEW, the later record's where two overlap,
// as runs of touching bytes in address order, each run's bytes right after the previous run's. Only patches
// that apply or are applied have runs, and their records lie inside the image: a run ends at 2 GiB at most.
struct WrittenRun {
    std::uint32_t begin;
    std::uint32_t length;
};

struct SurveyedPatch {
    SurveyEntry entry;
    std::vector<WrittenRun> runs;
    std::vector<std::uint8_t> bytes;
};

void collectWrites(const Patch& patch, SurveyedPatch& surveyed)
{
    const auto& records = patch.records();
    std::vector<std::size_t> order(records.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto byAddress = [&](std::size_t a, std::size_t b) { return records[a].address < records[b].address; };
    if (!std::is_sorted(order.begin(), order.end(), byAddress))
        std::stable_sort(order.begin(), order.end(), byAddress);
    std::vector<std::size_t> offsets; // of each run's first byte in bytes
    std::uint64_t runEnd = 0;
    std::size_t total = 0;
    for (std::size_t index : order) {
        const std::uint64_t begin = records[index].address;
        const std::uint64_t end = begin + records[index].newSize;
        if (surveyed.runs.empty() || begin > runEnd) {
            surveyed.runs.push_back({records[index].address, 0});
            offsets.push_back(total);
        } else if (end <= runEnd) {
            continue;
        }
        const std::uint64_t from = std::max(begin, runEnd);
        total += static_cast<std::size_t>(end - from);
        surveyed.runs.back().length += static_cast<std::uint32_t>(end - from);
        runEnd = end;
    }
    surveyed.runs.shrink_to_fit();
    surveyed.bytes.resize(total);
    for (const PatchRecord& record : records) {
        const std::size_t run = static_cast<std::size_t>(
            std::upper_bound(surveyed.runs.begin(), surveyed.runs.end(), record.address,
                             [](std::uint32_t address, const WrittenRun& r) { return address < r.begin; }) -
            surveyed.runs.begin() - 1);
        const auto fresh = patch.newBytes(record);
        std::memcpy(surveyed.bytes.data() + offsets[run] + (record.address - surveyed.runs[run].begin), fresh.data(),
                    fresh.size());
    }
}

// Exactly what checking the patch alone concludes, and what it leaves in the image where it applies or is applied.
// held is the text of a patch held in memory, where patch names one that is no file; nullptr for a file.
SurveyedPatch surveyOne(const FoundPatchFile& patch, const std::string* held, const std::uint8_t* image,
                        std::size_t size, std::string& buffer)
{
    SurveyedPatch surveyed;
    SurveyEntry& entry = surveyed.entry;
    entry.path = patch.path;
    entry.named = patch.named;
    entry.held = held != nullptr;
    if (!patch.unreadable.empty()) {
        entry.detail = patch.unreadable;
        entry.unreadableInEnglish = patch.unreadableInEnglish;
        return surveyed;
    }
    try {
        const PatchFile file = held != nullptr ? patchFromText(*held) : readPatchFile(patch.path, buffer);
        if (!file.readable()) {
            entry.detail = file.unreadable;
            entry.unreadableInEnglish = file.unreadableInEnglish;
            return surveyed;
        }
        entry.header = readPatchHeader(file.text);
        const ParseResult& parsed = file.parsed;
        entry.warnings = parsed.warnings.size() + parsed.omittedWarnings;
        if (!parsed.warnings.empty())
            entry.firstWarning = positionedText(parsed.warnings.front());
        PatchClassification classification = classifyPatch({}, parsed, image, size);
        entry.verdict = classification.verdict;
        entry.detail = std::move(classification.detail);
        if (entry.verdict == Verdict::Refused)
            return surveyed;
        entry.records = parsed.patch.size();
        if (entry.verdict == Verdict::Applies || entry.verdict == Verdict::Applied)
            collectWrites(parsed.patch, surveyed);
    } catch (const std::bad_alloc&) {
        surveyed = SurveyedPatch{};
        surveyed.entry.path = patch.path;
        surveyed.entry.named = patch.named;
        surveyed.entry.held = held != nullptr;
        surveyed.entry.detail = messages::kOutOfMemory;
        surveyed.entry.unreadableInEnglish = messages::kOutOfMemoryInEnglish;
    }
    return surveyed;
}

// The places where patches' runs overlap, one sweep up the address range, taking each patch's runs in turn (a
// heap holds each patch's next run): between two places where a run begins or ends, the same runs cover every
// byte. In each such piece that two or more cover, the patches fall into classes of equal bytes there, and
// piece(active patches' indices, order, classStarts) is called with them: active[order[i]] for i in
// [classStarts[k], classStarts[k + 1]) is class k. Only patches of different classes clash, which keeps a hundred
// copies of one patch from costing a hundred squared comparisons.
template <typename Piece>
void sweepOverlaps(const std::vector<SurveyedPatch>& outcomes, const Piece& piece)
{
    struct Next {
        std::uint64_t begin;
        std::size_t patch;
        bool operator>(const Next& other) const { return begin > other.begin; }
    };
    struct Active {
        std::uint64_t begin;
        std::uint64_t end;
        std::size_t patch;
        const std::uint8_t* bytes; // begin's byte
    };
    std::vector<std::size_t> runIndex(outcomes.size(), 0);  // per patch: its next run
    std::vector<std::size_t> byteIndex(outcomes.size(), 0); // per patch: that run's first byte
    std::priority_queue<Next, std::vector<Next>, std::greater<>> pending;
    for (std::size_t p = 0; p < outcomes.size(); ++p)
        if (!outcomes[p].runs.empty())
            pending.push({outcomes[p].runs.front().begin, p});

    std::vector<Active> active;
    std::vector<const std::uint8_t*> bytes;      // per active run: its bytes in the piece
    std::vector<std::size_t> patches;            // per active run: its patch
    std::vector<std::size_t> order, classStarts; // active runs sorted by their bytes; where each class starts
    std::uint64_t at = 0;
    while (!pending.empty() || !active.empty()) {
        if (active.empty())
            at = pending.top().begin;
        while (!pending.empty() && pending.top().begin == at) {
            const std::size_t p = pending.top().patch;
            pending.pop();
            const WrittenRun& run = outcomes[p].runs[runIndex[p]];
            active.push_back(
                {run.begin, std::uint64_t{run.begin} + run.length, p, outcomes[p].bytes.data() + byteIndex[p]});
            byteIndex[p] += run.length;
            if (++runIndex[p] < outcomes[p].runs.size())
                pending.push({outcomes[p].runs[runIndex[p]].begin, p});
        }
        std::uint64_t end = pending.empty() ? UINT64_MAX : pending.top().begin;
        for (const Active& run : active)
            end = std::min(end, run.end);
        const auto length = static_cast<std::size_t>(end - at);
        if (active.size() >= 2) {
            bytes.resize(active.size());
            patches.resize(active.size());
            order.resize(active.size());
            for (std::size_t i = 0; i < active.size(); ++i) {
                bytes[i] = active[i].bytes + (at - active[i].begin);
                patches[i] = active[i].patch;
                order[i] = i;
            }
            const auto less = [&](std::size_t a, std::size_t b) { return std::memcmp(bytes[a], bytes[b], length) < 0; };
            std::sort(order.begin(), order.end(), less);
            classStarts.clear();
            for (std::size_t i = 0; i < order.size(); ++i)
                if (i == 0 || less(order[i - 1], order[i]))
                    classStarts.push_back(i);
            classStarts.push_back(order.size());
            if (classStarts.size() > 2)
                piece(patches, order, classStarts);
        }
        at = end;
        std::erase_if(active, [at](const Active& run) { return run.end <= at; });
    }
}

// Pairs of patches as one bit each, for the n patches numbered 0..n-1: an eighth of a byte a pair.
class PairBits {
public:
    explicit PairBits(std::size_t n) : m_n(n), m_words((pairs(n) + 63) / 64, 0) {}
    // For the pairs of row[a] (a number and a class, row sorted by number) with every later entry of another
    // class: the step per pair is a test and an or.
    void insertRow(const std::vector<std::pair<std::size_t, std::size_t>>& row, std::size_t a, bool alone)
    {
        const std::size_t p = row[a].first;
        const std::size_t klass = row[a].second;
        const std::uint64_t base = index(p, p + 1) - (p + 1); // the bit of (p, q) is base + q
        // Alone in its class, before a run of consecutive numbers (patches that all write one place): whole words.
        if (alone && row.back().first - row[a + 1].first == row.size() - a - 2) {
            setRange(base + row[a + 1].first, base + row.back().first + 1);
            return;
        }
        for (std::size_t b = a + 1; b < row.size(); ++b) {
            if (row[b].second == klass)
                continue;
            const std::uint64_t bit = base + row[b].first;
            m_words[static_cast<std::size_t>(bit >> 6)] |= std::uint64_t{1} << (bit & 63);
        }
    }
    // The bits from begin to end (exclusive).
    void setRange(std::uint64_t begin, std::uint64_t end)
    {
        for (; begin < end && begin % 64 != 0; ++begin)
            m_words[static_cast<std::size_t>(begin >> 6)] |= std::uint64_t{1} << (begin & 63);
        for (; begin + 64 <= end; begin += 64)
            m_words[static_cast<std::size_t>(begin >> 6)] = ~std::uint64_t{0};
        for (; begin < end; ++begin)
            m_words[static_cast<std::size_t>(begin >> 6)] |= std::uint64_t{1} << (begin & 63);
    }
    std::uint64_t count() const
    {
        std::uint64_t total = 0;
        for (const std::uint64_t word : m_words)
            total += static_cast<std::uint64_t>(std::popcount(word));
        return total;
    }
    // Calls visit(i, j) for the pairs held, by i then j, until it returns false.
    template <typename Visit>
    void visitInOrder(const Visit& visit) const
    {
        std::size_t i = 0;
        std::uint64_t rowStart = 0; // index(i, i + 1)
        for (std::size_t w = 0; w < m_words.size(); ++w) {
            for (std::uint64_t word = m_words[w]; word != 0; word &= word - 1) {
                const std::uint64_t bit = w * 64 + static_cast<std::uint64_t>(std::countr_zero(word));
                while (bit >= rowStart + (m_n - i - 1)) {
                    rowStart += m_n - i - 1;
                    ++i;
                }
                if (!visit(i, i + 1 + static_cast<std::size_t>(bit - rowStart)))
                    return;
            }
        }
    }
    static std::uint64_t pairs(std::size_t n) { return n < 2 ? 0 : std::uint64_t{n} * (n - 1) / 2; }

private:
    std::uint64_t index(std::size_t i, std::size_t j) const
    {
        return std::uint64_t{i} * (2 * std::uint64_t{m_n} - i - 1) / 2 + (j - i - 1);
    }
    std::size_t m_n;
    std::vector<std::uint64_t> m_words;
};

// The lowest address at which two patches' runs hold different bytes, and how many more such addresses there are.
Clash compareWrites(const std::vector<SurveyedPatch>& outcomes, std::size_t first, std::size_t second)
{
    Clash clash{0, first, second, 0};
    bool found = false;
    const SurveyedPatch& a = outcomes[first];
    const SurveyedPatch& b = outcomes[second];
    std::size_t i = 0, j = 0, aBytes = 0, bBytes = 0; // the runs looked at and their first bytes
    while (i < a.runs.size() && j < b.runs.size()) {
        const std::uint64_t aBegin = a.runs[i].begin, aEnd = aBegin + a.runs[i].length;
        const std::uint64_t bBegin = b.runs[j].begin, bEnd = bBegin + b.runs[j].length;
        for (std::uint64_t at = std::max(aBegin, bBegin); at < std::min(aEnd, bEnd); ++at) {
            if (a.bytes[aBytes + (at - aBegin)] == b.bytes[bBytes + (at - bBegin)])
                continue;
            if (!found)
                clash.address = static_cast<std::uint32_t>(at);
            else
                ++clash.others;
            found = true;
        }
        if (aEnd <= bEnd) {
            aBytes += a.runs[i].length;
            ++i;
        } else {
            bBytes += b.runs[j].length;
            ++j;
        }
    }
    return clash;
}

// Above this many patches that overlap another with different bytes, a bit per pair would pass some 100 MB:
// the pairs are then held in a hash set, whose memory grows with the pairs found.
constexpr std::size_t kMaxPairBitsPatches = 40000;

// Every pair of patches whose runs hold different bytes at the same address: their number, and the first
// kMaxClashesListed of them by first, then second, each with its lowest such address and the count of the others.
// Memory: the patches that take part, and a bit per pair of them; time: the sweep, and a step per pair that
// clashes in a piece.
void findClashes(const std::vector<SurveyedPatch>& outcomes, SurveyResult& result)
{
    // First the patches that clash with any other, numbered in patch order.
    std::vector<std::size_t> number(outcomes.size(), SIZE_MAX);
    sweepOverlaps(outcomes, [&](const std::vector<std::size_t>& patches, const std::vector<std::size_t>&,
                                const std::vector<std::size_t>&) {
        for (const std::size_t p : patches)
            number[p] = 0;
    });
    std::vector<std::size_t> members; // the patch of each number
    for (std::size_t p = 0; p < outcomes.size(); ++p)
        if (number[p] == 0) {
            number[p] = members.size();
            members.push_back(p);
        }
    if (members.empty())
        return;
    std::vector<std::pair<std::size_t, std::size_t>> listed;
    // Each piece's patches by number, with the class each is in there: every pair of different classes clashes.
    std::vector<std::pair<std::size_t, std::size_t>> pieceMembers; // number, class
    std::vector<bool> alone;                                       // per class: it holds one patch
    const auto eachPair = [&](const auto& insertRow) {
        sweepOverlaps(outcomes, [&](const std::vector<std::size_t>& patches, const std::vector<std::size_t>& order,
                                    const std::vector<std::size_t>& classStarts) {
            pieceMembers.clear();
            alone.assign(classStarts.size() - 1, false);
            for (std::size_t k = 0; k + 1 < classStarts.size(); ++k) {
                alone[k] = classStarts[k + 1] - classStarts[k] == 1;
                for (std::size_t i = classStarts[k]; i < classStarts[k + 1]; ++i)
                    pieceMembers.emplace_back(number[patches[order[i]]], k);
            }
            std::sort(pieceMembers.begin(), pieceMembers.end());
            for (std::size_t a = 0; a + 1 < pieceMembers.size(); ++a)
                insertRow(pieceMembers, a, alone[pieceMembers[a].second]);
        });
    };
    if (members.size() <= kMaxPairBitsPatches) {
        PairBits pairs(members.size());
        eachPair([&](const std::vector<std::pair<std::size_t, std::size_t>>& row, std::size_t a, bool single) {
            pairs.insertRow(row, a, single);
        });
        result.clashCount = static_cast<std::size_t>(pairs.count());
        pairs.visitInOrder([&](std::size_t p, std::size_t q) {
            listed.emplace_back(p, q);
            return listed.size() < kMaxClashesListed;
        });
    } else {
        std::unordered_set<std::uint64_t> pairs;
        eachPair([&](const std::vector<std::pair<std::size_t, std::size_t>>& row, std::size_t a, bool) {
            for (std::size_t b = a + 1; b < row.size(); ++b)
                if (row[b].second != row[a].second)
                    pairs.insert(std::uint64_t{row[a].first} << 32 | row[b].first);
        });
        result.clashCount = pairs.size();
        std::vector<std::uint64_t> sorted(pairs.begin(), pairs.end());
        const std::size_t kept = std::min(sorted.size(), kMaxClashesListed);
        std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(kept), sorted.end());
        for (std::size_t k = 0; k < kept; ++k)
            listed.emplace_back(static_cast<std::size_t>(sorted[k] >> 32),
                                static_cast<std::size_t>(sorted[k] & 0xFFFFFFFFu));
    }
    result.clashes.reserve(listed.size());
    for (const auto& [p, q] : listed)
        result.clashes.push_back(compareWrites(outcomes, members[p], members[q]));
}
} // namespace

std::size_t SurveyResult::count(Verdict verdict) const
{
    return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                  [verdict](const SurveyEntry& e) { return e.verdict == verdict; }));
}
SurveyResult surveyPatches(const std::vector<fs::path>& paths, const std::uint8_t* image, std::size_t size,
                           unsigned threads)
{
    SurveyOptions options;
    options.threads = threads;
    return surveyPatches(paths, image, size, options);
}

SurveyResult surveyPatches(const std::vector<fs::path>& paths, const std::uint8_t* image, std::size_t size,
                           const SurveyOptions& options)
{
    std::vector<FoundPatchFile> patches = findPatchFiles(paths);
    const std::size_t files = patches.size();
    for (const HeldPatch& held : options.held)
        patches.push_back({held.path, {}, {}, true});
    if (options.total != nullptr)
        options.total->store(patches.size());
    std::vector<SurveyedPatch> outcomes(patches.size());
    forEachIndexOnThreads<std::string>(patches.size(), options.threads, [&](std::size_t i, std::string& buffer) {
        if (options.cancel != nullptr && options.cancel->load(std::memory_order_relaxed))
            throw SurveyCancelled{};
        const std::string* held = i < files ? nullptr : &options.held[i - files].text;
        outcomes[i] = surveyOne(patches[i], held, image, size, buffer);
        if (options.done != nullptr)
            options.done->fetch_add(1);
    });
    if (options.cancel != nullptr && options.cancel->load())
        throw SurveyCancelled{};
    SurveyResult result;
    if (options.madeFor) {
        const std::size_t found = outcomes.size();
        std::erase_if(outcomes,
                      [&](const SurveyedPatch& outcome) { return !madeForImage(outcome.entry, *options.madeFor); });
        result.notForThisFirmware = found - outcomes.size();
    }
    findClashes(outcomes, result);
    result.entries.reserve(outcomes.size());
    for (SurveyedPatch& outcome : outcomes)
        result.entries.push_back(std::move(outcome.entry));
    return result;
}
bool madeForImage(const SurveyEntry& entry, const Firmware& imageFirmware)
{
    if (entry.verdict == Verdict::Unreadable && entry.named)
        return true;
    const std::optional<Firmware> madeFor = patchFirmware(entry.header, entry.path);
    return madeFor && madeFor->matches(imageFirmware);
}
} // namespace dravik::vkp
