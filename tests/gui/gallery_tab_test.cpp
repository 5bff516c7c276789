// The Gallery tab of the real manager page against a backend that answers each listing when the
// test says so: the queries the filters send, pages 2 and 3 loaded by scrolling, the error panel
// and "Try again", and "Get" turning a card into "Added" while the tab stays.
//
// No poster loads here (the site's addresses lead nowhere), so every card shows the placeholder.
// With TUMBLEDEN_SCREENSHOTS set to a folder it saves a full grid, the empty search and the error
// panel in both themes (run it with GDK_SCALE=2 for the 2x pictures).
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

Json settings(const char* theme = "light") {
  Json s = Json::parse(R"({"motion": "system", "tabOrder": [], "hiddenTabs": []})");
  s["theme"] = theme;
  return s;
}

Json snapshot(Json pets) {
  Json s = Json::parse(R"({"instances": [], "zarvoDir": null, "version": "0.7.1", "tab": "gallery",
    "care": {}, "locale": {"tag": "en-US"}, "notices": [], "run": {}, "update": {"state": "idle"},
    "news": null, "updatesFrom": null, "hasNotch": false})");
  s["pets"] = std::move(pets);
  s["settings"] = settings();
  return s;
}

Json library_pet(const std::string& id) {
  return {{"key", "l_" + id}, {"id", id}, {"displayName", id}};
}

Json gallery_pet(const std::string& id, const std::string& name = "") {
  return {{"id", id},
          {"displayName", name.empty() ? id : name},
          {"description", "A pet called " + id},
          {"creator", id == "p0" ? "" : "<i>maker</i>"},
          {"posterUrl", "https://pets.invalid/p/" + id + ".png"},
          {"previewUrl", "https://pets.invalid/v/" + id + ".png"}};
}

// A page of `n` pets numbered from `from`.
Json page(int from, int n, int number, int total_pages, int total) {
  Json pets = Json::array();
  for (int i = from; i < from + n; ++i) pets.push_back(gallery_pet(fmt::format("p{}", i)));
  return {{"pets", pets}, {"page", number}, {"totalPages", total_pages}, {"total", total}};
}

const std::string kText = R"(document.getElementById("tab-body")?.innerText ?? "")";
const std::string kCards = R"(document.querySelectorAll(".gallery-card").length)";

// The query of the listing call the page made last, once it has made `calls` of them.
Json query_after(Backend& b, std::size_t calls) {
  if (!spin_until([&] { return b.count("gallery_browse") >= calls; }, testing::kPageWait)) return nullptr;
  return b.last("gallery_browse")->args["query"];
}

// Answers the oldest listing call still held.
void answer(Backend& b, const Json& reply) {
  auto& held = b.held["gallery_browse"];
  ASSERT_FALSE(held.empty());
  shell::Reply r = held.front();
  held.erase(held.begin());
  r.ok(reply);
}

void fail(Backend& b, const std::string& text) {
  auto& held = b.held["gallery_browse"];
  ASSERT_FALSE(held.empty());
  shell::Reply r = held.front();
  held.erase(held.begin());
  r.err(Json(text));
}

void shoot(shell::App& app, shell::Window& w, const std::string& what) {
  const char* folder = std::getenv("TUMBLEDEN_SCREENSHOTS");
  if (!folder) return;
  const char* scale = std::getenv("GDK_SCALE");
  for (const char* theme : {"light", "dark"}) {
    emit(app, "settings-changed", settings(theme));
    testing::shoot(&w, folder, fmt::format("gallery-{}-{}-{}x", what, theme, scale ? scale : "1"));
  }
  emit(app, "settings-changed", settings());
}

// Sets a control's value as typing or choosing would, so the page's handlers see it.
void set_value(shell::Window& w, const std::string& selector, const std::string& value, const char* event) {
  js(w, fmt::format(R"(const e = document.querySelector({});
      const proto = e instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, "value").set.call(e, {});
      e.dispatchEvent(new Event({}, {{bubbles: true}}));)",
                    Json(selector).dump(), Json(value).dump(), Json(event).dump()));
}

TEST(GalleryTab, FiltersPagesAndErrors) {
  Backend backend;
  backend.snapshot = snapshot(Json::array());
  backend.hold.insert("gallery_browse");
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    w.set_size(940, 620);
    EXPECT_EQ(query_after(backend, 1), Json::parse(R"({"search": "", "sort": "new", "kind": "all", "page": 1})"));
    EXPECT_TRUE(page_until(w, kText + R"(.includes("Looking on "))"));

    // A first page with markup in a name: text, never elements.
    Json first = page(0, 36, 1, 3, 100);
    first["pets"][1]["displayName"] = "<b>Bold</b> \u202eevil";
    answer(backend, first);
    ASSERT_TRUE(page_until(w, kCards + " === 36")) << js(w, "return " + kText);
    EXPECT_EQ(js(w, R"(return document.querySelector(".gallery-grid b");)"), nullptr);
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".gallery-name")[1].textContent;)"), "<b>Bold</b> \u202eevil");
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".gallery-card .btn")[1].getAttribute("aria-label");)"),
              "Get <b>Bold</b> \u202eevil");
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".gallery-by")[0].textContent;)"), " ");
    EXPECT_EQ(js(w, R"(return document.querySelectorAll(".gallery-by")[2].textContent;)"), "by <i>maker</i>");
    EXPECT_EQ(js(w, R"(return document.querySelector(".gallery-count").textContent;)"), "36 of 100 pets");
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".gallery-placeholder").length === 36)"))
        << "posters that fail show our own placeholder";
    shoot(app, w, "grid");

    // Scrolling to the end loads page 2, then page 3, which is the last.
    for (int n : {2, 3}) {
      js(w, R"(const b = document.getElementById("tab-body"); b.scrollTop = b.scrollHeight;)");
      Json q = query_after(backend, static_cast<std::size_t>(n));
      EXPECT_EQ(q["page"], n);
      EXPECT_TRUE(page_until(w, kText + R"(.includes("Loading more…"))"));
      answer(backend, page(36 * (n - 1), n == 3 ? 28 : 36, n, 3, 100));
      ASSERT_TRUE(page_until(w, kCards + " === " + std::to_string(n == 3 ? 100 : 72)));
    }
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".gallery-closing") === null)"));
    EXPECT_EQ(js(w, R"(return document.querySelector(".gallery-count").textContent;)"), "100 pets");

    // A search applies after the typing stops; nothing found says so.
    set_value(w, ".gallery-search", "ow", "input");
    set_value(w, ".gallery-search", " owl ", "input");
    EXPECT_EQ(query_after(backend, 4), Json::parse(R"({"search": "owl", "sort": "new", "kind": "all", "page": 1})"));
    answer(backend, page(0, 0, 1, 0, 0));
    ASSERT_TRUE(page_until(w, kText + R"(.includes("No pets found"))")) << js(w, "return " + kText);
    EXPECT_TRUE(page_until(w, kText + ".includes(\"matches \u201cowl\u201d.\")"));
    shoot(app, w, "empty-search");

    // The selects apply at once, with the search that stands.
    set_value(w, ".gallery-choose select", "views", "change");
    EXPECT_EQ(query_after(backend, 5), Json::parse(R"({"search": "owl", "sort": "views", "kind": "all", "page": 1})"));
    fail(backend, "Couldn't reach pets.invalid. Check your internet connection.");
    ASSERT_TRUE(page_until(w, kText + R"(.includes("Can't reach the gallery"))"));
    EXPECT_TRUE(page_until(w, kText + R"(.includes("Check your internet connection."))"));
    shoot(app, w, "error");
    js(w, R"([...document.querySelectorAll(".gallery-panel .btn")].find((b) => b.textContent === "Try again").click();)");
    EXPECT_EQ(query_after(backend, 6), Json::parse(R"({"search": "owl", "sort": "views", "kind": "all", "page": 1})"));
    answer(backend, page(0, 0, 1, 0, 0));
    ASSERT_TRUE(page_until(w, kText + R"(.includes("No pets found"))"));

    // "Clear search" empties the box and asks again.
    js(w, R"([...document.querySelectorAll(".gallery-panel .btn")].find((b) => b.textContent === "Clear search").click();)");
    EXPECT_EQ(query_after(backend, 7), Json::parse(R"({"search": "", "sort": "views", "kind": "all", "page": 1})"));
    EXPECT_TRUE(page_until(w, R"(document.querySelector(".gallery-search").value === "")"));
  });
}

TEST(GalleryTab, GetBringsThePetInWhileTheTabStays) {
  Backend backend;
  backend.snapshot = snapshot(Json::array({library_pet("p1")}));
  backend.answers["gallery_browse"] = page(0, 3, 1, 1, 3);
  backend.hold.insert("gallery_install");
  backend.answers["summon"] = nullptr;
  run_page(backend, [&](shell::App& app, shell::Window& w) {
    ASSERT_TRUE(page_until(w, kCards + " === 3"));
    const std::string actions = R"(return [...document.querySelectorAll(".gallery-actions")].map((a) => a.innerText.trim());)";
    EXPECT_EQ(js(w, actions), Json::parse(R"(["Get", "Added\nSummon", "Get"])"));

    js(w, R"(document.querySelectorAll(".gallery-card .btn")[1].click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("summon") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("summon")->args["key"], "l_p1");

    js(w, R"(document.querySelectorAll(".gallery-card .btn")[0].click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("gallery_install") == 1; }, testing::kPageWait));
    EXPECT_EQ(backend.last("gallery_install")->args["id"], "p0");
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".gallery-card .btn")[0].disabled &&
        document.querySelectorAll(".gallery-card .btn")[0].textContent === "Getting…")"));

    // The library gains the pet, the report comes back: the card turns to "Added", the tab stays.
    emit(app, "library-changed", Json::array({library_pet("p1"), library_pet("p0")}));
    backend.held["gallery_install"].front().ok(Json::parse(R"({"imported": ["l_p0"], "errors": [], "conflicts": []})"));
    backend.held["gallery_install"].clear();
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast")].some((t) => t.textContent.includes("Imported p0")))"));
    EXPECT_EQ(js(w, actions), Json::parse(R"(["Added\nSummon", "Added\nSummon", "Get"])"));
    EXPECT_EQ(js(w, R"(return document.getElementById("tab-gallery").getAttribute("aria-selected");)"), "true");

    // A failure is an error toast, and the card can be got again.
    js(w, R"(document.querySelectorAll(".gallery-card .btn")[2].click();)");
    ASSERT_TRUE(spin_until([&] { return backend.count("gallery_install") == 2; }, testing::kPageWait));
    backend.held["gallery_install"].front().err(Json("This pet is no longer on pets.invalid."));
    backend.held["gallery_install"].clear();
    EXPECT_TRUE(page_until(w, R"([...document.querySelectorAll(".toast.error")].some((t) =>
        t.textContent.includes("This pet is no longer on pets.invalid.")))"));
    EXPECT_TRUE(page_until(w, R"(document.querySelectorAll(".gallery-card .btn")[2].textContent === "Get" &&
        !document.querySelectorAll(".gallery-card .btn")[2].disabled)"));
  });
}

}  // namespace
}  // namespace tumbleden
