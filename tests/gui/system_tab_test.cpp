// The System tab of the real manager page against a backend that answers every reading from a
// fixture: its pages, the processes and settings dialogs, and the monitor turned off and on.
//
// With TUMBLEDEN_SCREENSHOTS set to a folder, it saves the CPU, memory, disk, temperatures and power
// pages in both themes (run it with GDK_SCALE=2 for the 2x pictures).
#include <gtk/gtk.h>

#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "gui/page_backend.hpp"

namespace tumbleden {
namespace {

using json::Json;
using testing::Backend;
using testing::emit;
using testing::js;
using testing::page_until;
using testing::run_page;
using testing::spin_until;

// The text is a fmt format string, so every brace of the JSON is doubled and the one single pair
// takes true or false, unquoted so that it parses as a boolean. The test that picks "5 s" starts
// from refreshSecs 1, and the refused change of unit must fall back to "system", so those two
// values are part of the checks.
Json settings_with(bool enabled) {
  return Json::parse(fmt::format(R"({{"theme": "light", "motion": "system", "tabOrder": [], "hiddenTabs": [],
    "sysmon": {{"enabled": {}, "trayLine": false, "refreshSecs": 1, "temperature": "system"}}}})",
                                 enabled ? "true" : "false"));
}

// The tests wait for parts of the System tab without clicking a tab first, so they count on "tab"
// being "system" here. The settings are added apart, so the start record and the one sent later by
// shoot_page come from the same function.
Json snapshot(bool enabled) {
  Json s = Json::parse(R"({"pets": [], "instances": [], "zarvoDir": null, "version": "0.7.1", "tab": "system",
    "care": {}, "locale": {"tag": "en-US", "metric": true, "fahrenheit": false, "firstWeekday": 1}, "notices": [],
    "run": {}, "update": {"state": "idle"}, "news": null, "updatesFrom": null, "hasNotch": false})");
  s["settings"] = settings_with(enabled);
  return s;
}

// A laptop with every page: a GPU, two disks, sensors and a battery; a process named in markup.
Json reading() {
  // The checks below derive their texts from these numbers, so a change here has to be followed
  // there. The eight entries under cores give "8 threads" beside the 4 physical cores, and the
  // fields left null are values that a machine may not report. Two names carry markup, to show
  // whether the page treats them as text.
  return Json::parse(R"({
    "overview": {"chip": "Fake Ryzen 7", "model": null, "osName": "Fake OS", "osVersion": "24.04",
                 "performanceCores": null, "efficiencyCores": null, "physicalCores": 4,
                 "memoryBytes": 17179869184, "uptimeSecs": 90061},
    "cpu": {"usage": 23.5, "cores": [{"usage": 10, "kind": "unknown"}, {"usage": 62, "kind": "unknown"},
            {"usage": 90, "kind": "unknown"}, {"usage": 5, "kind": "unknown"}, {"usage": 30, "kind": "unknown"},
            {"usage": 12, "kind": "unknown"}, {"usage": 44, "kind": "unknown"}, {"usage": 1, "kind": "unknown"}],
            "load": {"one": 1.25, "five": 0.8, "fifteen": 0.5}, "user": 15.2, "system": 8.3},
    "memory": {"total": 17179869184, "used": 8589934592, "swapTotal": 2147483648, "swapUsed": 104857600,
               "app": null, "wired": null, "compressed": null, "cached": 4294967296, "pressure": null},
    "temps": {"chip": null, "cpu": {"avg": 51.2, "max": 55, "count": 2}, "gpu": {"avg": 47, "max": 47, "count": 1},
              "board": null, "ssd": 38.5, "battery": null, "hottest": {"label": "k10temp Tctl", "celsius": 55},
              "sensors": [{"label": "k10temp Tctl", "celsius": 55}, {"label": "k10temp Tccd1", "celsius": 47.4},
                          {"label": "amdgpu edge", "celsius": 47}, {"label": "nvme Composite", "celsius": 38.5}],
              "thermal": null},
    "gpus": [{"model": "Fake Radeon", "cores": null, "usage": 12, "renderer": null, "tiler": null, "memoryInUse": 536870912}],
    "disks": {"volumes": [{"name": "System", "mount": "/", "total": 512000000000, "available": 200000000000, "startup": true},
                          {"name": "<i>Backup</i>", "mount": "/media/b", "total": 0, "available": 0, "startup": false}],
              "readRate": 1500000, "writeRate": 250000, "readsPerSec": 120, "writesPerSec": 30,
              "readTotal": 90000000000, "writeTotal": 45000000000},
    "network": {"rxRate": 125000, "txRate": 9960000, "rxTotal": 5000000000, "txTotal": 700000000,
                "packetsIn": 300, "packetsOut": 80, "interface": "wlp2s0", "ipv4": "192.168.1.5"},
    "power": {"source": "battery", "battery": {"percent": 57, "state": "discharging", "minutesLeft": 180,
              "cycles": 312, "health": 91.5, "condition": null, "celsius": 31, "watts": 10, "voltage": 11.4,
              "chargeMah": 2850, "fullMah": 5000, "designMah": 5460}, "lowPowerMode": false, "adapterWatts": null},
    "processes": {"list": [{"pid": 4242, "name": "<b>x</b>", "cpu": 12.5, "memory": 104857600, "diskRead": 1000,
                            "diskWrite": 0, "gpu": null, "netIn": 5000, "netOut": 100},
                           {"pid": 17, "name": "firefox", "cpu": 30, "memory": 900000000, "diskRead": null,
                            "diskWrite": 40000, "gpu": null, "netIn": 90000, "netOut": 3000}],
                  "total": 2, "gpu": false, "network": true}})");
}

const std::string kText = R"(document.getElementById("tab-body")?.innerText ?? "")";

// Without the environment variable this returns at once and the test runs on unchanged. Otherwise
// it sends a whole settings record for each theme and saves names such as "system-cpu-light-1x",
// where 1 stands in when GDK_SCALE is unset.
void shoot_page(shell::App& app, shell::Window& w, const std::string& page) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  const char* scale = std::getenv("GDK_SCALE");
  for (const char* theme : {"light", "dark"}) {
    Json s = settings_with(true);
    s["theme"] = theme;
    emit(app, "settings-changed", s);
    testing::shoot(&w, folder, fmt::format("system-{}-{}-{}x", page, theme, scale ? scale : "1"));
  }
  // The loop ends on dark, so the light record goes out again, and the wait keeps the caller's
  // next step from running on a page that is still changing theme.
  emit(app, "settings-changed", settings_with(true));
  EXPECT_TRUE(page_until(w, R"(document.documentElement.dataset.theme === "light")"));
}

// Looks at the latest reading alone and is false before the first one. A missing "processes" key
// becomes "none", so a null kind matches only a page that sent null outright. The page may need a
// moment to ask again after a click, which is why most callers poll this.
bool asked(const Backend& b, const Json& kind) {
  const testing::Call* c = b.last("sysmon_sample");
  return c && c->args.value("processes", Json("none")) == kind;
}

// One window carries its state from step to step: the pages, then the processes dialog, then the
// settings. Turning the monitor off comes last because it takes away the pages that the earlier
// steps need.
TEST(SystemTab, PagesProcessesAndSettings) {
  Backend backend;
  backend.snapshot = snapshot(true);
  backend.answers["sysmon_sample"] = reading();
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    // The seven entries are the pages clicked below, so the test stops here without them and
    // prints the tab's text.
    ASSERT_TRUE(page_until(w, R"(document.querySelectorAll(".sys-item").length === 7)")) << js(w, "return " + kText);
    // No page has been clicked yet, so this is the request of the page shown first.
    EXPECT_TRUE(asked(backend, "cpu"));
    // The memory is 17179869184 / 1024³ = 16 GB. The uptime of 90061 s is 86400 + 3600 + 61, so
    // one day and one hour, with the remaining minute left out. The null model adds nothing to the
    // line.
    EXPECT_EQ(js(w, R"(return document.querySelector(".sys-overview").textContent;)"),
              "Fake Ryzen 7 \u00b7 4 cores \u00b7 8 threads \u00b7 16 GB \u00b7 Fake OS 24.04 \u00b7 up 1 d 1 h");
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".sys-item-label")].map((e) => e.textContent);)"),
              Json::parse(R"(["CPU","Memory","GPU","Disk","Network","Temperature","Battery"])"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".sys-list").getAttribute("aria-orientation");)"), "vertical");

    // Each page, chosen with the arrow keys from the one before; the last wraps to the first.
    struct Page {
      const char* id;
      Json kind;
      const char* big;
      const char* shows;
    };
    // The kind is the process list that the page should ask for, null for temperatures and power.
    // The big values show the rounding and the units: 23.5 becomes 24%, 8589934592 bytes of memory
    // count in 1024s to 8 GB, while 200000000000 bytes of disk and 125000 bytes a second count in
    // 1000s. Temperature takes the CPU average, 51.2, not its maximum of 55.
    const Page pages[] = {
        {"cpu", "cpu", "24%", "Load average"},
        {"memory", "memory", "8 GB", "Swap used"},
        {"gpu", "gpu", "12%", "Memory in use"},
        {"disk", "disk", "200 GB", "Peak in the last"},
        {"network", "network", "\u2193 125 KB/s", "192.168.1.5"},
        {"temps", nullptr, "51 \u00b0C", "All sensors (4)"},
        {"power", nullptr, "57%", "On battery, 3 h left"},
    };
    for (const Page& p : pages) {
      js(w, fmt::format(R"(document.getElementById("sys-tab-{}").click();)", p.id));
      // The big value differs from page to page, so its arrival shows that the click has taken
      // effect. Dumping the expected text through Json turns it into a quoted JavaScript string.
      ASSERT_TRUE(page_until(w, fmt::format(R"(document.querySelector(".sys-big-value")?.textContent === {})",
                                            Json(p.big).dump())))
          << p.id << ": " << js(w, "return " + kText);
      EXPECT_TRUE(page_until(w, kText + ".includes(" + Json(p.shows).dump() + ")")) << p.id;
      EXPECT_TRUE(spin_until([&] { return asked(backend, p.kind); }, testing::kPageWait)) << p.id;
      if (std::string(p.id) != "gpu" && std::string(p.id) != "network") shoot_page(app, w, p.id);
    }
    // Battery is the last entry, so an arrow down from it has to wrap round to the CPU entry. The
    // event bubbles, so a listener on the list around the entries receives it too.
    js(w, R"(document.getElementById("sys-tab-power").dispatchEvent(
        new KeyboardEvent("keydown", {key: "ArrowDown", bubbles: true}));)");
    EXPECT_TRUE(page_until(w, R"(document.activeElement?.id === "sys-tab-cpu")"));

    // The busiest processes, markup shown as text; the dialog on network and back.
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".sys-procs")?.innerText.includes("<b>x</b>"))"));
    // The wait above found the tags in the visible text; this adds that no b element was built
    // from them. A null from the page arrives as a JSON null, which equals nullptr.
    EXPECT_EQ(js(w, R"(return document.querySelector(".sys-procs b");)"), nullptr);
    js(w, R"([...document.querySelectorAll(".sys-busiest .link")][0].click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "Processes")"));
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".dialog option")].map((o) => o.textContent);)"),
              Json::parse(R"(["CPU","Memory","Disk","GPU","Network"])"));
    // The value goes in through the prototype's own setter, which bypasses any value property that
    // a page library has put on the element itself. Setting a value from a script fires no event,
    // so the change event is sent by hand.
    js(w, R"(const s = document.querySelector(".dialog select");
        Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, "network");
        s.dispatchEvent(new Event("change", {bubbles: true}));)");
    EXPECT_TRUE(spin_until([&] { return asked(backend, "network"); }, testing::kPageWait));
    // These are the machine's totals and not a sum over the processes: 9960000 bytes a second is
    // 9.96 MB, shown as 10 MB/s.
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".sys-machine")?.textContent ===
        "This computer: \u2193 125 KB/s in, \u2191 10 MB/s out")"));
    EXPECT_EQ(js(w, R"(return [...document.querySelectorAll(".sys-table th")].map((e) => e.textContent);)"),
              Json::parse(R"(["Process","In","Out","PID"])"));
    shoot_page(app, w, "processes");
    // The page behind the dialog is CPU, so once the dialog closes the readings must go back to
    // asking for "cpu" instead of staying on "network".
    js(w, R"(document.querySelector(".dialog-head .icon-btn").click();)");
    EXPECT_TRUE(spin_until([&] { return asked(backend, "cpu"); }, testing::kPageWait));

    // Settings: each change goes out as the whole record.
    js(w, R"([...document.querySelectorAll(".sys-head .btn")].find((b) => b.textContent === "Monitor settings").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".dialog-title")?.textContent === "System monitor settings")"));
    shoot_page(app, w, "settings");
    const std::string pick = R"(const want = TEXT;
        [...document.querySelectorAll(".dialog label")].find((l) => l.textContent.trim() === want).querySelector("input").click();)";
    // Puts the label into the script as a quoted string in place of the word TEXT, then clicks the
    // input inside the label whose trimmed text is equal to it. With no such label, find gives
    // undefined and the script throws.
    auto choose = [&](const char* label) {
      std::string code = pick;
      code.replace(code.find("TEXT"), 4, Json(label).dump());
      js(w, code);
    };
    choose("5 s");
    // No settings have been sent before this, so the count must be exactly one. The wait also
    // comes before the next line because last gives a null pointer when there is no such call.
    ASSERT_TRUE(spin_until([&] { return backend.count("update_settings") == 1; }, testing::kPageWait));
    Json sent = backend.last("update_settings")->args["settings"];
    EXPECT_EQ(sent["sysmon"]["refreshSecs"], 5);
    EXPECT_EQ(sent["theme"], "light") << "the whole record";
    EXPECT_EQ(sent["sysmon"]["temperature"], "system");

    // The refusal applies to the next save. The page must show the sentence and put the choice
    // back on "Match system", the unit still stored.
    backend.refuse_settings = "Your settings could not be saved.";
    choose("\u00b0F");
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast.error")].some((t) =>
        t.textContent.includes("Your settings could not be saved.")))"));
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".dialog label")].find((l) =>
        l.textContent.trim() === "Match system").querySelector("input").checked)"))
        << "the stored unit stands";
    // Without this, turning the monitor off below would be refused as well.
    backend.refuse_settings.clear();

    js(w, R"([...document.querySelectorAll(".dialog .btn")].find((b) => b.textContent === "Turn off").click();)");
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".sys-off .btn")?.textContent === "Turn on")"));
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["sysmon"]["enabled"], false);
  });
}

// Starts with the monitor off and follows the change to on, the reverse of how the test above
// ends.
TEST(SystemTab, TurningOnAsksAtOnce) {
  Backend backend;
  backend.snapshot = snapshot(false);
  backend.answers["sysmon_sample"] = reading();
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(page_until(w, R"(document.querySelector(".sys-off .btn")?.textContent === "Turn on")"));
    EXPECT_TRUE(page_until(w, kText + R"(.includes("Everything stays on this computer. Nothing is sent anywhere."))"));
    // The wait for the "Turn on" button comes first, so the tab has been drawn by now and still
    // has not asked for a reading.
    EXPECT_EQ(backend.count("sysmon_sample"), 0u);
    shoot_page(app, w, "off");
    js(w, R"(document.querySelector(".sys-off .btn").click();)");
    // With refreshSecs at 1 a second reading may arrive before this looks, so it asks for at least
    // one and not for exactly one.
    ASSERT_TRUE(spin_until([&] { return backend.count("sysmon_sample") >= 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("update_settings")->args["settings"]["sysmon"]["enabled"], true);
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".sys-item").length === 7)"));
  });
}

}  // namespace
}  // namespace tumbleden
