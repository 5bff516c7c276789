/*
 * Gathers what the tray menu shows into a TrayModel, builds a menu from it and swaps it in on the
 * main thread. A rebuild gathers with the last stored model at hand, stops if nothing changed, and
 * otherwise takes a generation number before handing its menu over. Once a menu is up, the slots
 * in Tray record which entries it has, and the text setters read them to change a line in place
 * without a rebuild. create_tray_icon must have stored an icon first; until then the other calls
 * find none and do little or nothing.
 */
#include "desktop/tray.hpp"

#include <chrono>
#include <exception>
#include <iterator>
#include <string_view>

#include "buddy/clock.hpp"
#include "buddy/today.hpp"
#include "base/encoding.hpp"
#include "app/setup.hpp"
#include "app/state.hpp"
#include "base/version.hpp"
#include "desktop/menu_action.hpp"
#include "shell/app.hpp"
#include "base/log.hpp"
#include "shell/paths.hpp"
#include "shell/tray.hpp"
#include "updates/crash_client.hpp"

namespace tumbleden {
namespace {

#include "desktop/tray_images.inc"

constexpr std::string_view kTarget = "tumbleden_lib::tray";
// Hosts answer within a few hundred milliseconds of the icon's registration.
constexpr std::chrono::milliseconds kSettleLimit{2000};

// Copies the pointer under the lock, so the icon stays alive for the caller after the lock is
// gone. Null until create_tray_icon has stored one.
std::shared_ptr<shell::TrayIcon> icon_of(Tray& tray) {
  std::lock_guard lock(tray.icon_mu);
  return tray.icon;
}

const shell::MenuIcon& open_icon() {
  static const shell::MenuIcon icon{32, 32,
                                    std::vector<std::uint8_t>(std::begin(kOpenIconRgba), std::end(kOpenIconRgba))};
  return icon;
}

// Gives empty text when the conversion changed any byte, since the path then is not valid UTF-8.
std::string path_text(const std::filesystem::path& path) {
  const std::string& text = path.native();
  return lossy_utf8(text) == text ? text : std::string();
}

// The second test matches a path that was stored as empty text because it is not UTF-8. Without it
// such a pet would differ from its own entry on every comparison and force a new list each time.
bool same_thumb(const std::filesystem::path& path, const std::string& text) {
  return path.native() == text || (text.empty() && path_text(path).empty());
}

// Returning the previous pointer for equal settings lets the model comparison stop at the pointers
// instead of comparing the contents again.
std::shared_ptr<const Settings> settings_of(AppState& state, const TrayModel* previous) {
  auto settings = state.settings.lock();
  if (previous && *previous->settings == *settings) return previous->settings;
  return std::make_shared<const Settings>(*settings);
}

// Under the library lock. The list keeps the library's order, which follows from each pet's key and
// name, so a library whose keys, names and thumbnails are those of the previous list gives that list.
std::shared_ptr<const std::vector<SummonEntry>> summon_entries(const library::PetLibrary& library,
                                                               const TrayModel* previous) {
  // With equal sizes, finding each listed key in the library also rules out an added pet, so one
  // pass over the old list is enough.
  if (previous && previous->pets->size() == library.pets.size()) {
    bool same = true;
    for (const SummonEntry& e : *previous->pets) {
      auto it = library.pets.find(e.key);
      if (it == library.pets.end() || it->second.display_name != e.name ||
          !same_thumb(it->second.thumb_path, e.thumb)) {
        same = false;
        break;
      }
    }
    if (same) return previous->pets;
  }
  auto list = std::make_shared<std::vector<SummonEntry>>();
  for (const library::LibraryEntry& e : library::list_library_sorted(library))
    list->push_back({e.key, e.display_name, path_text(e.thumb_path)});
  return list;
}

// Reads the texts that are left out of the model, fresh for each build. A change in them alone
// does not cause a rebuild.
TrayMenuInputs menu_inputs(Tray& tray, const Settings& settings) {
  TrayMenuInputs in;
  {
    std::lock_guard lock(tray.line.text_mu);
    in.system_line = tray.line.text;
  }
  in.time_lines = format_time_progress(settings.time.week_start);
  in.locale = locale_facts();
  in.open_icon = open_icon();
  return in;
}

// On the main thread, with the menu just handed over: the slots now name its entries.
void record_slots(Tray& tray, const TrayMenu& built) {
  {
    std::lock_guard lock(tray.line.text_mu);
    // A menu without the line drops the old reading, so a later menu with the line does not open
    // on a stale value.
    if (!built.system_line) tray.line.text.clear();
  }
  {
    std::lock_guard lock(tray.line.entry_mu);
    tray.line.has_entry = built.system_line;
  }
  {
    std::lock_guard lock(tray.time.texts_mu);
    tray.time.texts.clear();
    // Texts and rows are filled in step, both with one element or none, because
    // refresh_tray_time_rows pairs them by index.
    if (built.time_row) tray.time.texts.push_back(built.time_text);
    tray.time.on = built.time_row.has_value();
  }
  std::lock_guard lock(tray.time.rows_mu);
  tray.time.rows.clear();
  if (built.time_row) tray.time.rows.push_back({*built.time_row, kTimeRowId});
}

// Builds on the calling thread and leaves only the swap and the slot records to the main thread.
void hand_over(shell::App& app, Tray& tray, shell::TrayIcon& icon, TrayModel model, std::uint64_t generation,
               std::uint64_t epoch) {
  const TrayMenu built = build_tray_menu(model, menu_inputs(tray, *model.settings));
  Result<void> result;
  bool taken = false;
  // The task writes to locals by reference, which relies on this call returning only after the
  // task has run.
  app.run_on_main_sync([&] {
    if (generation < tray.applied) return;  // a later rebuild's menu is up already
    result = icon.set_menu(built.menu);
    if (!result) return;
    // Moved on only after set_menu succeeded, so the number and the slots keep describing the menu
    // that is really up.
    tray.applied = generation;
    taken = true;
    record_slots(tray, built);
  });
  // On failure the stored model stays as it was, so the next rebuild still sees a difference and
  // tries again.
  if (!result) {
    log::error(kTarget, "could not rebuild the tray menu: {}", result.error());
    return;
  }
  if (!taken) return;
  std::lock_guard lock(tray.model_mu);
  // If the epoch was 3 when the rebuild began and forget_tray_model made it 4, the model is
  // dropped and the slot stays empty. The generation test keeps a slower, older rebuild from
  // overwriting a newer model.
  if (tray.epoch == epoch && generation > tray.stored) {
    tray.last = std::move(model);
    tray.stored = generation;
  }
}

}  // namespace

TrayModel gather_tray_model(shell::App& app, const TrayModel* previous) {
  TrayModel m;
  auto state = app.try_state<AppState>();
  // The default model has non-null settings and pets, so callers can dereference both even without
  // the app state.
  if (!state) return m;
  m.settings = settings_of(*state, previous);
  // One clock reading serves both the habits and the summary, so the two cannot fall on different
  // days around midnight.
  const buddy::ClockSnapshot clock = buddy::read_buddy_clock();
  const LocaleFacts& locale = locale_facts();
  std::vector<habits::HabitDue> habits = habits::list_habits_due_today(
      *state->habits.lock(), first_weekday_of(m.settings->time.week_start, locale), clock.day);
  {
    auto book = state->buddy.lock();
    std::optional<buddy::BuddyBook> moved;
    m.today = buddy::summarize_buddy_for_tray(buddy::book_on_day(*book, *m.settings, clock, moved), *m.settings, clock,
                                              locale, state->away.load(), state->dnd_until.load(), std::move(habits));
  }
  {
    auto library = state->library.lock();
    m.pets = summon_entries(*library, previous);
  }
  m.pets_out = !state->pet_windows.lock()->empty();
  // False when the setting is on but an error is recorded; the menu then leaves the shortcut off
  // the entry.
  if (m.settings->capture_hotkey) m.capture_hotkey_on = !state->capture_hotkey_error.lock()->has_value();
  if (m.settings->hide_hotkey) m.hide_hotkey_on = !state->hotkey_error.lock()->has_value();
  m.paused = state->paused.load();
  m.hidden = state->hidden.load();
  if (auto updates = app.try_state<Updates>()) {
    auto staged = updates->staged.lock();
    if (*staged) m.update_version = (*staged)->version;
  }
  return m;
}

void rebuild_tray_menu(shell::App& app) {
  auto tray = app.try_state<Tray>();
  if (!tray) return;
  auto icon = icon_of(*tray);
  if (!icon) return;
  std::optional<TrayModel> previous;
  std::uint64_t epoch;
  {
    std::lock_guard lock(tray->model_mu);
    // A copy, so gathering can share its parts without holding the lock. The epoch is read in the
    // same step, to notice a later forget_tray_model.
    previous = tray->last;
    epoch = tray->epoch;
  }
  TrayModel model = gather_tray_model(app, previous ? &*previous : nullptr);
  std::uint64_t generation;
  {
    std::lock_guard lock(tray->model_mu);
    // Compares with the model stored now, not the copy taken above, as another rebuild may have
    // finished during gathering.
    if (tray->last && *tray->last == model) return;
    generation = ++tray->generation;
  }
  hand_over(app, *tray, *icon, std::move(model), generation, epoch);
}

bool create_tray_icon(shell::App& app) {
  app.manage(std::make_shared<Tray>());
  auto tray = app.try_state<Tray>();
  auto maker = app.try_state<shell::TrayMaker>();
  crash::ExpectingPanic expected;  // a failing tray component is ours to survive, not to report
  try {
    if (!maker || !maker->make) {
      log::error(kTarget, "could not add the tray icon: {}", "there is no tray component");
      return false;
    }
    TrayModel model = gather_tray_model(app);
    TrayMenu built = build_tray_menu(model, menu_inputs(*tray, *model.settings));
    shell::TrayOptions o;
    o.id = "main";
    o.image = shell::TrayImage::from_png(std::vector<std::uint8_t>(std::begin(kTrayIconPng), std::end(kTrayIconPng)));
    o.title = "Tumbleden";
    if (auto cache = shell::cache_base_dir()) o.image_folder = *cache / kIdentifier / "tray";
    o.menu = built.menu;
    // Holds the app by reference, so the app must outlive the icon's callback.
    o.on_menu = [&app](const std::string& id) { desktop::on_menu_event(app, id); };
    auto made = maker->make(std::move(o));
    if (!made) {
      if (made.error() == shell::kTrayLibraryMissing)
        log::error(kTarget, "could not add the tray icon (is libayatana-appindicator3 installed?)");
      else
        log::error(kTarget, "could not add the tray icon: {}", made.error());
      return false;
    }
    std::uint64_t generation;
    {
      std::lock_guard lock(tray->model_mu);
      // The first menu goes in with the icon's options and not through hand_over, so its
      // generation and model are recorded here.
      generation = ++tray->generation;
      tray->last = std::move(model);
      tray->stored = generation;
    }
    app.run_on_main_sync([&] {
      tray->applied = generation;
      record_slots(*tray, built);
    });
    std::lock_guard lock(tray->icon_mu);
    // Stored last: until this point rebuild_tray_menu finds no icon and returns, so no rebuild
    // overlaps the first records.
    tray->icon = std::shared_ptr<shell::TrayIcon>(std::move(made).value());
    return true;
  } catch (const std::exception&) {
    log::error(kTarget, "could not add the tray icon (is libayatana-appindicator3 installed?)");
    return false;
  }
}

bool tray_is_shown(shell::App& app) {
  auto tray = app.try_state<Tray>();
  auto icon = tray ? icon_of(*tray) : nullptr;
  return icon && icon->is_shown();
}

void when_tray_settled(shell::App& app, std::function<void(bool)> done) {
  auto tray = app.try_state<Tray>();
  auto icon = tray ? icon_of(*tray) : nullptr;
  if (!icon) {
    // Posted instead of called directly, so the callback runs on the main thread in this case too.
    app.run_on_main([done = std::move(done)] { done(false); });
    return;
  }
  icon->when_settled(kSettleLimit, std::move(done));
}

void forget_tray_model(shell::App& app) {
  auto tray = app.try_state<Tray>();
  if (!tray) return;
  std::lock_guard lock(tray->model_mu);
  tray->last.reset();
  // Emptying the slot is not enough: a rebuild already under way would fill it again. The new
  // epoch makes hand_over discard that model.
  ++tray->epoch;
}

void set_tray_line(shell::App& app, std::string text) {
  auto tray = app.try_state<Tray>();
  if (!tray) return;
  {
    std::lock_guard lock(tray->line.text_mu);
    // Kept even when the menu has no entry for it, since the next build reads it through
    // menu_inputs.
    tray->line.text = text;
  }
  {
    std::lock_guard lock(tray->line.entry_mu);
    if (!tray->line.has_entry) return;
  }
  // The entry is found by its id in the menu shown when the task runs; a menu without the line has
  // none, so a line produced for an older menu goes nowhere.
  if (auto icon = icon_of(*tray))
    app.run_on_main([icon, text = std::move(text)] { icon->set_item_text(kSystemLineId, text); });
}

void set_tray_label(shell::App& app, const std::optional<std::string>& label) {
  auto tray = app.try_state<Tray>();
  if (!tray) return;
  auto icon = icon_of(*tray);
  if (!icon) return;
  app.run_on_main([icon, text = label.value_or(std::string())] { icon->set_label(text, text); });
}

void refresh_tray_time_rows(shell::App& app) {
  auto tray = app.try_state<Tray>();
  auto state = app.try_state<AppState>();
  if (!tray || !state) return;
  std::vector<TimeRowSlot::Row> rows;
  {
    std::lock_guard lock(tray->time.rows_mu);
    rows = tray->time.rows;
  }
  if (rows.empty()) return;
  const WeekStart week_start = state->settings.lock()->time.week_start;
  const std::array<TimeProgressLine, 5> lines = format_time_progress(week_start);
  std::vector<std::string> old;
  {
    std::lock_guard lock(tray->time.texts_mu);
    old = tray->time.texts;
  }
  std::vector<std::string> texts;
  auto icon = icon_of(*tray);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // An index past the last line gives empty text instead of reading out of bounds.
    texts.push_back(rows[i].index < lines.size() ? lines[rows[i].index].text : std::string());
    // Skips a row whose text is unchanged, so the main thread gets a task only for a real change.
    if (i < old.size() && old[i] == texts[i]) continue;
    if (icon) app.run_on_main([icon, id = rows[i].id, text = texts[i]] { icon->set_item_text(id, text); });
  }
  std::lock_guard lock(tray->time.texts_mu);
  tray->time.texts = std::move(texts);
}

}  // namespace tumbleden
