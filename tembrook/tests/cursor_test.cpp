/*
 * Checks ReplayCursor's reading rules. Integers are read little-endian, and a read that finds too
 * few bytes fails without moving the position. Skips may pass the data's end but never the largest
 * 64-bit position. Strings are length-prefixed and come in UTF-16 and UTF-8. Both string suites
 * share StringCase, where each case gives the bytes, a start position, the expected text and the
 * position after the read, so every case checks both what is decoded and how far the cursor moves.
 */
#include "cursor.hpp"

#include <gtest/gtest.h>

#include "tembrook/testing/replay_writer.hpp"

namespace tembrook {
namespace {

using testing::Bytes;

// After 4 + 8 bytes the position is 12 with one byte left; the failing 4-byte and 2-byte reads
// leave it there, so the last byte, 9, can still be read.
TEST(ReplayCursor, ReadsLittleEndianAndFailsWithoutMovingAtTheEnd) {
  ReplayCursor cursor(Bytes().u32(0x11223344).u64(0x0102030405060708).u8(9).data());
  EXPECT_EQ(*cursor.read_u32(), 0x11223344u);
  EXPECT_EQ(*cursor.read_u64(), 0x0102030405060708u);
  EXPECT_EQ(cursor.remaining(), 1u);

  const auto wide = cursor.read_u32();
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, ReplayErrorKind::UnexpectedEnd);
  EXPECT_EQ(wide.error().what(), "failed to fill whole buffer");
  EXPECT_EQ(cursor.position(), 12u);
  EXPECT_FALSE(cursor.read_bytes(2));
  EXPECT_EQ(cursor.position(), 12u);
  EXPECT_EQ(*cursor.read_u8(), 9u);
  EXPECT_FALSE(cursor.read_u8());
}

// A skip to 25 in 10 bytes succeeds, but reads fail afterwards. Skipping on to UINT64_MAX still
// works, while one more byte would overflow, so that skip fails as InvalidPosition and the
// position stays put.
TEST(ReplayCursor, SkipsPastTheEndButNotPastTheLargestPosition) {
  ReplayCursor cursor(std::vector<std::uint8_t>(10, 0));
  ASSERT_TRUE(cursor.skip(25));
  EXPECT_EQ(cursor.position(), 25u);
  EXPECT_EQ(cursor.remaining(), 0u);
  EXPECT_FALSE(cursor.read_u8());

  ASSERT_TRUE(cursor.skip(UINT64_MAX - 25));
  EXPECT_EQ(cursor.position(), UINT64_MAX);
  const auto overflow = cursor.skip(1);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().kind, ReplayErrorKind::InvalidPosition);
  EXPECT_EQ(overflow.error().what(), "invalid seek to a negative or overflowing position");
  EXPECT_EQ(cursor.position(), UINT64_MAX);
}

struct StringCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint64_t start;
  std::string text;
  std::uint64_t end;  // position after the read
};

// Lets gtest print a case by its name instead of dumping its byte vector.
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class Utf16String : public ::testing::TestWithParam<StringCase> {};

TEST_P(Utf16String, ReadsByTheRules) {
  const StringCase& c = GetParam();
  ReplayCursor cursor(c.bytes);
  cursor.set_position(c.start);
  EXPECT_EQ(cursor.read_utf16_string(), c.text);
  EXPECT_EQ(cursor.position(), c.end);
}

const std::uint16_t kSurrogatePair[] = {0xD83D, 0xDE00};  // U+1F600
const std::uint16_t kLoneHigh[] = {'a', 0xD800, 'b'};
const std::uint16_t kLoneLow[] = {0xDC00, 'a'};
const std::uint16_t kNul[] = {'a', 0, 'b'};

// UTF-16 strings are a 4-byte unit count followed by 2 bytes per unit, so "abc" ends at 10. A lone
// surrogate empties the result, but the cursor still passes all its units. A count beyond the data
// reads every whole unit present and leaves an odd byte unread. A count of 0 reads nothing more.
// With under 4 bytes left, or with a start past the end, the position does not move.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf16String,
    ::testing::Values(
        StringCase{"ascii", Bytes().u16_string("abc").data(), 0, "abc", 10},
        StringCase{"non_latin", Bytes().u16_string("Zoë 中文").data(), 0, "Zoë 中文", 4 + 2 * 6},
        StringCase{"surrogate_pair", Bytes().u16_units(kSurrogatePair).data(), 0, "\U0001F600", 8},
        StringCase{"lone_high_surrogate", Bytes().u16_units(kLoneHigh).data(), 0, "", 10},
        StringCase{"lone_low_surrogate", Bytes().u16_units(kLoneLow).data(), 0, "", 8},
        StringCase{"nul_unit_kept", Bytes().u16_units(kNul).data(), 0, std::string("a\0b", 3), 10},
        StringCase{"count_past_the_end", Bytes().u32(5).u16('a').u16('b').u16('c').u8('d').data(),
                   0, "abc", 4 + 6},
        StringCase{"huge_count",
                   Bytes().u32(0xFFFFFFFF).u16('a').u16('b').u16('c').u16('d').u16('e').data(), 0,
                   "abcde", 14},
        StringCase{"empty", Bytes().u32(0).u16('x').data(), 0, "", 4},
        StringCase{"three_bytes_left", Bytes().u8(1).u8(0).u8(0).data(), 0, "", 0},
        StringCase{"past_the_end", Bytes().u32(1).u16('a').data(), 40, "", 40}),
    [](const auto& p) { return std::string(p.param.name); });

class Utf8String : public ::testing::TestWithParam<StringCase> {};

TEST_P(Utf8String, ReadsByTheRules) {
  const StringCase& c = GetParam();
  ReplayCursor cursor(c.bytes);
  cursor.set_position(c.start);
  EXPECT_EQ(cursor.read_utf8_string(), c.text);
  EXPECT_EQ(cursor.position(), c.end);
}

// UTF-8 strings are a 4-byte byte count followed by the bytes; the three multibyte characters take
// 9 bytes and end at 13. Unlike UTF-16, a count beyond the data gives an empty string and consumes
// only the count. Invalid, truncated, overlong, surrogate or above-U+10FFFF sequences give an
// empty string but still move past the declared bytes. With fewer than 4 bytes left, or a start
// past the end, the position is unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8String,
    ::testing::Values(
        StringCase{"ascii", Bytes().u8_string("DATA:maps").data(), 0, "DATA:maps", 13},
        StringCase{"multibyte", Bytes().u8_string("é中\U0001F600").data(), 0, "é中\U0001F600", 13},
        StringCase{"nul_byte_kept", Bytes().u8_string(std::string_view("a\0b", 3)).data(), 0,
                   std::string("a\0b", 3), 7},
        StringCase{"empty", Bytes().u32(0).data(), 0, "", 4},
        StringCase{"count_past_the_end", Bytes().u32(10).raw("abcdef").data(), 0, "", 4},
        StringCase{"huge_count", Bytes().u32(0xFFFFFFFF).raw("abcdef").data(), 0, "", 4},
        StringCase{"invalid_byte", Bytes().u8_string("ab\xFF").data(), 0, "", 7},
        StringCase{"truncated_sequence", Bytes().u8_string("ab\xC3").data(), 0, "", 7},
        StringCase{"overlong", Bytes().u8_string("\xC0\xAF").data(), 0, "", 6},
        StringCase{"overlong_three_byte", Bytes().u8_string("\xE0\x80\xAF").data(), 0, "", 7},
        StringCase{"encoded_surrogate", Bytes().u8_string("\xED\xA0\x80").data(), 0, "", 7},
        StringCase{"above_max_code_point", Bytes().u8_string("\xF4\x90\x80\x80").data(), 0, "", 8},
        StringCase{"three_bytes_left", Bytes().u8(1).u8(0).u8(0).data(), 0, "", 0},
        StringCase{"past_the_end", Bytes().u8_string("a").data(), 9, "", 9}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace tembrook
