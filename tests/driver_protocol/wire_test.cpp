// The frame both ends exchange: its bytes, and what is refused as not being one.
#include "driver_protocol/wire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "driver_protocol/little_endian.h"

namespace {

TEST(Wire, RegistersTravelFromAxToDsLowByteFirst) {
  driver_protocol::wire::Frame frame;
  frame.kind = driver_protocol::wire::Kind::kCall;
  // Laid out low byte first, these eight values count 1 to 16, so a swapped byte or a register out
  // of order breaks the run.
  frame.registers = {0x0201, 0x0403, 0x0605, 0x0807, 0x0A09, 0x0C0B, 0x0E0D, 0x100F};
  frame.where = {0x2A00, 0x0010};
  frame.length = 3;
  const driver_protocol::wire::FrameBytes bytes = driver_protocol::wire::encode(frame);
  const std::array<std::uint8_t, 6> magic_and_kind = {'L', 'k', 'L', 'n', 1, 0};
  const std::array<std::uint8_t, 16> ax_to_ds = {1, 2,  3,  4,  5,  6,  7,  8,
                                                 9, 10, 11, 12, 13, 14, 15, 16};
  // 0x2A00 goes out as 00 2A and 0x0010 as 10 00, then the length 3 as 03 00.
  const std::array<std::uint8_t, 6> where_and_length = {0x00, 0x2A, 0x10, 0x00, 3, 0};
  EXPECT_TRUE(std::equal(magic_and_kind.begin(), magic_and_kind.end(), bytes.begin()));
  // Four magic bytes, the kind and a zero byte come first, so the registers start at 6; their 16
  // bytes end where the next field starts, at 22.
  EXPECT_TRUE(std::equal(ax_to_ds.begin(), ax_to_ds.end(), bytes.begin() + 6));
  EXPECT_TRUE(std::equal(where_and_length.begin(), where_and_length.end(), bytes.begin() + 22));
  const std::optional<driver_protocol::wire::Frame> back = driver_protocol::wire::decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->registers, frame.registers);
  EXPECT_EQ(back->where, frame.where);
}

TEST(Wire, DecodeRefusesWhatIsNotAFrame) {
  driver_protocol::wire::Frame frame;
  frame.kind = driver_protocol::wire::Kind::kReadMemory;
  frame.registers = {1, 2, 3, 4, 5, 6, 7, 8};
  frame.where = {0x2A00, 0x0010};
  // The longest length accepted, with its last data byte set; 257 is refused below.
  frame.length = 256;
  frame.data[255] = 9;
  const driver_protocol::wire::FrameBytes good = driver_protocol::wire::encode(frame);
  const std::optional<driver_protocol::wire::Frame> back = driver_protocol::wire::decode(good);
  ASSERT_TRUE(back);
  // Comparing the encoded bytes covers every field that travels, the data included.
  EXPECT_EQ(driver_protocol::wire::encode(*back), good);

  struct Case {
    const char* name;
    std::size_t at;
    std::uint8_t value;
  };
  // Offset 26 is the low byte of the length and 27 the high one: 256 is stored as 00 01, so FF at
  // 27 makes 0xFF00.
  const Case cases[] = {
      {"magic", 0, 'X'},     {"kind 0", 4, 0},          {"kind 6", 4, 6},
      {"length 257", 26, 1}, {"length high", 27, 0xFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new copy for each case, so the field named is the one reason to refuse it.
    driver_protocol::wire::FrameBytes bad = good;
    bad[c.at] = c.value;
    if (c.at == 26) bad[27] = 1;  // 0x0101
    EXPECT_FALSE(driver_protocol::wire::decode(bad));
  }
}

TEST(LittleEndian, EachWidthLowestByteFirstAndBack) {
  // One, two and four bytes end to end at 0, 1 and 3, so the wider values lie at odd offsets.
  std::array<std::uint8_t, 7> bytes{};
  driver_protocol::put_little_endian(bytes, 0, std::uint8_t{0xAB});
  driver_protocol::put_little_endian(bytes, 1, std::uint16_t{0x1234});
  driver_protocol::put_little_endian(bytes, 3, std::uint32_t{0xDEADBEEF});
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 7>{0xAB, 0x34, 0x12, 0xEF, 0xBE, 0xAD, 0xDE}));
  EXPECT_EQ(driver_protocol::get_little_endian<std::uint8_t>(bytes, 0), 0xAB);
  // With no type named, two bytes are read; four from here would give 0xBEEF1234.
  EXPECT_EQ(driver_protocol::get_little_endian(bytes, 1), 0x1234);
  EXPECT_EQ(driver_protocol::get_little_endian<std::uint32_t>(bytes, 3), 0xDEADBEEFu);
}

}  // namespace
