// RFC 3339 date-time check. Hand-written: the standard library of this
// toolchain has no std::chrono::parse, and strptime neither reads fractional
// seconds nor numeric offsets with a colon, nor says what is wrong.
#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

// A forward-only cursor over the text: each call either consumes what it matched and moves pos_
// on, or returns failure and leaves pos_ where it was, so a failed literal('T') can be retried as
// literal('t') at the same place.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ == text_.size(); }

  // Exactly `count` ASCII digits.
  std::optional<int> digits(std::size_t count) {
    // pos_ never passes text_.size(), so the difference is the number of characters left; with
    // "202" and count 4 only 3 remain, and nothing is consumed.
    if (text_.size() - pos_ < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const char c = text_[pos_ + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    // pos_ moves only after all count characters proved to be digits, so a partial run such as
    // "2a" consumes nothing.
    pos_ += count;
    return value;
  }

  bool literal(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Gregorian rule: 2024 is a leap year, 1900 is not (divisible by 100), 2000 is (divisible by 400).
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The caller has already checked that month is 1 to 12, and DAYS counts from zero, so February
  // is DAYS[1]; year 2023, month 2 gives 28 and year 2024 gives 29.
  return month == 2 && is_leap(year) ? 29 : DAYS[month - 1];
}

}  // namespace

std::optional<std::string> rfc3339_fault(std::string_view text) {
  Reader r(text);
  const auto year = r.digits(4);
  if (!year) return "the year is not four digits";
  if (!r.literal('-')) return "expected '-' after the year";
  const auto month = r.digits(2);
  if (!month) return "the month is not two digits";
  if (*month < 1 || *month > 12) return "the month is out of range";
  if (!r.literal('-')) return "expected '-' after the month";
  const auto day = r.digits(2);
  if (!day) return "the day is not two digits";
  // The day is checked against its own month and year, so "2023-02-29" fails here while
  // "2024-02-29" passes.
  if (*day < 1 || *day > days_in_month(*year, *month)) return "the day is out of range";
  if (!r.literal('T') && !r.literal('t')) return "expected 'T' between the date and the time";
  const auto hour = r.digits(2);
  if (!hour) return "the hour is not two digits";
  if (*hour > 23) return "the hour is out of range";
  if (!r.literal(':')) return "expected ':' after the hour";
  const auto minute = r.digits(2);
  if (!minute) return "the minute is not two digits";
  if (*minute > 59) return "the minute is out of range";
  if (!r.literal(':')) return "expected ':' after the minute";
  const auto second = r.digits(2);
  if (!second) return "the second is not two digits";
  if (*second > 60) return "the second is out of range";  // 60: a leap second
  // The fraction is optional, but a decimal point must be followed by at least one digit; the loop
  // then consumes any further digits one at a time, with no limit on how many.
  if (r.literal('.')) {
    if (!r.digits(1)) return "expected digits after the decimal point";
    while (r.digits(1)) {
    }
  }
  if (r.literal('Z') || r.literal('z')) {
    // UTC
  } else if (r.literal('+') || r.literal('-')) {
    const auto offset_hour = r.digits(2);
    if (!offset_hour) return "the offset hour is not two digits";
    if (*offset_hour > 23) return "the offset hour is out of range";
    if (!r.literal(':')) return "expected ':' in the offset";
    const auto offset_minute = r.digits(2);
    if (!offset_minute) return "the offset minute is not two digits";
    if (*offset_minute > 59) return "the offset minute is out of range";
  } else {
    return "expected an offset: 'Z' or +hh:mm or -hh:mm";
  }
  // Everything must be consumed, so "2024-05-01T12:30:00Z" followed by a space fails here.
  if (!r.at_end()) return "unexpected text after the date and time";
  return std::nullopt;
}

}  // namespace kestrow::shell::updater::detail
