/*
 * Each case is a list of setter calls and the four readings a gauge must give afterwards.
 * gaugeRuleFailures builds a new gauge for every case, applies that case's calls in the order
 * listed, and then reads minValue, maxValue, progress and percentDone. Every reading that differs
 * adds one line of text to the result, so an empty vector means the gauge met every case. The only
 * state kept from one case to the next is the list of failures.
 */
#pragma once

// The gauge's rules as one table, held against every gauge: the rules' own GaugeRange and each window system's
// Gauge. A gauge under test has setMinValue, setMaxValue, setProgress, minValue, maxValue, progress and
// percentDone. The table's failures come back as text, so that any test framework can report them.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace dravik::test {

// One setter call: which setter to call and the value to pass it.
struct GaugeStep {
    enum Setter { Min, Max, Progress } setter;
    std::int32_t value;
};

// The expected readings after all steps run. percentDone is a whole percent, rounded down.
struct GaugeCase {
    const char* name;
    std::vector<GaugeStep> steps;
    std::int32_t minValue;
    std::int32_t maxValue;
    std::int32_t progress;
    int percentDone;
};

// The expected values follow from offset over span: "max 0 ignored even above a negative min"
// expects (40 − (−10)) · 100 / (100 − (−10)) = 5000 / 110, rounded down to 45.
inline std::vector<GaugeCase> gaugeCases()
{
    // The full-range cases give a span of 2^32 − 1, which does not fit in 32 bits. At progress −1
    // they expect (2^31 − 1) · 100 / (2^32 − 1), just under 50, so 49.
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    using S = GaugeStep;
    return {
        {"defaults", {}, 0, 100, 0, 0},
        {"max 0 leaves the gauge as it was", {{S::Max, 1000}, {S::Progress, 500}, {S::Max, 0}}, 0, 1000, 500, 50},
        {"max 0 ignored even above a negative min", {{S::Min, -10}, {S::Progress, 40}, {S::Max, 0}}, -10, 100, 40, 45},
        {"max below min ignored", {{S::Min, 50}, {S::Max, 10}}, 50, 100, 50, 0},
        {"max below progress lowers progress", {{S::Progress, 80}, {S::Max, 60}}, 0, 60, 60, 100},
        {"max above progress keeps progress", {{S::Progress, 30}, {S::Max, 300}}, 0, 300, 30, 10},
        {"progress above max shows full", {{S::Max, 1000}, {S::Progress, 5000}}, 0, 1000, 1000, 100},
        {"progress below min", {{S::Min, 20}, {S::Progress, 5}}, 20, 100, 20, 0},
        {"negative progress", {{S::Progress, -5}}, 0, 100, 0, 0},
        {"min above max ignored", {{S::Progress, 10}, {S::Min, 200}}, 0, 100, 10, 10},
        {"min raises progress", {{S::Min, 40}}, 40, 100, 40, 0},
        {"min below progress keeps it", {{S::Progress, 70}, {S::Min, 40}}, 40, 100, 70, 50},
        {"min equal to max gives 0%", {{S::Min, 50}, {S::Max, 50}}, 50, 50, 50, 0},
        {"1/3 rounds down", {{S::Max, 3}, {S::Progress, 1}}, 0, 3, 1, 33},
        {"2/3 rounds down", {{S::Max, 3}, {S::Progress, 2}}, 0, 3, 2, 66},
        {"999/1000 rounds down", {{S::Max, 1000}, {S::Progress, 999}}, 0, 1000, 999, 99},
        // progress * 100 exceeds 32 bits from here on.
        {"image of 32 MiB", {{S::Max, 32 << 20}, {S::Progress, 30'000'000}}, 0, 32 << 20, 30'000'000, 89},
        {"max INT32_MAX, one short", {{S::Max, kMax}, {S::Progress, kMax - 1}}, 0, kMax, kMax - 1, 99},
        {"full range at INT32_MIN", {{S::Max, kMax}, {S::Min, kMin}, {S::Progress, kMin}}, kMin, kMax, kMin, 0},
        {"full range at -1", {{S::Max, kMax}, {S::Min, kMin}, {S::Progress, -1}}, kMin, kMax, -1, 49},
        {"full range at 0", {{S::Max, kMax}, {S::Min, kMin}, {S::Progress, 0}}, kMin, kMax, 0, 50},
        {"full range at INT32_MAX", {{S::Max, kMax}, {S::Min, kMin}, {S::Progress, kMax}}, kMin, kMax, kMax, 100},
    };
}

// Runs every case on a fresh gauge from makeGauge (a std::unique_ptr or similar) and returns what differed.
template <typename MakeGauge>
std::vector<std::string> gaugeRuleFailures(MakeGauge makeGauge)
{
    std::vector<std::string> failures;
    for (const GaugeCase& c : gaugeCases()) {
        // A new gauge for each case keeps one case's settings from affecting the next. Order
        // matters within a case, since a later setter may clamp what an earlier one set.
        auto gauge = makeGauge();
        for (const GaugeStep& step : c.steps) {
            switch (step.setter) {
            case GaugeStep::Min:
                gauge->setMinValue(step.value);
                break;
            case GaugeStep::Max:
                gauge->setMaxValue(step.value);
                break;
            case GaugeStep::Progress:
                gauge->setProgress(step.value);
                break;
            }
        }
        // Taking long long lets the 32-bit readings and the int percent be compared and printed
        // alike. The message names the case, the reading, and both values.
        const auto expect = [&](const char* what, long long got, long long want) {
            if (got != want)
                failures.push_back(std::string(c.name) + ": " + what + " is " + std::to_string(got) + ", not " +
                                   std::to_string(want));
        };
        // All four readings are checked even when an earlier one fails, so one case can add up to
        // four failures.
        expect("minValue", gauge->minValue(), c.minValue);
        expect("maxValue", gauge->maxValue(), c.maxValue);
        expect("progress", gauge->progress(), c.progress);
        expect("percentDone", gauge->percentDone(), c.percentDone);
    }
    return failures;
}

} // namespace dravik::test
