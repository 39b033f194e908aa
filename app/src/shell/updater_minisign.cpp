// minisign signature check (Ed25519 through libsodium).
//
// Public-key file: "untrusted comment: ..." then Base64 of "Ed" + key id (8)
// + public key (32). Signature file: "untrusted comment: ...", Base64 of
// algorithm (2) + key id (8) + signature (64), "trusted comment: <text>",
// Base64 of the global signature over signature || text. Algorithm "Ed" signs
// the data, "ED" signs its BLAKE2b-512 digest.
#include <sodium.h>

#include <array>
#include <cstring>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

constexpr std::string_view ERR_NO_KEY =
    "no public key is configured: the update cannot be verified";
constexpr std::string_view ERR_BAD_KEY =
    "the updater's public key is not a valid minisign public key";
constexpr std::string_view ERR_BAD_SIGNATURE =
    "the update's signature is not a valid minisign signature";
constexpr std::string_view ERR_ALGORITHM = "the update's signature uses an unknown algorithm";
constexpr std::string_view ERR_KEY_ID = "the update was signed with another key";
constexpr std::string_view ERR_MISMATCH = "the update's signature does not match the package";
constexpr std::string_view ERR_GLOBAL = "the update's trusted comment does not verify";

constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
constexpr std::size_t KEY_ID_BYTES = 8;

// The key line's bytes after the two algorithm bytes: the key id, then the Ed25519 public key.
struct PublicKey {
  std::array<unsigned char, KEY_ID_BYTES> key_id;
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> key;
};

// Both Base64 lines of a signature file, taken apart, plus the trusted comment's text.
struct Signature {
  std::array<char, 2> algorithm;
  std::array<unsigned char, KEY_ID_BYTES> key_id;
  std::array<unsigned char, crypto_sign_BYTES> signature;
  std::string trusted_comment;
  std::array<unsigned char, crypto_sign_BYTES> global_signature;
};

tembrook::Unexpected<std::string> fail(std::string_view text) {
  return tembrook::unexpected(std::string(text));
}

// Standard padded Base64; line breaks and surrounding blanks are skipped.
// Nothing unless the whole text decodes.
std::optional<std::string> base64_decode(std::string_view text) {
  // Base64 gives at most 3 bytes for each 4 characters; the extra 3 bytes are spare room, so 152
  // characters get a 117-byte buffer, and skipped blanks only shorten the output.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // sodium_base642bin stops at the first character it cannot decode; requiring end to reach the
  // end of the text rejects trailing text instead of silently dropping it.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The file's lines without their line ends; a final line end is optional.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    // Lines of files written with CRLF line ends lose their '\r' too.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The loop also ends once the text is empty, so "a\nb\n" yields ["a", "b"] with no empty last
    // line, while "a\n\nb" yields ["a", "", "b"].
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<unsigned char, N>& out, std::string_view bytes) {
  // Copies exactly N bytes; each caller has checked the decoded size first, so the view holds at
  // least N.
  std::memcpy(out.data(), bytes.data(), N);
}

std::optional<PublicKey> read_public_key(std::string_view file_base64) {
  const auto file = base64_decode(file_base64);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with(UNTRUSTED_PREFIX)) return std::nullopt;
  const auto bytes = base64_decode(lines[1]);
  // 2 + 8 + 32 = 42 bytes: "Ed", the key id and the key.
  if (!bytes || bytes->size() != 2 + KEY_ID_BYTES + crypto_sign_PUBLICKEYBYTES ||
      bytes->compare(0, 2, "Ed") != 0) {
    return std::nullopt;
  }
  PublicKey key{};
  const std::string_view view(*bytes);
  copy_into(key.key_id, view.substr(2));
  copy_into(key.key, view.substr(2 + KEY_ID_BYTES));
  return key;
}

std::optional<Signature> read_signature(std::string_view file_base64) {
  const auto file = base64_decode(file_base64);
  if (!file) return std::nullopt;
  const auto lines = lines_of(*file);
  // A signature file has exactly four lines: untrusted comment, signature, trusted comment, global
  // signature.
  if (lines.size() != 4 || !lines[0].starts_with(UNTRUSTED_PREFIX) ||
      !lines[2].starts_with(TRUSTED_PREFIX)) {
    return std::nullopt;
  }
  const auto bytes = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // The signature line must decode to 2 + 8 + 64 = 74 bytes, and the global signature line to
  // exactly 64.
  if (!bytes || bytes->size() != 2 + KEY_ID_BYTES + crypto_sign_BYTES || !global ||
      global->size() != crypto_sign_BYTES) {
    return std::nullopt;
  }
  Signature sig{};
  const std::string_view view(*bytes);
  sig.algorithm = {view[0], view[1]};
  copy_into(sig.key_id, view.substr(2));
  copy_into(sig.signature, view.substr(2 + KEY_ID_BYTES));
  // Only the text after the prefix; the global signature covers this text, not the prefix.
  sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
  copy_into(sig.global_signature, *global);
  return sig;
}

}  // namespace

tembrook::Expected<void, std::string> verify_minisign(std::string_view public_key_base64,
                                                      std::string_view signature_base64,
                                                      std::string_view data) {
  // sodium_init returns a negative value only on failure; calls after a successful one return 1
  // and do nothing more.
  if (sodium_init() < 0) return fail("the signature check could not start");
  // An empty key is reported separately, so a build without a key gets a clearer message than a
  // malformed key would.
  if (public_key_base64.empty()) return fail(ERR_NO_KEY);
  const auto key = read_public_key(public_key_base64);
  if (!key) return fail(ERR_BAD_KEY);
  const auto sig = read_signature(signature_base64);
  if (!sig) return fail(ERR_BAD_SIGNATURE);

  // "ED" selects the pre-hashed form and "Ed" the plain one; any other pair is refused before any
  // cryptography runs.
  const bool prehashed = sig->algorithm == std::array<char, 2>{'E', 'D'};
  if (!prehashed && sig->algorithm != std::array<char, 2>{'E', 'd'}) return fail(ERR_ALGORITHM);
  // Compared before the signature check, so a package signed with another key is reported as such
  // rather than as a mismatch.
  if (sig->key_id != key->key_id) return fail(ERR_KEY_ID);

  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t message_size = data.size();
  // 64 bytes, the size of a BLAKE2b-512 digest, which the static_assert below pins down.
  std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
  if (prehashed) {
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0) != 0) {
      return fail(ERR_MISMATCH);
    }
    message = digest.data();
    message_size = digest.size();
  }
  // The message is the package itself or, for "ED", its 64-byte digest.
  if (crypto_sign_verify_detached(sig->signature.data(), message, message_size, key->key.data()) !=
      0) {
    return fail(ERR_MISMATCH);
  }

  // The global message is the 64 signature bytes followed directly by the trusted comment's text,
  // with no separator, so verifying it ties that comment to this very signature.
  std::string global_message(reinterpret_cast<const char*>(sig->signature.data()),
                             sig->signature.size());
  global_message += sig->trusted_comment;
  if (crypto_sign_verify_detached(sig->global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()),
                                  global_message.size(), key->key.data()) != 0) {
    return fail(ERR_GLOBAL);
  }
  // Success requires both checks to pass: the signature over the package and the global signature
  // over the comment.
  return {};
}

}  // namespace kestrow::shell::updater::detail
