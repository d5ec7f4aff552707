// The stand-in's answers: what each request changes, and what it leaves alone.
#include "larkline/driver_state.h"

#include <gtest/gtest.h>

#include <array>

#include "larkline/server.h"
#include "larkline/status_record.h"

namespace {

using larkline::DriverSettings;
using larkline::DriverState;
using larkline::Registers;

DriverState fresh(bool refuse_remove = false, bool fill_information = true) {
  return larkline::make_driver_state("Lark!Line stand-in 1.0", refuse_remove, fill_information);
}

// Passes an empty buffer, which suits requests answered through registers and state alone. Tests
// that read the information record call answer themselves with a buffer.
Registers ask(DriverState& state, const Registers& request) {
  return larkline::answer(state, request, {});
}

// Follows the route a caller takes: ask for the record, take the far pointer out of it, then read
// the text at that address.
TEST(Answer, InformationFillsTheBufferAsFarAsAskedAndPointsAtTheText) {
  DriverState state = fresh();
  std::array<std::uint8_t, 21> buffer{};
  const Registers reply = larkline::answer(state, {.ax = 0x1B00, .cx = 21}, buffer);
  EXPECT_EQ(reply.ax, 21);
  EXPECT_EQ(buffer[0], 21);
  // The record stores the offset in bytes 4 and 5 and the segment in bytes 6 and 7, low byte
  // first, while FarPointer takes the segment first; hence the swapped order here.
  const larkline::FarPointer pointer{static_cast<std::uint16_t>(buffer[6] | buffer[7] << 8),
                                     static_cast<std::uint16_t>(buffer[4] | buffer[5] << 8)};
  // The text is 22 characters and its closing NUL is part of the memory, so a read of up to 255
  // gives 23 bytes. The explicit length keeps that NUL in the expected string.
  EXPECT_EQ(larkline::read_memory(state, pointer, 255),
            std::string("Lark!Line stand-in 1.0\0", 23));
  EXPECT_EQ(buffer[8] | buffer[9] << 8, 1024);  // COM1's receive buffer

  // The 0xEE filling marks untouched bytes. With CX at 4, bytes 0 to 3 may be written and byte 4
  // must keep its mark, though the buffer itself has room for all 21.
  std::array<std::uint8_t, 21> short_ask{};
  short_ask.fill(0xEE);
  EXPECT_EQ(larkline::answer(state, {.ax = 0x1B00, .cx = 4}, short_ask).ax, 4);
  EXPECT_EQ(short_ask[4], 0xEE);  // CX bounds what is written
}

// The record, field by field, as a FOSSIL caller reads it: a field at the wrong place, of
// the wrong width or the wrong port's shows here, and so does a stray byte anywhere.
TEST(Answer, InformationRecordHasEveryFieldInItsPlace) {
  DriverState state = fresh();
  // Buffer sizes travel as size less one: BX 31 means 32 and CX 4095 means 4096. Unequal sizes,
  // both unlike the default 1024, expose swapped fields or the other port's values.
  ask(state, {.ax = 0xC005, .bx = 31, .cx = 4095, .dx = 1});  // COM2: TX 32, RX 4096
  struct Field {
    const char* name;
    std::size_t at;
    std::size_t width;
    unsigned value;
  };
  // Keep the rows in order of offset: the loop below expects each field to start where the one
  // before it ended.
  const Field fields[] = {
      {"size of the record", 0, 2, 21},
      {"FOSSIL version", 2, 1, 5},
      {"driver revision", 3, 1, 1},
      {"identification offset", 4, 2, larkline::kIdentificationAddress.offset},
      {"identification segment", 6, 2, larkline::kIdentificationAddress.segment},
      {"receive buffer size", 8, 2, 4096},
      {"receive buffer free", 10, 2, 4096},
      {"transmit buffer size", 12, 2, 32},
      {"transmit buffer free", 14, 2, 32},
      {"screen width", 16, 1, 80},
      {"screen height", 17, 1, 25},
      {"baud rate byte", 18, 1, 0xE3},
      {"reserved", 19, 2, 0},
  };
  std::array<std::uint8_t, 21> buffer{};
  // Filling with 0xEE first means a byte the answer skips cannot pass for zero, which matters for
  // the reserved field.
  buffer.fill(0xEE);
  const Registers reply = larkline::answer(state, {.ax = 0x1B00, .cx = 21, .dx = 1}, buffer);
  ASSERT_EQ(reply.ax, 21);
  std::size_t covered = 0;
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    EXPECT_EQ(field.at, covered) << "the fields leave a gap or overlap";
    unsigned value = 0;
    // Joins the bytes low first: 4096 is stored as 00 10, giving 0x00 | 0x10 << 8.
    for (std::size_t i = 0; i < field.width; ++i) value |= unsigned{buffer[field.at + i]} << 8 * i;
    EXPECT_EQ(value, field.value);
    covered = field.at + field.width;
  }
  // Together with the check on each start, this proves the table accounts for all 21 bytes.
  EXPECT_EQ(covered, buffer.size());
}

TEST(Answer, NoInfoLeavesTheBufferAlone) {
  // The second argument turns filling off, so the reply counts 0 bytes in AX and the zeroed buffer
  // stays as it was.
  DriverState state = fresh(false, false);
  std::array<std::uint8_t, 21> buffer{};
  EXPECT_EQ(larkline::answer(state, {.ax = 0x1B00, .cx = 21}, buffer).ax, 0);
  EXPECT_EQ(buffer, (std::array<std::uint8_t, 21>{}));
}

TEST(Answer, RequestsForPortsOrSizesItCannotHaveChangeNothing) {
  // Where only one of the two sizes is wrong, the other is 511, for a buffer of 512. The settings
  // must still equal the defaults, so a request is taken whole or not at all.
  const Registers ignored[] = {
      {.ax = 0xC003, .cx = 48, .dx = 0xFFFF},
      {.ax = 0xC003, .cx = 48, .dx = 2},
      {.ax = 0xC005, .bx = 255, .cx = 511, .dx = 0xFFFF},
      {.ax = 0xC005, .bx = 47, .cx = 511, .dx = 0},      // 48
      {.ax = 0xC005, .bx = 255, .cx = 0xFFFF, .dx = 0},  // 65536
      {.ax = 0xC005, .bx = 8191, .cx = 511, .dx = 1},    // 8192
      {.ax = 0xC005, .bx = 15, .cx = 511, .dx = 1},      // 16
      {.ax = 0x1234, .bx = 1, .cx = 2, .dx = 3},
      {.ax = 0xC001},
  };
  for (const Registers& request : ignored) {
    SCOPED_TRACE(larkline::request_log_line(request));
    DriverState state = fresh();
    const Registers reply = ask(state, request);
    // AX comes back as sent too, so an ignored request leaves the caller no result code.
    EXPECT_EQ(reply, (Registers{request.ax, request.bx, request.cx, request.dx}));
    EXPECT_EQ(state.settings, DriverSettings{});
    EXPECT_FALSE(state.unload);
  }
}

// COM3 (DX 2, as LL_Setup sends L3=300) lies just past the two ports the stand-in holds;
// FFFFh far past them. Each request for either is answered as for a port it does not have:
// registers back unchanged, no buffers in the information record, nothing else touched.
TEST(Answer, RequestsForAPortItDoesNotHaveAreAnsweredAsForAnUnknownPort) {
  // DX is left out here because the loop sets it. The values suit a port that exists, so the port
  // number alone is what gets them turned down.
  const Registers requests[] = {
      {.ax = 0xC003, .cx = 384},             // lock at 300 baud
      {.ax = 0xC005, .bx = 511, .cx = 511},  // buffers of 512
      {.ax = 0xC005, .bx = 4095, .cx = 31},  // the largest and the smallest
      {.ax = 0x1B00, .cx = 21},              // information
  };
  // Bytes 8 to 15, the four buffer sizes, stay zero. The rest of the record does not depend on the
  // port and is filled as usual.
  std::array<std::uint8_t, 21> no_buffers{21, 0, 5, 1};
  no_buffers[4] = larkline::kIdentificationAddress.offset & 0xFF;
  no_buffers[5] = larkline::kIdentificationAddress.offset >> 8;
  no_buffers[6] = larkline::kIdentificationAddress.segment & 0xFF;
  no_buffers[7] = larkline::kIdentificationAddress.segment >> 8;
  no_buffers[16] = 80;
  no_buffers[17] = 25;
  no_buffers[18] = 0xE3;
  // Ports are numbered 0 and 1, so 2 is the first past the end, and 0xFFFF would read as -1 if
  // taken for a signed number.
  for (const std::uint16_t port : {std::uint16_t{2}, std::uint16_t{0xFFFF}}) {
    for (Registers request : requests) {
      request.dx = port;
      SCOPED_TRACE(larkline::request_log_line(request));
      DriverState state = fresh();
      std::array<std::uint8_t, 21> buffer{};
      const Registers reply = larkline::answer(state, request, buffer);
      if (request.ax == 0x1B00) {
        // Only AX changes, to the count of bytes written; an unknown port does not make the
        // information request fail.
        EXPECT_EQ(reply, (Registers{21, request.bx, request.cx, request.dx}));
        EXPECT_EQ(buffer, no_buffers);
      } else {
        EXPECT_EQ(reply, request);
        EXPECT_EQ(buffer, (std::array<std::uint8_t, 21>{}));
      }
      EXPECT_EQ(state.settings, DriverSettings{});
      EXPECT_EQ(larkline::read_memory(state, larkline::kIdentificationAddress, 255),
                std::string("Lark!Line stand-in 1.0\0", 23));
      EXPECT_FALSE(state.unload);
    }
  }
}

// The first two requests between them set captured and clear identify_on_init. The other two each
// go to a different port, so a setting landing on the wrong one shows in the comparison.
TEST(Answer, SettingsRequestsChangeTheirPortOnly) {
  DriverState state = fresh();
  ask(state, {.ax = 0xC002});
  ask(state, {.ax = 0xC004});
  ask(state, {.ax = 0xC003, .cx = 48, .dx = 1});
  ask(state, {.ax = 0xC005, .bx = 31, .cx = 4095, .dx = 0});
  DriverSettings expected;
  expected.captured = true;
  expected.identify_on_init = false;
  // A port's values are divisor, receive size, transmit size. Port 0 got buffers but no lock, so
  // its divisor stays 0; port 1 got divisor 48, which is 2400 baud, and keeps both buffers at
  // 1024.
  expected.ports[0] = {0, 4096, 32};
  expected.ports[1] = {48, 1024, 1024};
  EXPECT_EQ(state.settings, expected);
  // Settings that differ from the defaults must also come through the status record unchanged.
  EXPECT_EQ(larkline::decode_status(larkline::encode_status(expected)), expected);
}

// The answer only raises the unload flag in the state and reports 0 in AX; a refusal reports 1 and
// leaves the flag down.
TEST(Answer, RemoveUnloadsUnlessRefused) {
  DriverState accepting = fresh();
  EXPECT_EQ(ask(accepting, {.ax = 0xC000}).ax, 0);
  EXPECT_TRUE(accepting.unload);
  DriverState refusing = fresh(true);
  EXPECT_EQ(ask(refusing, {.ax = 0xC000}).ax, 1);
  EXPECT_FALSE(refusing.unload);
}

TEST(ReadMemory, GivesOnlyWhatItHas) {
  const DriverState state = fresh();
  const larkline::FarPointer at = larkline::kIdentificationAddress;
  struct Case {
    const char* name;
    larkline::FarPointer where;
    std::size_t max;
    std::string bytes;
  };
  // The memory holds 23 bytes, so offset +19 leaves "1.0" and its NUL, and +23 is the first
  // address past the end. The segment has to match as it stands: in real-mode arithmetic the next
  // segment would point 16 bytes into the text, yet it gives nothing. An address outside yields an
  // empty string. The casts are needed because the sums are int, which braces will not narrow.
  const Case cases[] = {
      {"bounded by the request", at, 9, "Lark!Line"},
      {"bounded by the memory", at, 255, std::string("Lark!Line stand-in 1.0\0", 23)},
      {"from the middle",
       {at.segment, static_cast<std::uint16_t>(at.offset + 19)},
       255,
       std::string("1.0\0", 4)},
      {"past the end", {at.segment, static_cast<std::uint16_t>(at.offset + 23)}, 255, ""},
      {"before the start", {at.segment, static_cast<std::uint16_t>(at.offset - 1)}, 255, ""},
      {"another segment", {static_cast<std::uint16_t>(at.segment + 1), at.offset}, 255, ""},
      {"null pointer", {0, 0}, 255, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(larkline::read_memory(state, c.where, c.max), c.bytes);
  }
}

}  // namespace
