#include "Survey.h"

#include "HelperThread.h"
#include "HexText.h"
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
#include <exception>
#include <functional>
#include <iterator>
#include <new>
#include <queue>
#include <unordered_set>
#include <utility>

namespace dravik::vkp {

namespace fs = std::filesystem;

namespace {

// A patch to survey: a file named on the command line or found in a folder, or a folder that cannot be listed.
struct Pending {
    fs::path path;
    std::string unreadable; // the folder cannot be listed: why
};

std::string cannotOpen(const fs::path& path) { return messages::withPath(messages::kCannotOpen, path); }

void listFolder(const fs::path& folder, std::vector<Pending>& found)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        found.push_back({folder, cannotOpen(folder)});
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code ignored;
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            listFolder(entry.path(), found);
        else if (hasPatchFileName(entry.path()) && !entry.is_directory(ignored))
            found.push_back({entry.path(), {}});
    }
    if (error)
        found.push_back({folder, cannotOpen(folder)});
}

std::vector<Pending> findPatches(const std::vector<fs::path>& paths)
{
    std::vector<Pending> patches;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            patches.push_back({path, {}});
            continue;
        }
        std::vector<Pending> found;
        listFolder(path, found);
        std::sort(found.begin(), found.end(), [](const Pending& a, const Pending& b) { return a.path < b.path; });
        std::move(found.begin(), found.end(), std::back_inserter(patches));
    }
    return patches;
}

// The bytes a patch leaves in the image when applied: its records' NEW, the later record's where two overlap,
// as runs of touching bytes in address order, each run's bytes right after the previous run's. Only patches
// that apply or are applied have runs, and their records lie inside the image: a run ends at 2 GiB at most.
struct WrittenRun {
    std::uint32_t begin;
    std::uint32_t length;
};

struct Outcome {
    SurveyEntry entry;
    std::vector<WrittenRun> runs;
    std::vector<std::uint8_t> bytes;
};

void collectWrites(const Patch& patch, Outcome& outcome)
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
        if (outcome.runs.empty() || begin > runEnd) {
            outcome.runs.push_back({records[index].address, 0});
            offsets.push_back(total);
        } else if (end <= runEnd) {
            continue;
        }
        const std::uint64_t from = std::max(begin, runEnd);
        total += static_cast<std::size_t>(end - from);
        outcome.runs.back().length += static_cast<std::uint32_t>(end - from);
        runEnd = end;
    }
    outcome.runs.shrink_to_fit();
    outcome.bytes.resize(total);
    for (const PatchRecord& record : records) {
        const std::size_t run = static_cast<std::size_t>(
            std::upper_bound(outcome.runs.begin(), outcome.runs.end(), record.address,
                             [](std::uint32_t address, const WrittenRun& r) { return address < r.begin; }) -
            outcome.runs.begin() - 1);
        const auto fresh = patch.newBytes(record);
        std::memcpy(outcome.bytes.data() + offsets[run] + (record.address - outcome.runs[run].begin), fresh.data(),
                    fresh.size());
    }
}

// "LINE:COLUMN: message".
std::string positioned(const Diagnostic& diagnostic)
{
    return std::to_string(diagnostic.line) + ":" + std::to_string(diagnostic.column) + ": " + diagnostic.message;
}

// Exactly what checking the patch alone concludes.
Outcome surveyOne(const Pending& patch, const std::uint8_t* image, std::size_t size, std::string& buffer)
{
    Outcome outcome;
    SurveyEntry& entry = outcome.entry;
    entry.path = patch.path;
    if (!patch.unreadable.empty()) {
        entry.detail = patch.unreadable;
        return outcome;
    }
    try {
        const PatchFile file = readPatchFile(patch.path, buffer);
        if (!file.readable()) {
            entry.detail = file.unreadable;
            return outcome;
        }
        entry.header = readPatchHeader(file.text);
        const ParseResult& parsed = file.parsed;
        entry.warnings = parsed.warnings.size() + parsed.omittedWarnings;
        if (!parsed.warnings.empty())
            entry.firstWarning = positioned(parsed.warnings.front());
        if (!parsed.ok()) {
            entry.verdict = Verdict::Refused;
            entry.detail = positioned(parsed.errors.front());
            return outcome;
        }
        if (parsed.patch.size() == 0) {
            entry.verdict = Verdict::Refused;
            entry.detail = kNoRecordsText;
            return outcome;
        }
        const CheckReport report = checkPatch(parsed.patch, image, size);
        entry.records = parsed.patch.size();
        entry.verdict = report.verdict();
        if (entry.verdict == Verdict::Conflict) {
            const auto& checks = report.records;
            const std::size_t first = static_cast<std::size_t>(
                std::find_if(checks.begin(), checks.end(),
                             [](const RecordCheck& check) { return check.state == RecordState::Conflict; }) -
                checks.begin());
            appendRecordCheck(entry.detail, parsed.patch.records()[first], checks[first]);
        } else if (entry.verdict != Verdict::PartlyApplied) {
            collectWrites(parsed.patch, outcome);
        }
    } catch (const std::bad_alloc&) {
        outcome = Outcome{};
        outcome.entry.path = patch.path;
        outcome.entry.detail = messages::kOutOfMemory;
    }
    return outcome;
}

// Runs work(i, buffer) for every i below count on up to `threads` threads, each index once, buffer a string of
// the thread's own; rethrows the first exception that one of them threw. Where no thread can be started, the
// calling thread does it all.
template <typename Work>
void forEachIndex(std::size_t count, unsigned threads, const std::atomic<bool>* cancel, const Work& work)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto run = [&] {
        try {
            std::string buffer;
            for (std::size_t i; (i = next.fetch_add(1)) < count;) {
                if (cancel != nullptr && cancel->load(std::memory_order_relaxed))
                    throw SurveyCancelled{};
                work(i, buffer);
            }
        } catch (...) {
            if (!failed.exchange(true))
                failure = std::current_exception();
            next = count;
        }
    };
    std::vector<HelperThread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    helpers.reserve(wanted);
    for (std::size_t t = 1; t < wanted; ++t) {
        if (!helpers.emplace_back(run).started())
            break;
    }
    run();
    for (HelperThread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// The places where patches' runs overlap, one sweep up the address range, taking each patch's runs in turn (a
// heap holds each patch's next run): between two places where a run begins or ends, the same runs cover every
// byte. In each such piece that two or more cover, the patches fall into classes of equal bytes there, and
// piece(active patches' indices, order, classStarts) is called with them: active[order[i]] for i in
// [classStarts[k], classStarts[k + 1]) is class k. Only patches of different classes clash, which keeps a hundred
// copies of one patch from costing a hundred squared comparisons.
template <typename Piece>
void sweepOverlaps(const std::vector<Outcome>& outcomes, const Piece& piece)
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
Clash compareWrites(const std::vector<Outcome>& outcomes, std::size_t first, std::size_t second)
{
    Clash clash{0, first, second, 0};
    bool found = false;
    const Outcome& a = outcomes[first];
    const Outcome& b = outcomes[second];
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
void findClashes(const std::vector<Outcome>& outcomes, SurveyResult& result)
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

// text with tabs and line ends as blanks: a field cannot break the line or the columns it stands in.
void appendField(std::string& out, std::string_view text)
{
    for (char c : text)
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

void appendPath(std::string& out, const fs::path& path) { appendField(out, pathText(path)); }

// text with what would break a row of tab-separated values escaped: \\, \t, \r, \n.
void appendTsvField(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
}

// Lines written to the sink in blocks: a survey of any size holds no more than one block of its text.
class BlockWriter {
public:
    static constexpr std::size_t kBlockSize = std::size_t(64) << 10;

    explicit BlockWriter(ByteSink& out) : m_out(out) {}
    std::string& text() { return m_text; }
    void endLine()
    {
        m_text += '\n';
        if (m_text.size() >= kBlockSize)
            flush();
    }
    void flush()
    {
        m_out.write(m_text);
        m_text.clear();
    }

private:
    ByteSink& m_out;
    std::string m_text;
};

} // namespace

std::string_view verdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Applies:
        return "applies";
    case Verdict::Applied:
        return "applied";
    case Verdict::PartlyApplied:
        return "partly-applied";
    case Verdict::Conflict:
        return "conflict";
    case Verdict::Refused:
        return "refused";
    case Verdict::Unreadable:
        break;
    }
    return "unreadable";
}

bool hasPatchFileName(const fs::path& path)
{
    const fs::path file = path.filename(); // native() is a view into it
    const auto& name = file.native();
    if (name.size() < 4)
        return false;
    const auto at = name.size() - 4;
    const auto lower = [](auto c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return name[at] == '.' && lower(name[at + 1]) == 'v' && lower(name[at + 2]) == 'k' && lower(name[at + 3]) == 'p';
}

std::string recordsText(const SurveyEntry& entry)
{
    return entry.verdict == Verdict::Refused || entry.verdict == Verdict::Unreadable ? "-"
                                                                                     : std::to_string(entry.records);
}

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
    const std::vector<Pending> patches = findPatches(paths);
    if (options.total != nullptr)
        options.total->store(patches.size());
    std::vector<Outcome> outcomes(patches.size());
    forEachIndex(patches.size(), std::max(options.threads, 1u), options.cancel,
                 [&](std::size_t i, std::string& buffer) {
                     outcomes[i] = surveyOne(patches[i], image, size, buffer);
                     if (options.done != nullptr)
                         options.done->fetch_add(1);
                 });
    if (options.cancel != nullptr && options.cancel->load())
        throw SurveyCancelled{};
    if (options.madeFor)
        std::erase_if(outcomes, [&](const Outcome& outcome) {
            const std::optional<Firmware> madeFor = patchFirmware(outcome.entry.header, outcome.entry.path);
            return !madeFor || !madeFor->matches(*options.madeFor);
        });
    SurveyResult result;
    findClashes(outcomes, result);
    result.entries.reserve(outcomes.size());
    for (Outcome& outcome : outcomes)
        result.entries.push_back(std::move(outcome.entry));
    return result;
}

void writeSurveyTable(const SurveyResult& result, ByteSink& out, const std::optional<Firmware>& imageFirmware)
{
    constexpr std::string_view kVerdictHeading = "verdict";
    constexpr std::string_view kRecordsHeading = "records";
    std::size_t verdictWidth = kVerdictHeading.size();
    std::size_t recordsWidth = kRecordsHeading.size();
    for (const SurveyEntry& entry : result.entries) {
        verdictWidth = std::max(verdictWidth, verdictName(entry.verdict).size());
        recordsWidth = std::max(recordsWidth, std::to_string(entry.records).size());
    }
    const auto padRight = [](std::string& text, std::string_view field, std::size_t width) {
        text += field;
        text.append(width - field.size(), ' ');
    };
    const auto padLeft = [](std::string& text, std::string_view field, std::size_t width) {
        text.append(width - field.size(), ' ');
        text += field;
    };
    BlockWriter writer(out);
    std::string& text = writer.text();
    padRight(text, kVerdictHeading, verdictWidth);
    text += "  ";
    padLeft(text, kRecordsHeading, recordsWidth);
    text += "  patch";
    writer.endLine();
    const std::string indent(verdictWidth + 2 + recordsWidth + 2, ' ');
    for (const SurveyEntry& entry : result.entries) {
        padRight(text, verdictName(entry.verdict), verdictWidth);
        text += "  ";
        padLeft(text, recordsText(entry), recordsWidth);
        text += "  ";
        appendPath(text, entry.path);
        writer.endLine();
        const std::string madeFor = madeForText(entry, imageFirmware);
        if (!entry.header.title().empty() || !madeFor.empty()) {
            text += indent;
            appendField(text, entry.header.title());
            if (!madeFor.empty())
                text += entry.header.title().empty() ? madeFor : " (" + madeFor + ")";
            writer.endLine();
        }
        const std::string detail = surveyDetail(entry);
        if (!detail.empty()) {
            text += indent;
            appendField(text, detail);
            writer.endLine();
        }
    }
    if (!result.clashes.empty())
        writer.endLine();
    for (const Clash& clash : result.clashes) {
        text += "clash at ";
        appendAddress(text, clash.address);
        if (clash.others > 0)
            text +=
                " (and " + std::to_string(clash.others) + (clash.others == 1 ? " more address)" : " more addresses)");
        text += ": ";
        appendPath(text, result.entries[clash.first].path);
        text += " and ";
        appendPath(text, result.entries[clash.second].path);
        writer.endLine();
    }
    if (result.clashCount > result.clashes.size()) {
        text += "and " + std::to_string(result.clashCount - result.clashes.size()) + " more clashes";
        writer.endLine();
    }
    writer.endLine();
    text += surveyCountsLine(result);
    writer.endLine();
    writer.flush();
}

std::string surveyCountsLine(const SurveyResult& result)
{
    std::string text = "patches: " + std::to_string(result.entries.size());
    for (std::size_t v = 0; v < kVerdictCount; ++v) {
        const auto verdict = static_cast<Verdict>(v);
        text += ", ";
        text += verdictName(verdict);
        text += ": " + std::to_string(result.count(verdict));
    }
    text += ", clashes: " + std::to_string(std::max(result.clashCount, result.clashes.size()));
    return text;
}

void writeSurveyTsv(const SurveyResult& result, ByteSink& out)
{
    BlockWriter writer(out);
    std::string& text = writer.text();
    for (const SurveyEntry& entry : result.entries) {
        text += verdictName(entry.verdict);
        text += '\t';
        text += recordsText(entry);
        text += '\t';
        appendTsvField(text, pathText(entry.path));
        text += '\t';
        appendTsvField(text, entry.detail);
        text += '\t';
        if (entry.header.firmware)
            appendTsvField(text, firmwareName(*entry.header.firmware));
        text += '\t';
        appendTsvField(text, displayTitle(entry.header, entry.path));
        writer.endLine();
    }
    for (const Clash& clash : result.clashes) {
        text += "clash\t";
        appendAddress(text, clash.address);
        text += '\t';
        appendTsvField(text, pathText(result.entries[clash.first].path));
        text += '\t';
        appendTsvField(text, pathText(result.entries[clash.second].path));
        if (clash.others > 0)
            text += '\t' + std::to_string(clash.others);
        writer.endLine();
    }
    if (result.clashCount > result.clashes.size()) {
        text += "more-clashes\t" + std::to_string(result.clashCount - result.clashes.size());
        writer.endLine();
    }
    writer.flush();
}

std::string surveyDetail(const SurveyEntry& entry)
{
    if (!entry.detail.empty() || entry.warnings == 0)
        return entry.detail;
    if (entry.warnings == 1)
        return "warning: " + entry.firstWarning;
    return std::to_string(entry.warnings) + " warnings, the first: " + entry.firstWarning;
}

std::string madeForText(const SurveyEntry& entry, const std::optional<Firmware>& imageFirmware)
{
    if (!entry.header.firmware || !imageFirmware || entry.header.firmware->matches(*imageFirmware))
        return {};
    return "made for " + firmwareName(*entry.header.firmware);
}

std::vector<FoundPatchFile> findPatchFiles(const std::vector<fs::path>& paths)
{
    std::vector<FoundPatchFile> files;
    for (Pending& patch : findPatches(paths))
        files.push_back({std::move(patch.path), std::move(patch.unreadable)});
    return files;
}

} // namespace dravik::vkp
