#include "driver_setup/options.h"

#include <algorithm>

namespace driver_setup {
namespace {

// Beyond any sixteen-bit value, so that a long run of digits stays out of range.
constexpr std::int64_t kNumberCap = 1'000'000;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// An optional sign and the digits after it, taken off the front of text. nullopt without
// a digit; the value is capped so that it cannot overflow.
std::optional<std::int64_t> take_signed_digits(std::string_view& text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty() || !is_digit(rest.front())) return std::nullopt;
  std::int64_t value = 0;
  while (!rest.empty() && is_digit(rest.front())) {
    value = std::min(value * 10 + (rest.front() - '0'), kNumberCap);
    rest.remove_prefix(1);
  }
  text = rest;
  return negative ? -value : value;
}

// The baud text as atoi reads it: blanks and tabs, a sign, digits; 0 without digits.
std::int64_t read_baud(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return take_signed_digits(text).value_or(0);
}

// One %d conversion: white space, then a number that fits sixteen signed bits.
std::optional<int> scan_int16(std::string_view& text) {
  while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
  const std::optional<std::int64_t> value = take_signed_digits(text);
  if (!value || *value < INT16_MIN || *value > INT16_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

// A literal character of the format: it must come next, with nothing skipped before it.
bool scan_literal(std::string_view& text, char literal) {
  if (text.empty() || text.front() != literal) return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

Action action_of(std::string_view argument) {
  if (argument.empty()) return Action::kUnknown;
  const char letter = fold_letter(argument.front());
  for (const OptionLetter& row : kOptionLetters) {
    if (row.letter == letter) return row.action;
  }
  return Action::kUnknown;
}

std::optional<BaudRow> find_baud_row(std::int64_t number) {
  for (const BaudRow& row : kBaudRows) {
    if (row.baud == number) return row;
  }
  return std::nullopt;
}

bool is_buffer_size(int size) {
  return std::find(std::begin(kBufferSizes), std::end(kBufferSizes), size) !=
         std::end(kBufferSizes);
}

std::optional<LockValues> read_lock(std::string_view argument) {
  constexpr std::size_t kBaudTextAt = 3;  // after letter, port and the unread '='
  if (argument.size() < kBaudTextAt) return std::nullopt;
  const int port = static_cast<unsigned char>(argument[1]) - '1';  // typed from 1
  const std::optional<BaudRow> row = find_baud_row(read_baud(argument.substr(kBaudTextAt)));
  if (!row) return std::nullopt;
  return LockValues{port, *row};
}

std::optional<SizeValues> read_size(std::string_view argument) {
  if (argument.empty()) return std::nullopt;
  std::string_view text = argument.substr(1);
  const std::optional<int> port = scan_int16(text);
  if (!port || !scan_literal(text, '=')) return std::nullopt;
  const std::optional<int> rx = scan_int16(text);
  if (!rx || !scan_literal(text, ',')) return std::nullopt;
  const std::optional<int> tx = scan_int16(text);
  if (!tx || !is_buffer_size(*rx) || !is_buffer_size(*tx)) return std::nullopt;
  return SizeValues{*port - 1, *rx, *tx};
}

}  // namespace driver_setup
