#include "Survey.h"

#include "HexText.h"
#include "PlatformError.h"
#include "RecordPlayback.h"
#include "VkpCheck.h"
#include "VkpParser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <queue>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>

namespace dravik::vkp {

namespace fs = std::filesystem;

namespace {

// A patch to survey: a file named on the command line or found in a folder, or a folder that cannot be listed.
struct Pending {
    fs::path path;
    bool regular = false;   // known to be a regular file (from the folder's listing): no need to ask again
    std::string unreadable; // the folder cannot be listed: why
};

std::string cannotOpen(const fs::path& path) { return messages::withPath(messages::kCannotOpen, path); }

void listFolder(const fs::path& folder, std::vector<Pending>& found)
{
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        found.push_back({folder, false, cannotOpen(folder)});
        return;
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code ignored;
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored))
            listFolder(entry.path(), found);
        else if (hasPatchFileName(entry.path()) && !entry.is_directory(ignored))
            found.push_back({entry.path(), entry.is_regular_file(ignored), {}});
    }
    if (error)
        found.push_back({folder, false, cannotOpen(folder)});
}

std::vector<Pending> findPatches(const std::vector<fs::path>& paths)
{
    std::vector<Pending> patches;
    for (const fs::path& path : paths) {
        std::error_code error;
        if (!fs::is_directory(path, error)) {
            patches.push_back({path, false, {}});
            continue;
        }
        std::vector<Pending> found;
        listFolder(path, found);
        std::sort(found.begin(), found.end(), [](const Pending& a, const Pending& b) { return a.path < b.path; });
        std::move(found.begin(), found.end(), std::back_inserter(patches));
    }
    return patches;
}

// The largest patch file read, as for an image: its size must fit a signed 32-bit count.
constexpr std::size_t kMaxPatchFileSize = 0x7FFFFFFF;
constexpr std::size_t kReadChunk = std::size_t(64) << 10;

// Reads the file whole into buffer (kept from call to call, so that it grows only for the largest file) and
// returns its bytes. The failures and their messages are those of reading the patch for check: a missing,
// unreadable or not regular file cannot be opened; one over 2 GiB is out of memory.
std::string_view readPatchFile(const Pending& patch, std::string& buffer)
{
    if (!patch.regular) {
        std::error_code error;
        if (!fs::is_regular_file(patch.path, error))
            throw PlatformError(cannotOpen(patch.path));
    }
    std::filebuf file;
    file.pubsetbuf(nullptr, 0); // unbuffered: the reads go straight into buffer
    if (!file.open(patch.path, std::ios::in | std::ios::binary))
        throw PlatformError(cannotOpen(patch.path));
    std::size_t used = 0;
    for (;;) {
        if (buffer.size() - used < kReadChunk)
            buffer.resize(std::max(2 * buffer.size(), used + kReadChunk));
        const std::streamsize got =
            file.sgetn(buffer.data() + used, static_cast<std::streamsize>(buffer.size() - used));
        if (got <= 0)
            break;
        used += static_cast<std::size_t>(got);
        if (used > kMaxPatchFileSize)
            throw PlatformError(messages::kOutOfMemory);
    }
    return {buffer.data(), used};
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
        const std::string_view text = readPatchFile(patch, buffer);
        entry.header = readPatchHeader(text);
        const ParseResult parsed = parsePatch(text);
        if (!parsed.ok()) {
            const Diagnostic& error = parsed.errors.front();
            entry.verdict = Verdict::Refused;
            entry.detail = std::to_string(error.line) + ":" + std::to_string(error.column) + ": " + error.message;
            return outcome;
        }
        const CheckReport report = checkPatch(parsed.patch, image, size);
        entry.records = parsed.patch.size();
        switch (report.exitStatus()) {
        case kExitPatchApplies:
            entry.verdict = Verdict::Applies;
            break;
        case kExitPatchApplied:
            entry.verdict = Verdict::Applied;
            break;
        default:
            entry.verdict = report.conflicts > 0 ? Verdict::Conflict : Verdict::PartlyApplied;
            break;
        }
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
    } catch (const PlatformError& error) {
        outcome = Outcome{};
        outcome.entry.path = patch.path;
        outcome.entry.detail = error.what();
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
void forEachIndex(std::size_t count, unsigned threads, const Work& work)
{
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    const auto run = [&] {
        try {
            std::string buffer;
            for (std::size_t i; (i = next.fetch_add(1)) < count;)
                work(i, buffer);
        } catch (...) {
            if (!failed.exchange(true))
                failure = std::current_exception();
            next = count;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min<std::size_t>(threads, count);
    for (std::size_t t = 1; t < wanted; ++t) {
        try {
            helpers.emplace_back(run);
        } catch (const std::system_error&) {
            break;
        }
    }
    run();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

// Every pair of patches whose runs hold different bytes at the same address, with the lowest such address.
//
// One sweep up the address range, taking each patch's runs in turn (a heap holds each patch's next run): between
// two places where a run begins or ends, the same runs cover every byte. In each such piece that two or more
// cover, the patches fall into classes of equal bytes there: only patches of different classes clash, which
// keeps a hundred copies of one patch from costing a hundred squared comparisons. The pieces come in address
// order, so the first address found for a pair is its lowest.
std::vector<Clash> findClashes(const std::vector<Outcome>& outcomes)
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

    std::unordered_set<std::uint64_t> found; // first << 32 | second: the pairs known to clash
    std::vector<Clash> clashes;
    std::vector<Active> active;
    std::vector<const std::uint8_t*> bytes;      // per active run: its bytes in the piece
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
            order.resize(active.size());
            for (std::size_t i = 0; i < active.size(); ++i) {
                bytes[i] = active[i].bytes + (at - active[i].begin);
                order[i] = i;
            }
            const auto less = [&](std::size_t a, std::size_t b) { return std::memcmp(bytes[a], bytes[b], length) < 0; };
            std::sort(order.begin(), order.end(), less);
            classStarts.clear();
            for (std::size_t i = 0; i < order.size(); ++i)
                if (i == 0 || less(order[i - 1], order[i]))
                    classStarts.push_back(i);
            classStarts.push_back(order.size());
            for (std::size_t a = 0; a + 2 < classStarts.size(); ++a)
                for (std::size_t b = a + 1; b + 1 < classStarts.size(); ++b) {
                    const std::size_t differs =
                        firstDifference(bytes[order[classStarts[a]]], bytes[order[classStarts[b]]], length);
                    const auto address = static_cast<std::uint32_t>(at + differs);
                    for (std::size_t i = classStarts[a]; i < classStarts[a + 1]; ++i)
                        for (std::size_t j = classStarts[b]; j < classStarts[b + 1]; ++j) {
                            const std::size_t p = std::min(active[order[i]].patch, active[order[j]].patch);
                            const std::size_t q = std::max(active[order[i]].patch, active[order[j]].patch);
                            if (found.insert(std::uint64_t{p} << 32 | q).second)
                                clashes.push_back({address, p, q});
                        }
                }
        }
        at = end;
        std::erase_if(active, [at](const Active& run) { return run.end <= at; });
    }
    std::sort(clashes.begin(), clashes.end(), [](const Clash& a, const Clash& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return clashes;
}

// text with tabs and line ends as blanks: a field cannot break the line or the columns it stands in.
void appendField(std::string& out, std::string_view text)
{
    for (char c : text)
        out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
}

void appendPath(std::string& out, const fs::path& path) { appendField(out, pathText(path)); }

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

// HEAD ADDRESS AFTER_ADDRESS PATH_A BETWEEN PATH_B, a clash's line in either form.
void writeClashes(const SurveyResult& result, BlockWriter& writer, std::string_view head, std::string_view afterAddress,
                  std::string_view between)
{
    for (const Clash& clash : result.clashes) {
        std::string& text = writer.text();
        text += head;
        appendAddress(text, clash.address);
        text += afterAddress;
        appendPath(text, result.entries[clash.first].path);
        text += between;
        appendPath(text, result.entries[clash.second].path);
        writer.endLine();
    }
}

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
    const std::vector<Pending> patches = findPatches(paths);
    std::vector<Outcome> outcomes(patches.size());
    forEachIndex(patches.size(), std::max(threads, 1u),
                 [&](std::size_t i, std::string& buffer) { outcomes[i] = surveyOne(patches[i], image, size, buffer); });
    SurveyResult result;
    result.clashes = findClashes(outcomes);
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
        if (!entry.detail.empty()) {
            text += indent;
            appendField(text, entry.detail);
            writer.endLine();
        }
    }
    if (!result.clashes.empty())
        writer.endLine();
    writeClashes(result, writer, "clash at ", ": ", " and ");
    writer.endLine();
    text += "patches: " + std::to_string(result.entries.size());
    for (std::size_t v = 0; v < kVerdictCount; ++v) {
        const auto verdict = static_cast<Verdict>(v);
        text += ", ";
        text += verdictName(verdict);
        text += ": " + std::to_string(result.count(verdict));
    }
    text += ", clashes: " + std::to_string(result.clashes.size());
    writer.endLine();
    writer.flush();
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
        appendPath(text, entry.path);
        text += '\t';
        appendField(text, entry.detail);
        text += '\t';
        if (entry.header.firmware)
            appendField(text, firmwareName(*entry.header.firmware));
        text += '\t';
        appendField(text, displayTitle(entry.header, entry.path));
        writer.endLine();
    }
    writeClashes(result, writer, "clash\t", "\t", "\t");
    writer.flush();
}

std::string madeForText(const SurveyEntry& entry, const std::optional<Firmware>& imageFirmware)
{
    if (!entry.header.firmware || !imageFirmware || entry.header.firmware->matches(*imageFirmware))
        return {};
    return "made for " + firmwareName(*entry.header.firmware);
}

void keepPatchesMadeFor(SurveyResult& result, const Firmware& firmware)
{
    std::vector<std::size_t> newIndex(result.entries.size(), SIZE_MAX);
    std::vector<SurveyEntry> kept;
    for (std::size_t i = 0; i < result.entries.size(); ++i) {
        const std::optional<Firmware> madeFor = patchFirmware(result.entries[i].header, result.entries[i].path);
        if (madeFor && madeFor->matches(firmware)) {
            newIndex[i] = kept.size();
            kept.push_back(std::move(result.entries[i]));
        }
    }
    std::vector<Clash> clashes;
    for (const Clash& clash : result.clashes)
        if (newIndex[clash.first] != SIZE_MAX && newIndex[clash.second] != SIZE_MAX)
            clashes.push_back({clash.address, newIndex[clash.first], newIndex[clash.second]});
    result.entries = std::move(kept);
    result.clashes = std::move(clashes);
}

std::vector<FoundPatchFile> findPatchFiles(const std::vector<fs::path>& paths)
{
    std::vector<FoundPatchFile> files;
    for (Pending& patch : findPatches(paths))
        files.push_back({std::move(patch.path), std::move(patch.unreadable)});
    return files;
}

std::string readPatchText(const fs::path& path)
{
    std::string buffer;
    const std::string_view text = readPatchFile({path, false, {}}, buffer);
    buffer.resize(text.size());
    return buffer;
}

} // namespace dravik::vkp
