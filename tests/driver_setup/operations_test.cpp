// Detect: the identification check, and how the text is taken from the driver's memory.
#include "driver_setup/operations.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/support/fake_driver.h"

namespace {

using namespace std::string_view_literals;

const std::string kNotActive = "Lark!Line is not the active FOSSIL - aborting\r\n";

TEST(IsLarkLine, ComparesTheFirstEightCharactersFoldingOnlyLetters) {
  struct Case {
    std::string text;
    bool passes;
  };
  const Case cases[] = {
      {"Lark!Line", true},
      {"LARK!LINE", true},
      {"lark!lin", true},
      {"Lark!Lin", true},
      {"Lark!Linux and more", true},
      {"Lark!Lin\xE9", true},
      {"Lark!Li", false},
      {"", false},
      {"Lark Line", false},
      {"Lark\x01Line", false},  // '!' | 20h would be '!' too: only A to Z fold
      {"Lark!Lim", false},
      {"X00 FOSSIL", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(driver_setup::is_lark_line(c.text), c.passes);
  }
}

TEST(Detect, PrintsTheWholeTextOrTheNotActiveMessage) {
  const std::string long_text = "Lark!Line " + std::string(300, 'v');
  constexpr driver_setup::FarPointer kNull{};
  struct Case {
    const char* name;
    std::uint16_t ax;                 // of the information reply
    driver_setup::FarPointer points;  // where the reply's identification pointer points
    std::string memory;               // there; "" for none of ours
    std::string out;
    bool detected;
  };
  const Case cases[] = {
      {"whole text, not only eight characters", 21, fake::kTextAddress,
       std::string("Lark!Line 2.10 (c) 1992\0ignored"sv), "Lark!Line 2.10 (c) 1992 detected\r\n",
       true},
      {"capitals", 21, fake::kTextAddress, std::string("LARK!LINE\0", 10), "LARK!LINE detected\r\n",
       true},
      {"seven characters", 21, fake::kTextAddress, std::string("Lark!Li\0", 8), kNotActive, false},
      {"another driver", 21, fake::kTextAddress, std::string("X00 FOSSIL\0", 11), kNotActive,
       false},
      {"no NUL in 255 characters", 21, fake::kTextAddress, long_text,
       long_text.substr(0, 255) + " detected\r\n", true},
      {"memory ends without a NUL", 21, fake::kTextAddress, "Lark!Line v2",
       "Lark!Line v2 detected\r\n", true},
      {"nothing at the pointer", 21, fake::kTextAddress, "", kNotActive, false},
      {"an embedded NUL ends the text", 21, fake::kTextAddress,
       std::string("Lark!Line 3\0trailing", 20), "Lark!Line 3 detected\r\n", true},
      // A pointer is there, but AX says no driver: no text is read.
      {"no driver", 0xFFFF, fake::kTextAddress, std::string("Lark!Line 2.10\0", 15), kNotActive,
       false},
      // Something answers at 0000:0000, and must not be asked.
      {"null pointer", 21, kNull, std::string("Lark!Line\0", 10), kNotActive, false},
  };
  // The first row's text goes on past its NUL, which the output must stop at.
  ASSERT_EQ(cases[0].memory.size(), 31u);
  ASSERT_EQ(cases[0].memory.find('\0'), 23u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Console console;
    fake::Driver driver(console);
    driver.information_ax = c.ax;
    driver.point_at(c.points);
    driver.memory_at = c.points;
    driver.memory = c.memory;
    EXPECT_EQ(driver_setup::detect(driver, console.out()), c.detected);
    EXPECT_EQ(console.text(), c.out);
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].request, (driver_setup::Registers{.ax = 0x1B00, .cx = 21, .dx = 0}));
    // Zero whatever the stack held: a driver that does not fill it must leave a null pointer.
    EXPECT_EQ(driver.calls[0].buffer_in, std::vector<std::uint8_t>(21, 0));
    if (c.ax == 0xFFFF || c.points.is_null()) {
      EXPECT_TRUE(driver.reads.empty());
    } else {
      ASSERT_EQ(driver.reads.size(), 1u);
      EXPECT_EQ(driver.reads[0].where, fake::kTextAddress);
      EXPECT_LE(driver.reads[0].max_bytes, 255u);
    }
  }
}

}  // namespace
