// Signatures made by the minisign tool itself, checked by the updater.
#include <gtest/gtest.h>

#include "shell/updater_internal.hpp"
#include "updater_probe/test_support.hpp"

namespace kestrow::shell::updater::detail {
namespace {

using namespace kestrow::testing::updater;

// Line `index` of a signature file replaced by `line`.
std::string with_line(const std::string& file, std::size_t index, const std::string& line) {
  // Splits at each newline, so text after the last newline is dropped and every line of the result
  // ends with a newline. lines.at throws std::out_of_range when the file has no line `index`.
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = file.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(file.substr(start, nl - start));
  }
  lines.at(index) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Decodes standard-alphabet Base64 with no characters ignored. The output buffer is as long as the
// input, which is always enough because decoding yields fewer bytes than characters. Invalid input
// throws instead of returning.
std::string decode(const std::string& text) {
  std::string raw(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not Base64");
  }
  raw.resize(length);
  return raw;
}

// SetUpTestSuite builds one Fixture for the whole suite, so the minisign tool runs once for the
// two keys and the three signatures, and every test reads them through f_.
class UpdaterMinisign : public ::testing::Test {
 protected:
  // Members are built in declaration order, so dir exists before both make_key calls write their
  // key files into it. The three strings hold signature-file text, and the tests turn it into
  // Base64 themselves.
  struct Fixture {
    TempDir dir;
    KeyPair key = make_key(dir.path(), "release");
    KeyPair other = make_key(dir.path(), "other");
    std::string prehashed;
    std::string legacy;
    std::string by_other;
  };

  // The package is written before signing because sign reads it from disk. All three signatures
  // cover the same bytes, made by two keys and in both forms.
  static void SetUpTestSuite() {
    f_ = new Fixture();
    write_file(f_->dir / "package", package());
    f_->prehashed = sign(f_->key, f_->dir / "package");
    f_->legacy = sign(f_->key, f_->dir / "package", /*legacy=*/true);
    f_->by_other = sign(f_->other, f_->dir / "package");
  }
  static void TearDownTestSuite() {
    delete f_;
    f_ = nullptr;
  }
  // sizeof BYTES counts the literal's terminating NUL, so subtracting one drops only that
  // terminator. Building from pointer and length keeps the embedded zero bytes, where a C-string
  // constructor would stop at the first one.
  static std::string package() {
    static constexpr char BYTES[] =
        "\x7f"
        "ELF package bytes \0\1\2";
    return std::string(BYTES, sizeof BYTES - 1);
  }

  static inline Fixture* f_ = nullptr;
};

// A signature is accepted in the default form and in the legacy form made with -l, both made by
// the key whose public part is given.
TEST_F(UpdaterMinisign, AcceptsBothFormsOfTheRightKey) {
  EXPECT_TRUE(verify_minisign(f_->key.public_key, base64(f_->prehashed), package()));
  EXPECT_TRUE(verify_minisign(f_->key.public_key, base64(f_->legacy), package()));
}

TEST_F(UpdaterMinisign, RefusesEveryFault) {
  std::string flipped = package();
  // Flipping the lowest bit of byte 5 keeps the length, so only the content differs from what was
  // signed.
  flipped[5] = static_cast<char>(flipped[5] ^ 1);
  const std::string& sig = f_->prehashed;
  // The signature line re-encoded with another algorithm name.
  std::string raw = decode(sig.substr(sig.find('\n') + 1, 100));
  // Overwrites the second decoded byte, so the line still decodes and keeps its length but names
  // another algorithm.
  raw[1] = 'x';
  // Index 1 is the second line of the file, the same line decoded above, put back as Base64.
  const std::string unknown_algorithm = with_line(sig, 1, base64(raw));

  struct Case {
    const char* name;
    std::string key;
    std::string signature;  // Base64 text
    std::string data;
    std::string error;
  };
  const std::string& key = f_->key.public_key;
  const std::string mismatch = "the update's signature does not match the package";
  const std::string bad_sig = "the update's signature is not a valid minisign signature";
  const std::string bad_key = "the updater's public key is not a valid minisign public key";
  const Case cases[] = {
      {"byte appended", key, base64(sig), package() + "!", mismatch},
      {"byte changed", key, base64(sig), flipped, mismatch},
      {"byte changed, legacy form", key, base64(f_->legacy), flipped, mismatch},
      {"another key", key, base64(f_->by_other), package(),
       "the update was signed with another key"},
      {"truncated signature file", key, base64(sig.substr(0, sig.size() / 2)), package(), bad_sig},
      {"truncated Base64 text", key, base64(sig).substr(0, 100), package(), bad_sig},
      {"signature not Base64", key, "not a signature!", package(), bad_sig},
      {"empty signature", key, "", package(), bad_sig},
      {"global signature line cut short", key, base64(with_line(sig, 3, "AAAA")), package(),
       bad_sig},
      {"unknown algorithm", key, base64(unknown_algorithm), package(),
       "the update's signature uses an unknown algorithm"},
      {"trusted comment changed", key,
       base64(with_line(sig, 2, "trusted comment: quorvane test package, trust me")), package(),
       "the update's trusted comment does not verify"},
      {"no key configured", "", base64(sig), package(),
       "no public key is configured: the update cannot be verified"},
      {"key not a key file", base64("untrusted comment: x\nAAAA\n"), base64(sig), package(),
       bad_key},
      {"key not Base64", "%%%%", base64(sig), package(), bad_key},
      {"secret key given as key", base64(read_file(f_->key.secret_file)), base64(sig), package(),
       bad_key},
  };
  // ASSERT_FALSE stops at the first case that verifies, so result.error() is only read on a failed
  // result. Each message names its case.
  for (const auto& c : cases) {
    const auto result = verify_minisign(c.key, c.signature, c.data);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
  }
}

}  // namespace
}  // namespace kestrow::shell::updater::detail
