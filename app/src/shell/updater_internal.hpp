// The updater's pieces, one source file each; declared here for the updater
// itself and its tests.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/updater.hpp"

namespace kestrow::shell::updater::detail {

// --- updater_semver.cpp ---------------------------------------------------

// A semantic version (SemVer 2.0.0). Build metadata is checked for form and
// then dropped: it takes no part in precedence.
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, in order
};

std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: less when `a` is an older version than `b`.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// --- updater_date.cpp -----------------------------------------------------

// Checks an RFC 3339 date-time ("2024-05-01T12:30:00Z",
// "2024-05-01T12:30:00.5+02:00"). Nothing when valid, else what is wrong.
std::optional<std::string> rfc3339_fault(std::string_view text);

// --- updater_manifest.cpp -------------------------------------------------

inline constexpr std::string_view ERR_INVALID_RELEASE =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view ERR_PUB_DATE = "invalid value for `pub_date`: ";
inline constexpr std::string_view ERR_NO_URL =
    "the `url` field was not set on the updater response";
inline constexpr std::string_view ERR_NO_SIGNATURE =
    "the `signature` field was not set on the updater response";

// Reads a manifest's text for one target platform.
tembrook::Expected<Update, std::string> parse_manifest(std::string_view text,
                                                       std::string_view target);

// --- updater_minisign.cpp -------------------------------------------------

// Verifies `data` against a minisign signature. Both texts are Base64 of the
// whole file (public-key file, .minisig file). Checks, in order: the key and
// the signature parse, key ids equal, the signature over the data (or over
// its BLAKE2b-512 digest for the pre-hashed form), the global signature over
// signature and trusted comment.
tembrook::Expected<void, std::string> verify_minisign(std::string_view public_key_base64,
                                                      std::string_view signature_base64,
                                                      std::string_view data);

// --- updater_http.cpp -----------------------------------------------------

// GET over http or https (redirects followed, within the same protocols).
// Fails on a transfer error, a status other than 2xx, or a limit exceeded.
tembrook::Expected<std::string, std::string> http_get(const std::string& url,
                                                      const DownloadLimits& limits);

// --- updater_linux.cpp (the platform's file and process calls) -----------

// The path of the running executable.
tembrook::Expected<std::filesystem::path, std::string> current_executable();

// Writes `bytes` to a new file in the folder of `target` (a regular file),
// gives it the target's permission bits, flushes it to disk and renames it
// over the target. On failure the target is unchanged and nothing is left.
tembrook::Expected<void, std::string> replace_file(const std::filesystem::path& target,
                                                   std::string_view bytes);

// The executable that relaunch() starts: the one replaced by install(), else
// the running one.
void remember_executable(const std::filesystem::path& path);
tembrook::Expected<void, std::string> exec_program(const std::filesystem::path& path);
std::optional<std::filesystem::path> remembered_executable();

}  // namespace kestrow::shell::updater::detail
