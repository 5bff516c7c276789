// The settings record: its defaults, settings.json's exact bytes, every refusal of the strict
// reader, and what update_settings brings into range.
#include "settings/settings.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "support/fake_clock.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

using json::Json;

// The raw string starts with the brace right after its opening parenthesis and ends with the
// closing brace, so the expected text has no leading or trailing newline. It is compared byte for
// byte, which makes member order, two-space indentation and the one-line form of empty lists and
// maps part of the format. Other tests also use it as a readable file.
constexpr std::string_view kDefaultFile = R"({
  "theme": "system",
  "motion": "system",
  "launchAtLogin": false,
  "wander": true,
  "activity": "normal",
  "walkSpeed": "normal",
  "gravity": true,
  "dockEdges": true,
  "lookAtCursor": true,
  "lookRange": "normal",
  "showDockIcon": true,
  "hiddenZarvo": [],
  "petScales": {},
  "runFlipped": [],
  "petLanes": {},
  "collections": [],
  "unsortedCollapsed": false,
  "care": true,
  "carePace": "normal",
  "hoverCard": true,
  "quest": true,
  "questSound": true,
  "questVolume": 70,
  "questCoins": true,
  "water": {
    "enabled": false,
    "everyMin": 0,
    "goalMl": 2000,
    "glassMl": 250,
    "bottleMl": 500,
    "unit": "system",
    "from": 540,
    "to": 1260
  },
  "morning": {
    "enabled": false,
    "time": 480,
    "steps": [
      "Drink a glass of water",
      "Stretch for two minutes",
      "Pick today's top three"
    ]
  },
  "evening": {
    "enabled": false,
    "time": 1320,
    "steps": [
      "Tidy your desk",
      "Write down tomorrow's first task",
      "Screens off soon"
    ]
  },
  "focus": {
    "workMin": 25,
    "breakMin": 5,
    "longBreakMin": 15,
    "longEvery": 4
  },
  "timers": {
    "sound": true
  },
  "sysmon": {
    "enabled": false,
    "trayLine": false,
    "refreshSecs": 2,
    "temperature": "system"
  },
  "notch": {
    "enabled": true,
    "status": true,
    "nudges": true,
    "hover": true,
    "reactions": true
  },
  "tray": {
    "panel": true,
    "live": true
  },
  "time": {
    "weekStart": "system",
    "trayRows": true,
    "glance": true,
    "title": null,
    "pet": {
      "kind": "auto"
    }
  },
  "habits": {
    "sound": true,
    "cheer": true,
    "glance": true,
    "tray": true
  },
  "hideFromCapture": false,
  "hideInFullScreen": true,
  "hideHotkey": true,
  "captureHotkey": true,
  "quietCalls": true,
  "hideInCalls": false,
  "breaks": {
    "enabled": true,
    "afterMin": 60
  },
  "rosterSort": "name",
  "rosterFilter": "all",
  "energySaver": true,
  "tabOrder": [],
  "hiddenTabs": [],
  "autoUpdate": true,
  "crashReports": true,
  "usageStats": true
})";

// value() relies on the writing to succeed, which it does even for an infinite scale, because that
// is written as null.
std::string pretty(const Settings& s) { return json::to_pretty(settings_to_json(s)).value(); }

// Pins the format in both directions: the default record must produce this text, and this text
// must produce the default record. A new field therefore needs its line in kDefaultFile and a new
// count below.
TEST(SettingsRecord, DefaultRecordIsWrittenExactly) {
  const Settings d = default_settings();
  EXPECT_EQ(pretty(d), kDefaultFile);
  // Only top-level members count here, so a group such as water adds one, whatever it holds.
  EXPECT_EQ(settings_to_json(d).size(), 49u);
  // The compact form is the same object without any whitespace.
  EXPECT_EQ(serialize_settings(d), json::parse_strict(kDefaultFile).value().dump());
  EXPECT_EQ(deserialize_settings(kDefaultFile).value(), d);
}

// A field forgotten by the writer or the reader would come back as its default, so the values set
// here are meant to differ from the defaults. Several also lie outside what normalize_settings
// allows, which shows that going through the file doesn't normalize them.
TEST(SettingsRecord, EveryFieldSurvivesTheFile) {
  Settings s;
  s.theme = Theme::Dark;
  s.motion = Motion::Reduced;
  s.launch_at_login = true;
  s.activity = Activity::Lively;
  s.walk_speed = WalkSpeed::Slow;
  s.look_range = LookRange::Far;
  // The same key twice: the list is kept as a list, without removing duplicates.
  s.hidden_zarvo = {"z_0123456789ab", "z_0123456789ab"};
  // These scales stay within 0.25 to 1.5, because the reader clamps scales and anything outside
  // that range would not come back equal.
  s.pet_scales = {{"l_cat", 0.75}, {"l_dog", 1.0}, {"l_é", 1.5}};
  s.run_flipped = {"l_gone"};
  s.pet_lanes = {{"l_cat", Lane::Top}, {"l_dog", Lane::Notch}};
  // The names hold quotes, a backslash, a newline and characters outside ASCII, so both escaping
  // and UTF-8 have to survive.
  s.collections = {{"c1", "Cats \"and\" \\ dogs\n", true, {"l_cat"}}, {"c2", "Ünïcødé 🐈", false, {}}};
  s.care_pace = CarePace::Demanding;
  // The largest value of a u8. The reader keeps it; the cap of 100 belongs to normalize_settings.
  s.quest_volume = 255;
  // The goal of 70000 doesn't fit in 16 bits, so it would be lost if the field were read as a u16.
  // The last value, 1439, is the final minute of a day.
  s.water = {true, 5, 70000, 237, 500, WaterUnit::Ounces, 0, 1439};
  // The largest u16 as a time, and a step longer than normalize_settings would leave it.
  s.morning = {true, 65535, {std::string(100, 'x')}};
  s.evening = {};
  s.focus = {120, 0, 60, 255};
  s.sysmon = {true, true, 5, TemperatureUnit::Fahrenheit};
  s.notch.hover = false;
  s.tray.live = false;
  s.time = {WeekStart::Saturday, false, false, TitleSpan::Quarter, {ScenePet::Kind::Pet, "l_cat"}};
  s.habits.cheer = false;
  s.breaks = {false, 90};
  s.roster_sort = RosterSort::Out;
  s.roster_filter = RosterFilter::Home;
  // A tab name nobody knows is kept as well, since the order is stored as plain texts.
  s.tab_order = {"quest", "pets", "nonsense"};
  s.hidden_tabs = {"system"};
  s.usage_stats = false;
  const std::string file = pretty(s);
  EXPECT_EQ(deserialize_settings(file).value(), s);
  EXPECT_EQ(deserialize_settings(serialize_settings(s)).value(), s);
  // A whole-number scale keeps its fraction in the file, so 1.0 is not shortened to 1.
  EXPECT_THAT(file, ::testing::HasSubstr("\"l_dog\": 1.0"));
  EXPECT_THAT(file, ::testing::HasSubstr("\"name\": \"Ünïcødé 🐈\""));
  // Only the Pet kind needs a key. The other two are tried with an empty one and must come back
  // that way.
  for (auto kind : {ScenePet::Kind::Auto, ScenePet::Kind::Hidden}) {
    s.time.pet = {kind, ""};
    EXPECT_EQ(deserialize_settings(pretty(s)).value().time.pet, s.time.pet);
  }
}

// A member added to the default record's text, read back.
Result<Settings> read_with(std::string_view members) {
  // Adds just the outer braces, so the argument is a bare list of members separated by commas.
  // Keys that are not given take their defaults in the reader.
  return deserialize_settings(std::string("{") + std::string(members) + "}");
}

// A single bad value refuses the whole document; the reader never falls back to a default for just
// that field. Each text is paired with a label that is printed when it is wrongly accepted.
TEST(SettingsFile, Refusals) {
  // The brackets are balanced, so depth is the only thing wrong. An unknown key is normally
  // skipped with its value, yet the nesting limit still applies inside it.
  const std::string deep = "{\"x\": " + std::string(200, '[') + std::string(200, ']') + "}";
  // Integers are judged by how they are written as well as by value: 70.0 and 7e1 are refused
  // although both equal 70. Limits are tested one step past the type, such as 256 for a u8 and
  // 4294967296 for a u32. A repeated key is refused in the record and in its groups even when both
  // values agree, unlike in the petScales and petLanes maps, where the last one wins.
  const std::pair<std::string, std::string> cases[] = {
      {"", "empty file"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"{\"theme\": \"dark\",}", "trailing comma"},
      {"// settings\n{}", "comment"},
      {"{} {}", "second value"},
      {"[]", "array form"},
      {"null", "null document"},
      {"{\"theme\": \"Dark\"}", "enumeration word in another case"},
      {"{\"theme\": null}", "null field"},
      {"{\"theme\": 1}", "number for an enumeration"},
      {"{\"questVolume\": 70.0}", "fraction for an integer"},
      {"{\"questVolume\": 7e1}", "exponent for an integer"},
      {"{\"questVolume\": 256}", "256 for a u8"},
      {"{\"questVolume\": -1}", "negative integer"},
      {"{\"questVolume\": 18446744073709551616}", "integer beyond 64 bits"},
      {"{\"theme\": \"dark\", \"theme\": \"dark\"}", "repeated key, same value"},
      {"{\"water\": {\"enabled\": true, \"enabled\": true}}", "repeated key in a group"},
      {"{\"petScales\": {\"l_a\": 1e400}}", "huge number"},
      {"{\"petScales\": {\"l_a\": \"1\"}}", "scale that is no number"},
      {"{\"petScales\": []}", "scales that are no map"},
      {"{\"petLanes\": {\"l_a\": \"side\"}}", "unknown lane"},
      {deep, "deep nesting under an unknown key"},
      {"{\"water\": null}", "group written as null"},
      {"{\"water\": [true]}", "group written as a list"},
      {"{\"focus\": {\"longEvery\": 256}}", "u8 in a group"},
      {"{\"water\": {\"from\": 70000}}", "u16 in a group"},
      {"{\"water\": {\"goalMl\": 4294967296}}", "u32 in a group"},
      {"{\"time\": {\"title\": \"decade\"}}", "unknown title span"},
      {"{\"time\": {\"pet\": {\"key\": \"l_a\"}}}", "scene pet without kind"},
      {"{\"time\": {\"pet\": {\"kind\": \"pet\"}}}", "scene pet without key"},
      {"{\"time\": {\"pet\": {\"kind\": \"Pet\", \"key\": \"l_a\"}}}", "unknown scene pet kind"},
      {"{\"time\": {\"pet\": null}}", "scene pet written as null"},
      {"{\"collections\": [{\"name\": \"A\"}]}", "collection without id"},
      {"{\"collections\": [{\"id\": \"a\"}]}", "collection without name"},
      {"{\"collections\": [{\"id\": \"a\", \"name\": \"A\", \"pets\": [1]}]}", "pet key that is no text"},
      {"{\"hiddenZarvo\": \"z_1\"}", "list written as a text"},
      {"{\"tabOrder\": [null]}", "null in a list"},
      {"{\"morning\": {\"steps\": [\"a\", 2]}}", "routine step that is no text"},
      {"{\"launchAtLogin\": \"true\"}", "text for a boolean"},
      {"{\"launchAtLogin\": 1}", "number for a boolean"},
  };
  for (const auto& [text, what] : cases) {
    Result<Settings> r = deserialize_settings(text);
    EXPECT_FALSE(r.ok()) << what;
    // The validity check has to agree with the reader, or a text could pass the check and then
    // fail to load.
    EXPECT_FALSE(is_valid_settings_json(text)) << what;
  }
  // The reasons reach the log: they name the key and what was wrong.
  EXPECT_EQ(read_with("\"questVolume\": 256").error(), "questVolume: invalid value: integer `256`, expected u8");
  // Each level puts its own key in front of the reason, so a fault inside a group reads as a path,
  // here water and then from.
  EXPECT_EQ(read_with("\"water\": {\"from\": 1.5}").error(),
            "water: from: invalid type: floating point `1.5`, expected u16");
  EXPECT_EQ(read_with("\"theme\": \"Dark\"").error(),
            "theme: unknown variant `Dark`, expected one of `system`, `light`, `dark`");
  // Inside a list the position stands in for the key, counted from zero.
  EXPECT_EQ(read_with("\"collections\": [{\"id\": \"a\"}]").error(), "collections: [0]: missing field `name`");
}

// Each text is read and compared with the default record after the case's change, so the test also
// proves that every field the case doesn't mention kept its default.
TEST(SettingsFile, AcceptedAsWritten) {
  struct Case {
    std::string text;
    std::function<void(Settings&)> expect;  // applied to the default record
  };
  const Case cases[] = {
      {"{}", [](Settings&) {}},
      {" \n\t{\"theme\": \"dark\"}\r\n ", [](Settings& s) { s.theme = Theme::Dark; }},
      {"{\"fromANewerVersion\": {\"a\": [1, {\"b\": null}]}, \"quest\": false}", [](Settings& s) { s.quest = false; }},
      {"{\"questVolume\": 255}", [](Settings& s) { s.quest_volume = 255; }},
      {"{\"questVolume\": 200}", [](Settings& s) { s.quest_volume = 200; }},
      {"{\"questVolume\": -0}", [](Settings& s) { s.quest_volume = 0; }},  // a zero, as every reader takes it
      {"{\"water\": {\"enabled\": true}}",
       [](Settings& s) {
         // A group that is present is built from its own type's defaults and then filled from its
         // members.
         s.water = WaterConfig{};
         s.water.enabled = true;
       }},
      {"{\"water\": {\"goalMl\": 70000, \"everyMin\": 5}}",
       [](Settings& s) {
         s.water.goal_ml = 70000;
         s.water.every_min = 5;
       }},
      {"{\"evening\": {\"enabled\": true}}",
       [](Settings& s) {
         // A group in the file replaces the default one as a whole. The default evening is at 1320
         // with three steps, but this text gives neither, so the result has the routine type's own
         // time of 480 and no steps.
         s.evening = {true, 480, {}};
       }},
      {"{\"morning\": {}}", [](Settings& s) { s.morning = {}; }},
      {"{\"time\": {\"title\": null}}", [](Settings&) {}},
      {"{\"time\": {\"title\": \"week\"}}", [](Settings& s) { s.time.title = TitleSpan::Week; }},
      {"{\"time\": {\"pet\": {\"key\": \"l_a\", \"kind\": \"pet\", \"x\": 1}}}",
       [](Settings& s) {
         // The key may come before the kind, and the unknown member x is skipped here just as it
         // is at the top level.
         s.time.pet = {ScenePet::Kind::Pet, "l_a"};
       }},
      {"{\"time\": {\"pet\": {\"kind\": \"hidden\", \"key\": 5}}}",
       [](Settings& s) { s.time.pet.kind = ScenePet::Kind::Hidden; }},
      {"{\"collections\": [{\"id\": \"a\", \"name\": \"A\"}]}",
       [](Settings& s) {
         // Only id and name are required. The flag becomes false and the list of pets empty.
         s.collections = {{"a", "A", false, {}}};
       }},
      {"{\"petScales\": {\"l_a\": 0.5, \"l_a\": 0.75}}",
       [](Settings& s) {
         // These keys are data, not field names, so a repeated one is accepted and the later 0.75
         // replaces 0.5.
         s.pet_scales = {{"l_a", 0.75}};
       }},
      {"{\"petLanes\": {\"l_a\": \"top\", \"l_a\": \"notch\"}}",
       [](Settings& s) {
         s.pet_lanes = {{"l_a", Lane::Notch}};
       }},
      // Sizes outside what the pet menu offers are brought into range as they are read.
      {"{\"petScales\": {\"a\": 1, \"b\": 1e300, \"c\": -3, \"d\": 0}}",
       [](Settings& s) {
         // Scales are clamped to 0.25 to 1.5 by the reader itself. 1e300 is still a finite double
         // and becomes 1.5, while 1e400 among the refusals is too large for a double and refuses
         // the file.
         s.pet_scales = {{"a", 1.0}, {"b", 1.5}, {"c", 0.25}, {"d", 0.25}};
       }},
      {"{\"hiddenZarvo\": [\"z_gone\", \"z_gone\"]}",
       [](Settings& s) {
         s.hidden_zarvo = {"z_gone", "z_gone"};
       }},
      {"{\"morning\": {\"steps\": [\"  padded  \", \"\"]}}",
       [](Settings& s) {
         // Padding and empty steps stay, because tidying them is the work of normalize_settings
         // and not of the reader.
         s.morning = {false, 480, {"  padded  ", ""}};
       }},
  };
  for (const Case& c : cases) {
    Settings want = default_settings();
    c.expect(want);
    Result<Settings> got = deserialize_settings(c.text);
    // This has to stop the test, because the next line takes the value out of the result.
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.error();
    EXPECT_EQ(*got, want) << c.text;
  }
}

// An infinite scale has no JSON form and is written as null, which the reader refuses. Saving such
// a record would leave a file that can't be loaded, so the save is dropped with a log line and the
// old file stays.
TEST(SettingsFile, AScaleThatIsNoNumberIsNeverSavedOverTheFile) {
  testing::TempHome home;
  const auto path = home.config_dir() / "settings.json";
  // A good file is put in place first, so that an overwrite would show.
  testing::write_file(path, kDefaultFile);
  Settings s;
  s.pet_scales["l_a"] = std::numeric_limits<double>::infinity();
  EXPECT_THAT(pretty(s), ::testing::HasSubstr("\"l_a\": null"));
  EXPECT_THAT(serialize_settings(s), ::testing::HasSubstr("\"l_a\":null"));
  // The capture has to exist before the save is requested, or the message could be missed.
  testing::LogCapture logs;
  write_settings_file(path, s);
  // The file is checked only after the saver has finished. Without the wait, unchanged contents
  // might just mean that the write hadn't happened yet.
  ASSERT_TRUE(persist::wait_for_saver());
  EXPECT_EQ(testing::read_file(path), kDefaultFile);
  EXPECT_THAT(logs.lines(), ::testing::Contains(::testing::HasSubstr("wouldn't read back")));
}

// The reader refuses the word Dark for its capital letter, so the launch goes on with the
// defaults. The bad file is kept under a new name and the user gets one notice.
TEST(SettingsFile, ADamagedFileIsSetAsideAtLaunch) {
  FakeClock fake;
  ScopedClock scoped{fake};
  // The time becomes part of the kept file's name, so it is fixed to make that name predictable.
  fake.set_unix(1800000000);
  testing::TempHome home;
  // Notices are shared between tests, and the check below demands exactly one, so earlier ones are
  // cleared.
  dismiss_notices();
  const auto path = home.config_dir() / "settings.json";
  testing::write_file(path, "{\"theme\": \"Dark\"}");
  Settings loaded = persist::load_state_file(path, deserialize_settings, default_settings());
  EXPECT_EQ(loaded, default_settings());
  EXPECT_EQ(testing::read_file(home.config_dir() / "settings.unreadable-1800000000.json"), "{\"theme\": \"Dark\"}");
  EXPECT_THAT(pending_notices(),
              ::testing::ElementsAre("Tumbleden couldn't read your settings, so it started fresh. The "
                                     "unreadable file was kept as settings.unreadable-1800000000.json."));
}

// Both functions of a case start from the default record. Only the sent one is normalized, so the
// comparison also catches a change to a field the case doesn't mention.
TEST(SettingsUpdate, OutOfRangeValuesAreBroughtIntoRange) {
  struct Case {
    std::function<void(Settings&)> sent;
    std::function<void(Settings&)> stored;
  };
  // Not every field is clamped. The refresh time and the break interval accept certain values and
  // otherwise go back to their defaults: 50 minutes becomes 60, although the accepted 45 is
  // nearer. In the last case, the step of 61 characters is cut to 60, which leaves a space at the
  // end, and that is trimmed too, so 59 remain.
  const Case cases[] = {
      {[](Settings& s) { s.quest_volume = 150; }, [](Settings& s) { s.quest_volume = 100; }},
      {[](Settings& s) { s.quest_volume = 100; }, [](Settings& s) { s.quest_volume = 100; }},
      {[](Settings& s) { s.sysmon.refresh_secs = 3; }, [](Settings& s) { s.sysmon.refresh_secs = 2; }},
      {[](Settings& s) { s.sysmon.refresh_secs = 5; }, [](Settings& s) { s.sysmon.refresh_secs = 5; }},
      {[](Settings& s) { s.breaks.after_min = 50; }, [](Settings& s) { s.breaks.after_min = 60; }},
      {[](Settings& s) { s.breaks.after_min = 45; }, [](Settings& s) { s.breaks.after_min = 45; }},
      {[](Settings& s) {
         // In the order work, break, long break and longEvery: the first two are raised to their
         // minimums of 5 and 1, the others lowered to their maximums of 60 and 12.
         s.focus = {1, 0, 100, 20};
       },
       [](Settings& s) {
         s.focus = {5, 1, 60, 12};
       }},
      {[](Settings& s) {
         s.focus = {500, 31, 1, 0};
       },
       [](Settings& s) {
         // Zero is allowed for longEvery and stays, while the long break of 1 is raised to 5. The
         // water interval below also keeps its zero, although 5 is raised to 15.
         s.focus = {120, 30, 5, 0};
       }},
      {[](Settings& s) { s.water.every_min = 5; }, [](Settings& s) { s.water.every_min = 15; }},
      {[](Settings& s) { s.water.every_min = 0; }, [](Settings& s) { s.water.every_min = 0; }},
      {[](Settings& s) { s.water.every_min = 500; }, [](Settings& s) { s.water.every_min = 240; }},
      {[](Settings& s) {
         s.water.goal_ml = 70000;
         s.water.glass_ml = 1;
         s.water.bottle_ml = 9000;
       },
       [](Settings& s) {
         s.water.goal_ml = 10000;
         s.water.glass_ml = 50;
         s.water.bottle_ml = 3000;
       }},
      {[](Settings& s) {
         s.water.goal_ml = 0;
         s.water.glass_ml = 3000;
         s.water.bottle_ml = 0;
       },
       [](Settings& s) {
         // Together with the case above, this gives the ranges: 250 to 10000 for the goal, 50 to
         // 2000 for a glass and 50 to 3000 for a bottle.
         s.water.goal_ml = 250;
         s.water.glass_ml = 2000;
         s.water.bottle_ml = 50;
       }},
      {[](Settings& s) {
         s.water.from = 1500;
         s.water.to = 65535;
       },
       [](Settings& s) {
         // Times of day wrap around instead of being clamped. 1500 minus the 1440 minutes of a day
         // is 60, and 65535 minus 45 days, or 64800 minutes, is 735.
         s.water.from = 60;
         s.water.to = 735;
       }},
      {[](Settings& s) {
         s.morning.time = 1440;
         s.evening.time = 2000;
       },
       [](Settings& s) {
         s.morning.time = 0;
         s.evening.time = 560;
       }},
      {[](Settings& s) { s.morning.steps = {"  Stretch ", "Stretch", "", " \t", "\u202eevil\u202c", "Water"}; },
       [](Settings& s) {
         // Steps are trimmed before they are compared, so the padded Stretch and the plain one
         // count as the same and the first is kept. Blank steps disappear, and the invisible
         // characters that change text direction are removed from within a step.
         s.morning.steps = {"Stretch", "evil", "Water"};
       }},
      {[](Settings& s) {
         s.evening.steps.clear();
         for (int i = 0; i < 12; ++i) s.evening.steps.push_back("step " + std::to_string(i));
       },
       [](Settings& s) {
         s.evening.steps.clear();
         // Only the first eight steps are kept, in their order.
         for (int i = 0; i < 8; ++i) s.evening.steps.push_back("step " + std::to_string(i));
       }},
      {[](Settings& s) { s.morning.steps = {std::string(59, 'a') + " b"}; },
       [](Settings& s) { s.morning.steps = {std::string(59, 'a')}; }},
  };
  // The cases hold functions, which can't be printed in a useful way, so a failure names the case
  // by its index.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Settings sent = default_settings(), want = default_settings();
    cases[i].sent(sent);
    cases[i].stored(want);
    normalize_settings(sent);
    EXPECT_EQ(sent, want) << "case " << i;
  }
  // Collection names, pet keys and the lists are stored as they came.
  Settings s;
  s.collections = {{"c", "  ", false, {"", ""}}};
  s.tab_order = {"x", "x"};
  // normalize_settings changes its argument in place, so a copy is needed for the comparison.
  Settings before = s;
  normalize_settings(s);
  EXPECT_EQ(s, before);
}

// An explicit unit always wins over the locale; only System looks at the locale's facts.
TEST(Settings, TemperaturesInFahrenheitWhenAskedOrWhereTheLocaleUsesThem) {
  LocaleFacts us;
  us.fahrenheit = true;
  const LocaleFacts elsewhere;
  EXPECT_TRUE(uses_fahrenheit(TemperatureUnit::Fahrenheit, elsewhere));
  EXPECT_TRUE(uses_fahrenheit(TemperatureUnit::System, us));
  EXPECT_FALSE(uses_fahrenheit(TemperatureUnit::System, elsewhere));
  EXPECT_FALSE(uses_fahrenheit(TemperatureUnit::Celsius, us));
}

}  // namespace
}  // namespace tumbleden
