// A bound port's status line and its record on the wire; the serial options on the command
// line.
#include "larkline/device_status.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "larkline/command_line.h"

namespace {

using larkline::DeviceStatus;

// The expected strings fix how flags turn into words. With neither the lock flag nor the set flag,
// the line says "default table", unless another program holds the port, which gives "not set". A
// gone port drops its speed and state even though its set flag is true.
TEST(DeviceStatus, LineShowsTheKernelsSpeedAndWhoKeepsIt) {
  struct Case {
    const char* name;
    DeviceStatus status;
    std::string_view expected;
  };
  // The two speeds are input first, then output: 1200 and 9600 print as "9600 baud out, 1200 baud
  // in", while equal speeds print once. The number after them is a refused divisor of 115200, zero
  // meaning none: 3 prints as 38400 baud and 12 as 9600. The trailing flags may be left out and
  // are then false.
  const Case cases[] = {
      {"locked",
       {"/dev/ttyS0", false, true, true, 2400, 2400, 0},
       "COM1 device: /dev/ttyS0, 2400 baud, locked\n"},
      {"set by an unprivileged user",
       {"/dev/ttyS0", false, false, true, 2400, 2400, 0},
       "COM1 device: /dev/ttyS0, 2400 baud, set, not locked\n"},
      {"untouched",
       {"/dev/ttyUSB0", false, false, false, 9600, 9600, 0},
       "COM1 device: /dev/ttyUSB0, 9600 baud, default table\n"},
      {"locked by someone else",
       {"/dev/ttyS0", false, true, false, 9600, 9600, 0},
       "COM1 device: /dev/ttyS0, 9600 baud, locked\n"},
      {"speeds apart",
       {"/dev/ttyS0", false, false, false, 1200, 9600, 0},
       "COM1 device: /dev/ttyS0, 9600 baud out, 1200 baud in, default table\n"},
      {"refused",
       {"/dev/ttyS0", false, true, true, 2400, 2400, 3},
       "COM1 device: /dev/ttyS0, 2400 baud, locked, 38400 baud refused\n"},
      {"gone", {"/dev/ttyUSB0", true, false, true, 0, 0, 0}, "COM1 device: /dev/ttyUSB0, gone\n"},
      {"in use by another program when the lock came",
       {"COM3", false, false, false, 9600, 9600, 0, true},
       "COM1 device: COM3, 9600 baud, in use by another program, not set\n"},
      {"in use by another program when asked, its speed unread",
       {"COM3", false, false, true, 0, 0, 0, true},
       "COM1 device: COM3, in use by another program, set, not locked\n"},
      {"locked when found",
       {"/dev/ttyS0", false, true, false, 2400, 2400, 0, false, true},
       "COM1 device: /dev/ttyS0, 2400 baud, locked, locked when found\n"},
      {"refused, locked when found",
       {"/dev/ttyS0", false, true, false, 2400, 2400, 12, false, true},
       "COM1 device: /dev/ttyS0, 2400 baud, locked, 9600 baud refused, locked when found\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(larkline::device_line(0, c.status), c.expected);
  }
  // The port argument counts from 0 and the printed name from 1, so the same status under index 1
  // differs only in "COM2".
  EXPECT_EQ(larkline::device_line(1, cases[0].status),
            "COM2 device: /dev/ttyS0, 2400 baud, locked\n");
}

TEST(DeviceStatus, RecordCarriesEveryFieldAndCutsALongNameToFit) {
  // Both speeds need more than 16 bits and differ from each other, and 65535 fills a 16-bit
  // divisor, so a narrowed field or swapped speeds would not survive the round trip.
  const DeviceStatus status{"/dev/serial/by-id/usb-FTDI_FT232R-if00-port0",
                            true,
                            true,
                            true,
                            115200,
                            4000000,
                            65535,
                            true,
                            true};
  std::array<std::uint8_t, 256> data{};
  const std::size_t length = larkline::encode_device_status(status, data);
  EXPECT_EQ(larkline::decode_device_status(std::span(data.data(), length)), status);

  // A name of 300 bytes cannot fit a 256-byte buffer even without the header. The encoder fills
  // the buffer exactly and the name keeps what the header leaves, so the result still decodes.
  const DeviceStatus long_name{std::string(300, 'x'), false, false, false, 300, 300, 0};
  const std::size_t cut = larkline::encode_device_status(long_name, data);
  EXPECT_EQ(cut, data.size());
  const auto decoded = larkline::decode_device_status(data);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->device, std::string(data.size() - larkline::kDeviceStatusHeaderSize, 'x'));
  // Ten bytes of a good record give no status at all, not a partly filled one.
  EXPECT_FALSE(larkline::decode_device_status(std::span(data.data(), 10)));
}

TEST(CommandLine, SerialDevicesHelpAndVersion) {
  // COM2 comes first on purpose: the option's name picks the slot in devices, not its position.
  const std::vector<std::string_view> both = {"--com2", "/dev/ttyUSB0", "--com1", "/dev/ttyS0",
                                              "--foreground"};
  const auto line = larkline::read_command_line(both);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->options.devices[0], "/dev/ttyS0");
  EXPECT_EQ(line->options.devices[1], "/dev/ttyUSB0");
  EXPECT_TRUE(line->options.foreground);

  const std::vector<std::string_view> help = {"--help"};
  EXPECT_EQ(larkline::read_command_line(help)->command, larkline::Command::kHelp);
  const std::vector<std::string_view> version = {"--version"};
  EXPECT_EQ(larkline::read_command_line(version)->command, larkline::Command::kVersion);

  // In order: an option without its value, a port number that does not exist, two commands
  // together, and a serial option beside a command that takes none.
  const std::vector<std::vector<std::string_view>> wrong = {{"--com1"},
                                                            {"--com3", "/dev/ttyS2"},
                                                            {"--help", "--version"},
                                                            {"--com1", "/dev/ttyS0", "status"}};
  for (const auto& arguments : wrong) EXPECT_FALSE(larkline::read_command_line(arguments));
}

}  // namespace
