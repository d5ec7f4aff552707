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
static_assert(common::locates_every_step_once(kStepLocations, Step::kFilterEnd),
              "a step without a row would report FFFF:FFFF");

constexpr common::Location location_of(Step step) {
  return common::location_in(kStepLocations, step);
}

}  // namespace log_filter
