// The stand-in's settings as they travel in a status reply: every field back from its own
// bytes, and nothing read or written beyond the record and the settings.
#include "larkline/status_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <new>

namespace {

using larkline::DriverSettings;
using larkline::StatusRecord;

// No two fields alike, so one read from another's bytes shows.
DriverSettings distinct_settings() {
  DriverSettings settings;
  settings.captured = true;
  settings.identify_on_init = false;
  settings.ports[0] = {96, 2048, 4096};
  settings.ports[1] = {12, 32, 64};
  return settings;
}

TEST(StatusRecord, EveryFieldComesBackFromItsOwnBytes) {
  const DriverSettings settings = distinct_settings();
  const StatusRecord record = larkline::encode_status(settings, 70000);
  EXPECT_EQ(larkline::decode_status(record), settings);
  EXPECT_EQ(larkline::decode_log_lines_lost(record), 70000u);
  EXPECT_EQ(larkline::decode_status(larkline::encode_status(DriverSettings{})), DriverSettings{});
}

TEST(StatusRecord, DecodingStaysWithinTheRecordAndTheSettings) {
  // The record alone in an allocation of its own size: a read past its end is one the
  // sanitizer build stops at.
  const auto record = std::make_unique<StatusRecord>(larkline::encode_status(distinct_settings()));
  // The settings made in place, marked bytes after them: a port decoded past the last one
  // would land there.
  alignas(DriverSettings) std::array<std::uint8_t, sizeof(DriverSettings) + 16> place;
  place.fill(0xEE);
  const DriverSettings* decoded =
      new (place.data()) DriverSettings(larkline::decode_status(*record));
  EXPECT_EQ(*decoded, distinct_settings());
  for (std::size_t at = sizeof(DriverSettings); at < place.size(); ++at) {
    EXPECT_EQ(place[at], 0xEE) << "written " << at - sizeof(DriverSettings) << " bytes past";
  }
}

}  // namespace
