// Internal stages of the replay reader, shared by lib.cpp, parse.cpp and
// chunky.cpp (and reachable from the tests).
#pragma once

#include <cstdint>
#include <string_view>

#include "cursor.hpp"
#include "tembrook/replay.hpp"

namespace tembrook {

// The digest text every successful read stores in `Replay::md5`: no bytes are
// fed to the digest, so this is the MD5 (RFC 1321) of empty input.
inline constexpr std::string_view EMPTY_INPUT_MD5 = "d41d8cd98f00b204e9800998ecf8427e";

// Offset of the chunk area, right after the file header.
inline constexpr std::uint64_t CHUNK_AREA_OFFSET = 120;

// True when `prefix` (at least 20 bytes) carries the magic at offsets 12..19.
bool has_replay_magic(std::span<const std::uint8_t> prefix);

// Header words and date, then chunks, ticks and attribution, on a buffer whose
// magic has been checked already.
ReplayResult parse_checked_buffer(ReplayBuffer buffer);

// One chunk at the cursor's position (chunky.cpp).
Expected<Chunk, ReplayError> read_chunk(ReplayCursor& cursor);

// The chunk sequence from offset 120; files the chunks into `replay`.
Status read_chunks(ReplayCursor& cursor, Replay& replay, std::uint64_t end);

// The tick records from where the chunks stopped up to `end`.
Status read_ticks(ReplayCursor& cursor, Replay& replay, std::uint64_t end);

// Gives each kept action the name of the last chat sender with its player id
// and the relic id of the last player slot of that name.
void attribute_actions(Replay& replay);

}  // namespace tembrook
