// The update manifest: one JSON object with "version", "notes", "pub_date"
// and the download, either per platform in "platforms" or directly as "url"
// and "signature".
#include <nlohmann/json.hpp>

#include "shell/updater_internal.hpp"

namespace kestrow::shell::updater::detail {
namespace {

using nlohmann::json;

tembrook::Unexpected<std::string> fail(std::string_view text) {
  return tembrook::unexpected(std::string(text));
}

// A member that is missing or null counts as absent.
const json* member(const json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// A text member that is present, a text and not empty.
std::optional<std::string> text_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  auto text = value->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

tembrook::Expected<Update, std::string> parse_manifest(std::string_view text,
                                                       std::string_view target) {
  const json root = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return fail(ERR_INVALID_RELEASE);

  Update update;
  const auto version = text_member(root, "version");
  if (!version || !parse_semver(*version)) return fail(ERR_INVALID_RELEASE);
  update.version = *version;

  if (const json* notes = member(root, "notes")) {
    if (!notes->is_string()) return fail(ERR_INVALID_RELEASE);
    update.body = notes->get<std::string>();
  }

  if (const json* date = member(root, "pub_date")) {
    if (!date->is_string()) {
      return tembrook::unexpected(std::string(ERR_PUB_DATE) + "expected a date-time text");
    }
    update.date = date->get<std::string>();
    if (const auto fault = rfc3339_fault(update.date)) {
      return tembrook::unexpected(std::string(ERR_PUB_DATE) + *fault);
    }
  }

  const json* download = &root;
  if (const json* platforms = member(root, "platforms")) {
    if (!platforms->is_object()) return fail(ERR_INVALID_RELEASE);
    download = member(*platforms, target);
    // No entry for this platform: there is no download to offer.
    if (download == nullptr || !download->is_object()) return fail(ERR_NO_URL);
    if (const json* elevated = member(*download, "with_elevated_task");
        elevated != nullptr && elevated->is_boolean()) {
      update.with_elevated_task = elevated->get<bool>();
    }
  }
  auto url = text_member(*download, "url");
  if (!url) return fail(ERR_NO_URL);
  auto signature = text_member(*download, "signature");
  if (!signature) return fail(ERR_NO_SIGNATURE);
  update.url = std::move(*url);
  update.signature = std::move(*signature);
  return update;
}

}  // namespace kestrow::shell::updater::detail
