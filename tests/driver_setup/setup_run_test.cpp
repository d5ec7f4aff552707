// LL_Setup's run against a scripted driver: the exact lines printed and the exact
// requests made, in order.
#include "driver_setup/setup_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/fake_driver.h"

namespace {

using driver_protocol::Registers;

// Runs run_setup with argument lists against a fake driver and compares three things: the text
// printed, the registers of each request in order, and the exit status. Most tests go through
// run_with, which builds a fresh console and driver each time, so nothing carries over from one
// run to the next. The two that build the fakes themselves need what run_with does not offer: the
// text already printed at each request, or an identified driver whose AX says there is none. A run
// that looks for the driver begins with kDetect, and kDetected heads its output when the driver is
// found.
constexpr std::uint16_t kNone = 0xFFFF;
// The part before " detected" has to match the text given to identify_as, here in run_with and in
// the test of the printing order; change them together.
const std::string kDetected = "Lark!Line 2.10 detected\r\n";
// CX is the size of the reply buffer: 21 bytes go out with this request.
const Registers kDetect{.ax = 0x1B00, .cx = 21, .dx = 0};

// A lock request carries a divisor, not the baud rate: 115200 / 2400 = 48, and 115200 / 38400 = 3.
// Divisor 0 returns the port to its default table. The port counts from 0, so L2 goes out as 1.
Registers lock(std::uint16_t divisor, std::uint16_t port) {
  return {.ax = 0xC003, .cx = divisor, .dx = port};
}
// Both sizes go out less one, and transmit comes first here although the argument names receive
// first: S1=512,256 gives BX 255 and CX 511.
Registers size(std::uint16_t tx_minus_1, std::uint16_t rx_minus_1, std::uint16_t port) {
  return {.ax = 0xC005, .bx = tx_minus_1, .cx = rx_minus_1, .dx = port};
}

// Holds copies of what a run left behind, since the console and driver it came from are gone when
// run_with returns.
struct SetupResult {
  int status;
  std::string out;
  std::vector<Registers> requests;
};

// remove_ax is what the fake driver answers to a remove request; the default 0 counts as removed.
SetupResult run_with(const std::vector<std::string>& args, std::uint16_t remove_ax = 0) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 2.10");
  driver.remove_ax = remove_ax;
  // The views point into the strings of args, which outlive the call to run_setup.
  const std::vector<std::string_view> views(args.begin(), args.end());
  const int status = driver_setup::run_setup(views, driver, console.out());
  return {status, console.text(), fake::requests_of(driver)};
}

TEST(SetupRun, EachArgumentGivesItsMessageAndRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;                  // after the detected line
    std::vector<Registers> requests;  // after the detect request
  };
  // Numbers are checked before they are cut to 16 bits. 67936 is 65536 + 2400 and 65600 is 65536 +
  // 64, so a value cut too early would pass as 2400 or 64. The port is the exception: one is
  // subtracted after the check and the result may wrap, so 0 becomes FFFFh and -32768 becomes
  // 7FFFh. An L argument with an unlisted rate prints nothing, while a bad S argument is quoted
  // back.
  const Case cases[] = {
      {"38400 baud has divisor 3",
       {"L1=38400"},
       "    Locking COM1: at 38400 baud\r\n",
       {lock(3, 0)}},
      {"second port at 2400", {"L2=2400"}, "    Locking COM2: at 2400 baud\r\n", {lock(48, 1)}},
      {"L2=0 returns COM2",
       {"L2=0"},
       "    Returning COM2: to default baud rate table\r\n",
       {lock(0, 1)}},
      {"L1= reads 0", {"L1="}, "    Returning COM1: to default baud rate table\r\n", {lock(0, 0)}},
      {"L1=-0 is 0 too",
       {"L1=-0"},
       "    Returning COM1: to default baud rate table\r\n",
       {lock(0, 0)}},
      {"110 is not in the table", {"L1=110"}, "", {}},
      {"digits up to the first other character",
       {"L1=2400baud"},
       "    Locking COM1: at 2400 baud\r\n",
       {lock(48, 0)}},
      {"blanks, tabs and a plus sign",
       {"L1= \t+9600"},
       "    Locking COM1: at 9600 baud\r\n",
       {lock(12, 0)}},
      {"third character is not looked at",
       {"l1x300"},
       "    Locking COM1: at 300 baud\r\n",
       {lock(384, 0)}},
      {"65536 does not wrap to 0", {"L1=65536"}, "", {}},
      {"67936 does not wrap to 2400", {"L1=67936"}, "", {}},
      {"-63136 does not wrap to 2400", {"L1=-63136"}, "", {}},
      {"a long run of digits matches nothing", {"L1=9600000000000000000000000"}, "", {}},
      {"port character 0 is port -1",
       {"L0=1200"},
       "    Locking COM0: at 1200 baud\r\n",
       {lock(96, 0xFFFF)}},
      {"port character 3 is port 2",
       {"L3=4800"},
       "    Locking COM3: at 4800 baud\r\n",
       {lock(24, 2)}},
      {"L alone does nothing", {"L"}, "", {}},
      {"L and a port do nothing", {"L1"}, "", {}},
      {"smallest and largest sizes, lower case",
       {"s1=4096,32"},
       "    Sizing COM1: buffers to RX=4096 and TX=32 bytes\r\n",
       {size(31, 4095, 0)}},
      {"512 and 256",
       {"S1=512,256"},
       "    Sizing COM1: buffers to RX=512 and TX=256 bytes\r\n",
       {size(255, 511, 0)}},
      {"48 is refused", {"S1=48,32"}, "Bad size string 'S1=48,32'\r\n", {}},
      {"no transmit size", {"S1=64"}, "Bad size string 'S1=64'\r\n", {}},
      {"port 0 goes out as FFFFh",
       {"S0=64,64"},
       "    Sizing COM0: buffers to RX=64 and TX=64 bytes\r\n",
       {size(63, 63, 0xFFFF)}},
      {"port 3",
       {"S3=128,2048"},
       "    Sizing COM3: buffers to RX=128 and TX=2048 bytes\r\n",
       {size(2047, 127, 2)}},
      {"white space before each number",
       {"S 2= 64,\t1024"},
       "    Sizing COM2: buffers to RX=64 and TX=1024 bytes\r\n",
       {size(1023, 63, 1)}},
      {"text after z is ignored",
       {"S1=64,64,junk"},
       "    Sizing COM1: buffers to RX=64 and TX=64 bytes\r\n",
       {size(63, 63, 0)}},
      {"blank before =", {"S1 =64,64"}, "Bad size string 'S1 =64,64'\r\n", {}},
      {"blank before ,", {"S1=64 ,64"}, "Bad size string 'S1=64 ,64'\r\n", {}},
      {"no number", {"S1=,64"}, "Bad size string 'S1=,64'\r\n", {}},
      {"a sign alone", {"S-=64,64"}, "Bad size string 'S-=64,64'\r\n", {}},
      {"negative size", {"S1=64,-32"}, "Bad size string 'S1=64,-32'\r\n", {}},
      {"port beyond 16 bits", {"S32768=64,64"}, "Bad size string 'S32768=64,64'\r\n", {}},
      {"size that would wrap to 64", {"S1=65600,64"}, "Bad size string 'S1=65600,64'\r\n", {}},
      {"smallest 16-bit port",
       {"S-32768=32,32"},
       "    Sizing COM-32768: buffers to RX=32 and TX=32 bytes\r\n",
       {size(31, 31, 0x7FFF)}},
      {"capture", {"C"}, "    Lark!Line captured interrupt 0x14\r\n", {{.ax = 0xC002}}},
      {"only the first letter counts",
       {"capture"},
       "    Lark!Line captured interrupt 0x14\r\n",
       {{.ax = 0xC002}}},
      {"identification off", {"I"}, "    Lark!Line ID on init turned off\r\n", {{.ax = 0xC004}}},
      {"remove", {"Rx"}, "    Lark!Line removed from memory\r\n", {{.ax = 0xC000}}},
      {"unknown letter", {"X"}, "Unknown option 'X'\r\n", {}},
      {"empty argument", {""}, "Unknown option ''\r\n", {}},
      {"digit first", {"1C"}, "Unknown option '1C'\r\n", {}},
      {"dash first", {"-C"}, "Unknown option '-C'\r\n", {}},
      {"slash first", {"/I"}, "Unknown option '/I'\r\n", {}},
      {"blank inside an argument is kept", {"Q x"}, "Unknown option 'Q x'\r\n", {}},
      {"repeated options, in order",
       {"C", "L1=2400", "X", "C", "S2=32,64", "L1=0", "R", "R"},
       "    Lark!Line captured interrupt 0x14\r\n"
       "    Locking COM1: at 2400 baud\r\n"
       "Unknown option 'X'\r\n"
       "    Lark!Line captured interrupt 0x14\r\n"
       "    Sizing COM2: buffers to RX=32 and TX=64 bytes\r\n"
       "    Returning COM1: to default baud rate table\r\n"
       "    Lark!Line removed from memory\r\n"
       "    Lark!Line removed from memory\r\n",
       {{.ax = 0xC002},
        lock(48, 0),
        {.ax = 0xC002},
        size(63, 31, 1),
        lock(0, 0),
        {.ax = 0xC000},
        {.ax = 0xC000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SetupResult result = run_with(c.args);
    EXPECT_EQ(result.out, kDetected + c.out);
    // A row lists only what its arguments cause, so the detect request is put in front, as
    // kDetected is for the text. Comparing whole vectors also catches an extra request in rows
    // that expect none.
    std::vector<Registers> requests = {kDetect};
    requests.insert(requests.end(), c.requests.begin(), c.requests.end());
    EXPECT_EQ(result.requests, requests);
    // Bad sizes, unknown options and unlisted rates do not change the status: once the driver is
    // found, the run ends with 0.
    EXPECT_EQ(result.status, 0);
  }
}

TEST(SetupRun, RefusedRemoveSaysSoAndGoesOn) {
  // Both 1 and FFFFh count as a refusal. The 1 is spelled as a std::uint16_t because the list
  // needs one element type, and a plain 1 would be an int.
  for (const std::uint16_t ax : {std::uint16_t{1}, kNone}) {
    SCOPED_TRACE(ax);
    // C comes after R to show that a refused remove does not end the run.
    const SetupResult result = run_with({"R", "C"}, ax);
    EXPECT_EQ(result.out, kDetected +
                              "    Lark!Line not removed from memory!\r\n"
                              "    Lark!Line captured interrupt 0x14\r\n");
    EXPECT_EQ(result.status, 0);
  }
}

// The fake driver keeps, with each call, the text the console held at that moment. That tells a
// message printed before its request from one printed after it, which the final output alone
// cannot show.
TEST(SetupRun, LockAndSizePrintBeforeTheirRequestOthersAfter) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 2.10");
  const std::vector<std::string_view> args = {"C", "L2=2400", "S1=512,256", "I", "R"};
  ASSERT_EQ(driver_setup::run_setup(args, driver, console.out()), 0);
  const std::string capture = "    Lark!Line captured interrupt 0x14\r\n";
  // These strings hide the helpers lock and size within this test.
  const std::string lock = "    Locking COM2: at 2400 baud\r\n";
  const std::string size = "    Sizing COM1: buffers to RX=512 and TX=256 bytes\r\n";
  const std::string ident = "    Lark!Line ID on init turned off\r\n";
  const std::vector<std::string> printed_before = {
      "",                                         // detect
      kDetected,                                  // C: request, then message
      kDetected + capture + lock,                 // L: message, then request
      kDetected + capture + lock + size,          // S: message, then request
      kDetected + capture + lock + size,          // I: request, then message
      kDetected + capture + lock + size + ident,  // R: request, then message
  };
  // Has to stop the test on a mismatch, because the loop below indexes driver.calls by the length
  // of printed_before.
  ASSERT_EQ(driver.calls.size(), printed_before.size());
  for (std::size_t i = 0; i < printed_before.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(driver.calls[i].printed_before, printed_before[i]);
  }
}

TEST(SetupRun, NoArgumentsGiveTheUsageWithoutAskingTheDriver) {
  const SetupResult result = run_with({});
  EXPECT_EQ(result.out,
            "Usage: LL_Setup [C] [I] [Lx=baud] [R] [Sx=y,z]\r\n"
            "\r\n"
            "       C - Attempt to make Lark!Line the int 14 handler (capture)\r\n"
            "       I - Lark!Line will not identify itself on each init call\r\n"
            "       Lx=baud - Lock COMx: at baud rate 'baud'\r\n"
            "                 use 1 or 2 for x.  Use 0 for returning\r\n"
            "                 the port to the default configuration.\r\n"
            "       R - Remove Lark!Line from memory\r\n"
            "       Sx=y,z - Size COMx: buffers at y for RX and z for TX\r\n"
            "                 y and z must be multiples of two (32 - 4096)\r\n");
  // The same text asked for with --help gives status 0; only a call with no arguments counts as a
  // failure.
  EXPECT_EQ(result.status, 1);
  EXPECT_TRUE(result.requests.empty());
}

TEST(SetupRun, HelpAndVersionAloneAskNoDriver) {
  const SetupResult help = run_with({"--help"});
  EXPECT_EQ(help.out, run_with({}).out);
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.requests.empty());
  const SetupResult version = run_with({"--version"});
  // Only the start and the line end are fixed, so a new version number does not break the test.
  EXPECT_TRUE(version.out.starts_with("LL_Setup (DOS transfer tools) ")) << version.out;
  EXPECT_TRUE(version.out.ends_with("\r\n"));
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.requests.empty());
  // Beside another argument the word is an unknown option like any other.
  const SetupResult both = run_with({"--help", "C"});
  // The detected line comes first, so the driver is asked here, unlike with --help alone.
  EXPECT_EQ(both.out,
            kDetected + "Unknown option '--help'\r\n    Lark!Line captured interrupt 0x14\r\n");
  EXPECT_EQ(both.status, 0);
}

TEST(SetupRun, WithoutLarkLineNoArgumentIsLookedAt) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 2.10");
  // The identification text is still in place, so AX alone makes the driver count as absent.
  driver.information_ax = kNone;
  // Each of these would leave a trace if it were looked at: an unknown option message, a capture
  // request and a bad size message.
  const std::vector<std::string_view> args = {"X", "C", "S1=48,32"};
  EXPECT_EQ(driver_setup::run_setup(args, driver, console.out()), 1);
  EXPECT_EQ(console.text(), "Lark!Line is not the active FOSSIL - aborting\r\n");
  EXPECT_EQ(fake::requests_of(driver), std::vector<Registers>{kDetect});
}

}  // namespace
