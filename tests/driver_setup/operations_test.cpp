// Detect: the identification check, and how the text is taken from the driver's memory.
#include "driver_setup/operations.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/driver_setup/fake_driver.h"

namespace {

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
  struct Case {
    const char* name;
    std::string memory;  // at the identification pointer; "" for none of ours
    std::string out;
    bool detected;
  };
  const Case cases[] = {
      {"whole text, not only eight characters", "Lark!Line 2.10 (c) 1992\0ignored" + std::string(),
       "Lark!Line 2.10 (c) 1992 detected\r\n", true},
      {"capitals", std::string("LARK!LINE\0", 10), "LARK!LINE detected\r\n", true},
      {"seven characters", std::string("Lark!Li\0", 8), kNotActive, false},
      {"another driver", std::string("X00 FOSSIL\0", 11), kNotActive, false},
      {"no NUL in 255 characters", long_text, long_text.substr(0, 255) + " detected\r\n", true},
      {"memory ends without a NUL", "Lark!Line v2", "Lark!Line v2 detected\r\n", true},
      {"nothing at the pointer", "", kNotActive, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::Console console;
    fake::Driver driver(console);
    driver.identify_as("");
    driver.memory = c.memory;
    EXPECT_EQ(driver_setup::detect(driver, console.out()), c.detected);
    EXPECT_EQ(console.text(), c.out);
    ASSERT_EQ(driver.calls.size(), 1u);
    // Zero whatever the stack held: a driver that does not fill it must leave a null pointer.
    EXPECT_EQ(driver.calls[0].buffer_in, std::vector<std::uint8_t>(21, 0));
    ASSERT_EQ(driver.reads.size(), 1u);
    EXPECT_EQ(driver.reads[0].where, fake::kTextAddress);
    EXPECT_LE(driver.reads[0].max_bytes, 255u);
  }
}

TEST(Detect, EmbeddedNulEndsTheText) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 3");
  driver.memory = std::string("Lark!Line 3\0trailing", 20);
  EXPECT_TRUE(driver_setup::detect(driver, console.out()));
  EXPECT_EQ(console.text(), "Lark!Line 3 detected\r\n");
}

TEST(Detect, NoDriverReadsNoText) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 2.10");  // a pointer is there, but AX says no driver
  driver.information_ax = 0xFFFF;
  EXPECT_FALSE(driver_setup::detect(driver, console.out()));
  EXPECT_EQ(console.text(), kNotActive);
  EXPECT_TRUE(driver.reads.empty());
}

TEST(Detect, NullPointerIsNeverReadThrough) {
  fake::Console console;
  fake::Driver driver(console);
  driver.memory_at = {0, 0};  // something answers at 0000:0000, and must not be asked
  driver.memory = std::string("Lark!Line\0", 10);
  EXPECT_FALSE(driver_setup::detect(driver, console.out()));
  EXPECT_EQ(console.text(), kNotActive);
  EXPECT_TRUE(driver.reads.empty());
}

TEST(Detect, AsksWithAZeroBufferOf21Bytes) {
  fake::Console console;
  fake::Driver driver(console);
  driver.identify_as("Lark!Line 2.10");
  driver_setup::detect(driver, console.out());
  ASSERT_FALSE(driver.calls.empty());
  EXPECT_EQ(driver.calls[0].request,
            (driver_setup::Registers{.ax = 0x1B00, .cx = 21, .dx = 0}));
}

}  // namespace
