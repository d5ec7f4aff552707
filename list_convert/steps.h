// DWNLIST's I/O steps that can fail, each with the location its failure message shows.
#pragma once

#include "common/failure_stop.h"
#include "common/output.h"

namespace list_convert {

enum class Step {
  kDownloadOpen,
  kListCreate,
  kDownloadSize,
  kRecordRead,
  kEchoWrite,
  kListWrite,
  kListClose,
  kDownloadClose,
  kConvertEnd,
};

// Fixed, so that a message names its step for good.
inline constexpr common::StepLocation<Step> kStepLocations[] = {
    {Step::kDownloadOpen, {0x0000, 0x0035}}, {Step::kListCreate, {0x0000, 0x0062}},
    {Step::kDownloadSize, {0x0000, 0x0079}}, {Step::kRecordRead, {0x0000, 0x00C8}},
    {Step::kEchoWrite, {0x0000, 0x0116}},    {Step::kListWrite, {0x0000, 0x0164}},
    {Step::kListClose, {0x0000, 0x01A0}},    {Step::kDownloadClose, {0x0000, 0x01B4}},
    {Step::kConvertEnd, {0x0000, 0x01C9}},
};
inline constexpr common::Stops kStops(kStepLocations, Step::kConvertEnd);

}  // namespace list_convert
