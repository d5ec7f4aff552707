// XFERPICK's I/O steps that can fail, each with the location its failure message shows.
#pragma once

#include "common/failure_stop.h"
#include "common/output.h"

namespace log_filter {

enum class Step {
  kUsageWrite,
  kLogRead,
  kNameWrite,
  kFilterEnd,
};

// Fixed, so that a message names its step for good.
inline constexpr common::StepLocation<Step> kStepLocations[] = {
    {Step::kUsageWrite, {0x0000, 0x0041}},
    {Step::kLogRead, {0x0000, 0x00B4}},
    {Step::kNameWrite, {0x0000, 0x0126}},
    {Step::kFilterEnd, {0x0000, 0x0152}},
};
inline constexpr common::Stops kStops(kStepLocations, Step::kFilterEnd);

}  // namespace log_filter
