// How often dravik-patch port is right: a few hundred generated firmware pairs of the collection's shapes
// (tests/C166FirmwarePairs.h), each ported with FROM, and the share ported right, refused and wrong. Wrong: the
// ported patch applies to IMAGE but is not the patch as it is made for IMAGE, or "applied already" where it is
// not. Refused is split by whether a right port exists.
//
//   cmake --build build/release --target port_accuracy && build/release/bench/port_accuracy [SEEDS]

#include "C166FirmwarePairs.h"

#include "PatchPort.h"
#include "VkpCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace dravik::test::c166fw;
using namespace dravik::vkp;

Patch patchOf(const std::vector<PatchBytes>& records)
{
    Patch patch;
    std::uint32_t line = 1;
    for (const PatchBytes& r : records)
        patch.addRecord(static_cast<std::uint32_t>(r.address), r.oldBytes, true, r.newBytes, {}, line++);
    return patch;
}

bool equal(const Patch& ported, const std::vector<PatchBytes>& truth)
{
    if (ported.size() != truth.size())
        return false;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        const PatchRecord& r = ported.records()[i];
        const auto o = ported.oldBytes(r);
        const auto n = ported.newBytes(r);
        if (r.address != truth[i].address || Bytes(o.begin(), o.end()) != truth[i].oldBytes ||
            Bytes(n.begin(), n.end()) != truth[i].newBytes)
            return false;
    }
    return true;
}

struct Tally {
    int right = 0, refusedRightExists = 0, refusedNoneRight = 0, wrong = 0;
    int total() const { return right + refusedRightExists + refusedNoneRight + wrong; }
};

void print(const char* name, const Tally& t)
{
    const double n = t.total();
    std::printf(
        "%-28s %4d cases: right %5.1f %%, refused %5.1f %% (%5.1f %% where a right port exists), wrong %5.1f "
        "%%\n",
        name, t.total(), 100 * t.right / n, 100 * (t.refusedRightExists + t.refusedNoneRight) / n,
        100 * t.refusedRightExists / n, 100 * t.wrong / n);
}

} // namespace

int main(int argc, char** argv)
{
    const int seeds = argc > 1 ? std::atoi(argv[1]) : 24;
    const bool verbose = argc > 2 && std::string(argv[2]) == "-v"; // the report of each port not right
    const int onlyShape = argc > 3 ? std::atoi(argv[3]) : -1;      // -v SHAPE: that shape alone
    Tally all;
    for (int shape = 0; shape < static_cast<int>(PairShape::Count); ++shape) {
        if (onlyShape >= 0 && shape != onlyShape)
            continue;
        Tally tally;
        std::string name;
        for (int seed = 1; seed <= seeds; ++seed) {
            const FirmwarePair pair = makeFirmwarePair(static_cast<std::uint32_t>(seed), static_cast<PairShape>(shape));
            name = pair.name.substr(0, pair.name.find(','));
            const Patch patch = patchOf(pair.patch);
            const PortReport report =
                portPatch(patch, pair.from.data(), pair.from.size(), pair.image.data(), pair.image.size());
            const bool applies =
                report.verdict == PortVerdict::Ported &&
                checkPatch(report.ported, pair.image.data(), pair.image.size()).verdict() == CheckVerdict::Applies;
            if (report.verdict == PortVerdict::Ported && pair.truth && equal(report.ported, *pair.truth)) {
                ++tally.right;
                continue;
            }
            if (verbose)
                std::printf("%s (%s):\n%s", pair.name.c_str(), pair.truth ? "a right port exists" : "none is right",
                            portReportText(patch, report).c_str());
            if (false) {
            } else if (applies || report.verdict == PortVerdict::AppliedAlready) {
                ++tally.wrong;
                std::printf("wrong: %s\n", pair.name.c_str());
            } else if (pair.truth) {
                ++tally.refusedRightExists;
            } else {
                ++tally.refusedNoneRight;
            }
        }
        print(name.c_str(), tally);
        all.right += tally.right;
        all.refusedRightExists += tally.refusedRightExists;
        all.refusedNoneRight += tally.refusedNoneRight;
        all.wrong += tally.wrong;
    }
    print("all", all);
    return all.wrong == 0 ? 0 : 1;
}
