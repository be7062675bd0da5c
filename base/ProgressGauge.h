#pragma once

#include <cstdint>

namespace dravik {

// The percentage gauge as the open command drives it. Setting the maximum to 0 leaves the gauge as it was; a
// maximum below the current progress lowers the progress to it; a progress above the maximum shows as full.
class ProgressGauge {
public:
    virtual ~ProgressGauge() = default;
    virtual void setMaxValue(std::int32_t maxValue) = 0;
    virtual void setProgress(std::int32_t progress) = 0;
};

// A gauge that shows nothing, for front ends without one.
class NullGauge final : public ProgressGauge {
public:
    void setMaxValue(std::int32_t) override {}
    void setProgress(std::int32_t) override {}
};

} // namespace dravik
