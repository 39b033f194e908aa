// Shared helpers of the reader's tests.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "tembrook/replay.hpp"
#include "tembrook/testing/replay_writer.hpp"

namespace tembrook::test {

using testing::Bundle;
using testing::Chat;
using testing::Entry;
using testing::ReplayWriter;

inline ReplayResult parse(const ReplayWriter& writer) {
  return parse_replay_buffer(writer.build());
}

// The header, the two chunks before the loop and a "FOLDINFO" of size 0: the
// chunk sequence ends right there and tick records may follow.
inline ReplayWriter ticks_only() {
  ReplayWriter writer;
  writer.preamble().fold_info(0);
  return writer;
}

inline ::testing::AssertionResult fails_with(const ReplayResult& result, ReplayErrorKind kind,
                                             std::string_view message) {
  if (result) return ::testing::AssertionFailure() << "read succeeded";
  if (result.error().kind != kind || result.error().what() != message) {
    return ::testing::AssertionFailure() << "got kind " << static_cast<int>(result.error().kind)
                                         << " \"" << result.error().what() << "\"";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult fails_at_end(const ReplayResult& result) {
  return fails_with(result, ReplayErrorKind::UnexpectedEnd, UNEXPECTED_END_TEXT);
}

}  // namespace tembrook::test
