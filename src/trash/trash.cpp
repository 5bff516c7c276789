#include "trash/trash.hpp"

#include "core/encoding.hpp"

#include <algorithm>

#include "core/clock.hpp"
#include "core/persist.hpp"
#include "core/state.hpp"
#include "library/import.hpp"
#include "shell/app.hpp"

namespace tumbleden {
using json::Json;

namespace {

std::uint64_t u64_or(const Json& obj, const char* key, std::uint64_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_unsigned()) return fallback;
  return it->get<std::uint64_t>();
}

std::string text_or_empty(const Json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

Result<TrashBook> parse_trash_book(std::string_view bytes) {
  Result<TrashBook> book = parse_kept_record<TrashBook>(bytes, "TrashBook");
  if (!book) return book;
  auto it = book->fields.find("entries");
  if (it == book->fields.end()) return make_error("missing field `entries`");
  if (!it->is_array()) return make_error("invalid type: " + json::describe(*it) + ", expected a sequence");
  return book;
}

void write_trash_file(const std::filesystem::path& path, const TrashBook& book) {
  persist::save_state_file(path, book.fields, persist::reads_back_with(parse_trash_book));
}

void trash_replaced_pet(shell::App& app, const library::ReplacedPet& pet) {
  auto state = app.try_state<AppState>();
  if (!state) return;
  Json entry = Json::object();
  entry["id"] = pet.trash_id;
  entry["key"] = "l_" + pet.folder;
  entry["name"] = pet.name;
  entry["source"] = "library";
  entry["deletedAt"] = now_unix_seconds();
  entry["folder"] = pet.folder;
  entry["collection"] = nullptr;
  entry["scale"] = nullptr;
  entry["lane"] = nullptr;
  entry["hero"] = nullptr;
  entry["worn"] = Json::array();
  entry["rebirths"] = nullptr;
  auto trash = state->trash.lock();
  Json& entries = trash->fields["entries"];
  if (!entries.is_array()) entries = Json::array();
  entries.push_back(std::move(entry));
  write_trash_file(state->paths.trash, *trash);
}

std::vector<Json> list_trash(shell::App& app) {
  std::vector<Json> items;
  auto state = app.try_state<AppState>();
  if (!state) return items;
  TrashBook book = state->trash.copy();
  std::vector<std::pair<std::uint64_t, Json>> rows;
  for (const Json& e : book.fields["entries"]) {
    if (!e.is_object()) continue;
    std::uint64_t deleted = u64_or(e, "deletedAt", 0);
    std::string id = text_or_empty(e, "id");
    Json hero = e.contains("hero") && e["hero"].is_object() ? e["hero"] : Json::object();
    Json item = Json::object();
    item["id"] = id;
    item["key"] = text_or_empty(e, "key");
    item["name"] = text_or_empty(e, "name");
    item["source"] = text_or_empty(e, "source");
    item["expiresAt"] = deleted > UINT64_MAX - kTrashKeepSeconds ? UINT64_MAX : deleted + kTrashKeepSeconds;
    item["thumbUrl"] = "tumbleden://localhost/thumb/t_" + percent_encode_segment(id);
    item["level"] = u64_or(hero, "level", 1);
    item["tier"] = u64_or(hero, "tier", 0);
    rows.emplace_back(deleted, std::move(item));
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [when, item] : rows) items.push_back(std::move(item));
  return items;
}

Json encode_trash_list(const std::vector<Json>& items) { return Json(items); }

std::optional<std::filesystem::path> trash_thumbnail_path(shell::App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state) return std::nullopt;
  std::optional<Json> entry;
  {
    auto trash = state->trash.lock();
    auto entries = trash->fields.find("entries");
    if (entries != trash->fields.end() && entries->is_array())
      for (const Json& e : *entries)
        if (e.is_object() && e.contains("id") && e["id"].is_string() && e["id"].get_ref<const std::string&>() == id) {
          entry = e;
          break;
        }
  }
  if (!entry) return std::nullopt;
  if (text_or_empty(*entry, "source") == "zarvo") {
    std::filesystem::path cache = state->library.lock()->zarvo_cache_dir;
    // Without the library's cache folder the path would be relative to wherever the program runs.
    if (cache.empty()) return std::nullopt;
    return cache / text_or_empty(*entry, "key") / "thumb.png";
  }
  return state->paths.trash_dir / std::string(id) / ".tumbleden" / "thumb.png";
}

}  // namespace tumbleden
