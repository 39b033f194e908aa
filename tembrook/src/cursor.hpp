// The in-memory reader over a whole replay file, and the two counted text forms
// of the file.
//
// All integers are little-endian. The position may lie past the end of the
// buffer: a skip never looks at the data, only a read tests the end. No count
// read from the file ever sizes an allocation by itself: every allocation is
// bounded by the bytes that are actually left in the buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "tembrook/replay.hpp"

// Propagation helpers for Expected<_, ReplayError> inside the reader.
#define TEMBROOK_CONCAT_INNER(a, b) a##b
#define TEMBROOK_CONCAT(a, b) TEMBROOK_CONCAT_INNER(a, b)

#define TEMBROOK_TRY(expr)                                                   \
  do {                                                                       \
    if (auto tembrook_try_result = (expr); !tembrook_try_result)             \
      return ::tembrook::unexpected(std::move(tembrook_try_result).error()); \
  } while (false)

#define TEMBROOK_ASSIGN_IMPL(tmp, lhs, expr)                       \
  auto tmp = (expr);                                               \
  if (!tmp) return ::tembrook::unexpected(std::move(tmp).error()); \
  lhs = std::move(tmp).value()

// `lhs` may be a declaration ("auto x") or an existing variable.
#define TEMBROOK_ASSIGN(lhs, expr) \
  TEMBROOK_ASSIGN_IMPL(TEMBROOK_CONCAT(tembrook_assign_, __LINE__), lhs, expr)

namespace tembrook {

using Status = Expected<void, ReplayError>;

// Appends the UTF-8 form of UTF-16 `units` to `out`. Returns false (leaving
// `out` in an unspecified state) when the units hold an unpaired surrogate.
bool utf16_to_utf8(std::span<const std::uint16_t> units, std::string& out);

// True when `bytes` are well-formed UTF-8: no overlong forms, no surrogate code
// points, nothing above U+10FFFF.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);

// The bytes of a whole replay, owned: either a vector handed in by a caller
// or a block read from the file. The block is allocated without being filled
// with zeros first, since the read overwrites it at once (a vector cannot
// grow that way).
class ReplayBuffer {
 public:
  ReplayBuffer() = default;
  explicit ReplayBuffer(std::vector<std::uint8_t> bytes)
      : vector_(std::move(bytes)), data_(vector_.data()), size_(vector_.size()) {}

  // Room for `capacity` bytes, none of them in use yet.
  static ReplayBuffer with_capacity(std::size_t capacity) {
    ReplayBuffer buffer;
    buffer.block_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    buffer.data_ = buffer.block_.get();
    buffer.capacity_ = capacity;
    return buffer;
  }
  // Grows a block buffer's room, keeping the bytes in use.
  void grow(std::size_t capacity) {
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (size_ != 0) std::memcpy(bigger.get(), data_, size_);
    block_ = std::move(bigger);
    data_ = block_.get();
    capacity_ = capacity;
  }
  std::uint8_t* spare() { return block_.get() + size_; }
  std::size_t spare_size() const { return capacity_ - size_; }
  void commit(std::size_t n) { size_ += n; }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<const std::uint8_t> bytes() const { return {data_, size_}; }

 private:
  std::vector<std::uint8_t> vector_;
  std::unique_ptr<std::uint8_t[]> block_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class ReplayCursor {
 public:
  explicit ReplayCursor(ReplayBuffer buffer)
      : owner_(std::move(buffer)), buffer_(owner_.data()), size_(owner_.size()) {}
  explicit ReplayCursor(std::vector<std::uint8_t> bytes)
      : ReplayCursor(ReplayBuffer(std::move(bytes))) {}

  std::uint64_t position() const { return position_; }
  void set_position(std::uint64_t position) { position_ = position; }
  std::uint64_t size() const { return size_; }

  // Bytes left after the position; 0 at and past the end.
  std::uint64_t remaining() const { return size_ - (position_ < size_ ? position_ : size_); }

  // Moves the position forward without looking at the data.
  Status skip(std::uint64_t n) {
    if (n > UINT64_MAX - position_) return unexpected(ReplayError::invalid_position());
    position_ += n;
    return {};
  }

  // The next n bytes, viewed in place; the view lives as long as the cursor.
  Expected<std::span<const std::uint8_t>, ReplayError> read_span(std::uint64_t n) {
    if (remaining() < n) return unexpected(ReplayError::unexpected_end());
    const std::span<const std::uint8_t> bytes(buffer_ + position_, n);
    position_ += n;
    return bytes;
  }

  // A copy of the next n bytes.
  Expected<std::vector<std::uint8_t>, ReplayError> read_bytes(std::uint64_t n) {
    TEMBROOK_ASSIGN(auto bytes, read_span(n));
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  }

  Expected<std::uint8_t, ReplayError> read_u8() {
    if (remaining() < 1) return unexpected(ReplayError::unexpected_end());
    return buffer_[position_++];
  }

  Expected<std::uint32_t, ReplayError> read_u32() {
    if (remaining() < 4) return unexpected(ReplayError::unexpected_end());
    const std::uint32_t v = load_le<std::uint32_t>(position_);
    position_ += 4;
    return v;
  }

  Expected<std::uint64_t, ReplayError> read_u64() {
    if (remaining() < 8) return unexpected(ReplayError::unexpected_end());
    const std::uint64_t v = load_le<std::uint64_t>(position_);
    position_ += 8;
    return v;
  }

  // One UTF-16LE code unit; the caller has checked that 2 bytes remain.
  std::uint16_t take_unit() {
    const auto v = static_cast<std::uint16_t>(buffer_[position_] | (buffer_[position_ + 1] << 8));
    position_ += 2;
    return v;
  }

  // A u32 count of UTF-16LE units, then the units. Never fails: a missing
  // count reads as 0, units past the end are not taken, and undecodable units
  // give the empty text (they stay consumed).
  std::string read_utf16_string();

  // A u32 count of bytes, then the bytes as UTF-8. Never fails: a missing
  // count reads as 0, a count that runs past the end gives the empty text
  // without consuming the bytes, invalid UTF-8 gives the empty text (the bytes
  // stay consumed).
  std::string read_utf8_string();

 private:
  template <class T>
  T load_le(std::uint64_t at) const {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(buffer_[at + i]) << (8 * i);
    return v;
  }

  ReplayBuffer owner_;
  const std::uint8_t* buffer_;  // owner_'s bytes
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

}  // namespace tembrook
