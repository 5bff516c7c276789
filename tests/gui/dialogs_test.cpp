/*
 * Drives the native file and message dialogs on a live GTK display. A test opens one through
 * Dialogs, finds its widget among GTK's toplevels, answers it with a response or a button click,
 * and spins the main loop until the callback fills an optional. That optional keeps "not answered
 * yet" apart from "answered with nothing", which is how a cancelled open arrives: an empty list.
 * The search returns the first visible match, so a dialog must be gone or hidden before the next
 * one is looked for.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "gui/gui_support.hpp"
#include "shell/dialogs.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;
using testing::PlainWindow;
using testing::spin_until;

// The shown dialog of this GType, found the way a user would see it: as a visible toplevel.
GtkWidget* shown_dialog(GType type) {
  GtkWidget* found = nullptr;
  // The toplevels are listed afresh on each pass, because the dialog appears only while the loop
  // runs. The result of the wait is dropped: on a timeout the pointer stays null, and callers must
  // check it.
  spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
      if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_WIDGET(l->data);
    // Frees the list cells only; the windows still belong to GTK, so the returned pointer is
    // borrowed and dies with the dialog.
    g_list_free(all);
    return found != nullptr;
  });
  return found;
}

// The chooser's current selection as sorted paths, so a comparison doesn't depend on the order GTK
// lists them in. The sort is by byte: "E.png" comes before "d.zip".
std::vector<std::string> selected(GtkFileChooser* chooser) {
  std::vector<std::string> out;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* n = names; n; n = n->next) out.emplace_back(static_cast<char*>(n->data));
  g_slist_free_full(names, g_free);
  std::sort(out.begin(), out.end());
  return out;
}

class DialogsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The file chooser saves its own settings; keep them out of the user's dconf.
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    // The check variant returns false without a display, where gtk_init would end the whole
    // process. It follows the setenv so that the backend is chosen before GTK reads any settings.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("dialogs-test-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    root_ = dir;
    g_free(dir);
    fs::create_directory(root_ / "pets");
    for (const char* name : {"a.zip", "B.PNG", "c.txt"}) std::ofstream(root_ / name) << "x";
  }
  void TearDown() override {
    std::error_code ec;
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    fs::remove_all(root_, ec);
  }
  fs::path root_;
  std::unique_ptr<Dialogs> dialogs_ = make_dialogs();
  std::shared_ptr<PlainWindow> manager_ = std::make_shared<PlainWindow>("manager");
};

TEST_F(DialogsTest, CancelGivesNoPaths) {
  std::optional<std::vector<std::string>> got;
  // From another thread: the dialog still opens on the main thread.
  std::thread([&] {
    // The call must return without waiting for an answer: the main thread is blocked in join until
    // then and can't run the loop that shows the dialog.
    dialogs_->open({.title = "Import pets"}, [&](std::vector<std::string> paths) { got = std::move(paths); });
  }).join();
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Import pets");
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->empty());
}

TEST_F(DialogsTest, AcceptGivesTheAbsolutePaths) {
  // The multi-file case needs a folder of its own, since "select all" takes everything in it; in
  // root_ it would also pick up a.zip, B.PNG, c.txt and the folders.
  fs::create_directory(root_ / "two");
  for (const char* name : {"d.zip", "E.png"}) std::ofstream(root_ / "two" / name) << "x";
  struct Case {
    OpenMode mode;
    std::string folder;             // where the dialog starts, in the test folder
    std::vector<std::string> want;  // in the test folder, sorted; more than one: everything there
  };
  const Case cases[] = {
      {OpenMode::File, "", {"a.zip"}},
      {OpenMode::Files, "two", {"two/E.png", "two/d.zip"}},
      {OpenMode::Folder, "", {"pets"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.front());
    std::vector<std::string> want;
    for (const auto& p : c.want) want.push_back((root_ / p).string());
    std::optional<std::vector<std::string>> got;
    // An empty folder name turns root_ / "" into root_ with a trailing slash, which is still the
    // test folder.
    dialogs_->open({.mode = c.mode, .folder = (root_ / c.folder).string()},
                   [&](std::vector<std::string> paths) { got = std::move(paths); });
    GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    // GTK sets `dialog` to null when the widget is destroyed, so the wait at the end of the case
    // can look at it without touching freed memory.
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    EXPECT_EQ(gtk_file_chooser_get_select_multiple(chooser), c.mode == OpenMode::Files);
    // The chooser selects once it has read the folder. GTK replaces a selection made by name, so
    // more files are added with "select all" once the first is in.
    gtk_file_chooser_select_filename(chooser, want[0].c_str());
    ASSERT_TRUE(spin_until([&] { return selected(chooser) == std::vector<std::string>{want[0]}; }));
    if (want.size() > 1) gtk_file_chooser_select_all(chooser);
    ASSERT_EQ(selected(chooser), want);
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
    // Only the set of paths matters here; `want` is already in this order.
    std::sort(got->begin(), got->end());
    EXPECT_EQ(*got, want);
    // Let the dialog go before the next case looks for one.
    ASSERT_TRUE(spin_until([&] { return !dialog || !gtk_widget_get_visible(dialog); }));
    // A dialog that is merely hidden still holds the address of this loop's local variable and
    // would write to it after the variable is gone.
    if (dialog) g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  }
}

TEST_F(DialogsTest, FiltersMatchIgnoringCaseAndTheParentHoldsTheDialog) {
  manager_->show();
  auto* window = manager_->native_handle();
  std::optional<std::vector<std::string>> got;
  dialogs_->open({.filters = {{"Pet files", {"*.zip", "*.png"}}, {"All files", {"*"}}}, .parent = manager_},
                 [&](std::vector<std::string> paths) { got = std::move(paths); });
  GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));

  GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
  ASSERT_EQ(g_slist_length(filters), 2u);
  auto* pets = GTK_FILE_FILTER(filters->data);
  // The list is the caller's but the filters in it are the chooser's, so `pets` stays valid while
  // the dialog lives.
  g_slist_free(filters);
  EXPECT_STREQ(gtk_file_filter_get_name(pets), "Pet files");
  const std::pair<const char*, bool> names[] = {{"a.zip", true}, {"B.PNG", true}, {"Pet.Zip", true}, {"c.txt", false}};
  for (auto [name, passes] : names) {
    GtkFileFilterInfo info{};
    // Tells the filter which fields of the info are filled in; patterns are matched against the
    // display name, so these files needn't exist.
    info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
    info.display_name = name;
    EXPECT_EQ(gtk_file_filter_filter(pets, &info) != FALSE, passes) << name;
  }
  // The response GTK gives when the window is closed instead of answered; it has to count as a
  // cancel.
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
  EXPECT_TRUE(got->empty());
}

// Counts GTK's criticals and warnings while it lives: a dialog that is taken down under itself
// says so there first (and crashes later).
class CriticalCount {
 public:
  CriticalCount() {
    // Handlers are set per log domain, so only messages logged under "Gtk" are counted, not those
    // of GLib or GObject.
    id_ = g_log_set_handler("Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), &CriticalCount::on_log,
                            this);
  }
  ~CriticalCount() { g_log_remove_handler("Gtk", id_); }
  int count() const { return count_; }

 private:
  static void on_log(const gchar*, GLogLevelFlags, const gchar* message, gpointer self) {
    ++static_cast<CriticalCount*>(self)->count_;
    // Fails the running test with GTK's own text, which the count alone wouldn't show.
    ADD_FAILURE() << message;
  }
  guint id_;
  int count_ = 0;
};

TEST_F(DialogsTest, OpenClickedLikeAUserLeavesGtkWholeAndASecondOpenRaisesTheFirst) {
  manager_->show();
  CriticalCount criticals;
  // The second round proves that answering the first dialog lets a new one open, instead of being
  // treated as still open.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    std::optional<std::vector<std::string>> first, second;
    dialogs_->open({.title = "Import pets", .mode = OpenMode::Folder, .folder = root_.string(), .parent = manager_},
                   [&](std::vector<std::string> paths) { first = std::move(paths); });
    GtkWidget* dialog = shown_dialog(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(dialog, nullptr);
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    // A second Import while it is open: no second dialog, and the second call is answered as cancelled.
    dialogs_->open({.title = "Import pets", .mode = OpenMode::Folder, .parent = manager_},
                   [&](std::vector<std::string> paths) { second = std::move(paths); });
    ASSERT_TRUE(spin_until([&] { return second.has_value(); }));
    EXPECT_TRUE(second->empty());
    int shown = 0;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
      shown += GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data));
    g_list_free(all);
    EXPECT_EQ(shown, 1);
    // Turning the second call away must not answer the first, whose dialog is still waiting.
    EXPECT_FALSE(first.has_value());

    const std::string want = (root_ / "pets").string();
    gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(dialog), want.c_str());
    ASSERT_TRUE(spin_until([&] { return selected(GTK_FILE_CHOOSER(dialog)) == std::vector<std::string>{want}; }));
    // The Open button, clicked: the response comes from inside the chooser's own handlers.
    GtkWidget* open = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    ASSERT_NE(open, nullptr);
    gtk_button_clicked(GTK_BUTTON(open));
    ASSERT_TRUE(spin_until([&] { return first.has_value(); }));
    EXPECT_EQ(*first, std::vector<std::string>{want});
    // Waits for destruction, not just hiding, so the weak pointer is spent before `dialog` goes
    // out of scope.
    ASSERT_TRUE(spin_until([&] { return dialog == nullptr; }));
  }
  // The condition is never true, so the loop runs for the full 200 ms and lets late cleanup log
  // its complaints before the count is read.
  spin_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(criticals.count(), 0);
}

TEST_F(DialogsTest, MessageAnswersOkOnlyForOk) {
  manager_->show();
  auto* window = manager_->native_handle();
  struct Case {
    MessageKind kind;
    MessageButtons buttons;
    GtkMessageType type;
    int response;
    bool ok;
  };
  // The last row closes a box that has only an OK button: even there, anything but the OK response
  // must give false.
  const Case cases[] = {
      {MessageKind::Info, MessageButtons::Ok, GTK_MESSAGE_INFO, GTK_RESPONSE_OK, true},
      {MessageKind::Warning, MessageButtons::OkCancel, GTK_MESSAGE_WARNING, GTK_RESPONSE_CANCEL, false},
      {MessageKind::Error, MessageButtons::OkCancel, GTK_MESSAGE_ERROR, GTK_RESPONSE_OK, true},
      {MessageKind::Error, MessageButtons::Ok, GTK_MESSAGE_ERROR, GTK_RESPONSE_DELETE_EVENT, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::optional<bool> got;
    dialogs_->message({.title = "Tumbleden",
                       .text = "Could not import",
                       .detail = "The file is damaged.",
                       .kind = c.kind,
                       .buttons = c.buttons,
                       .parent = manager_},
                      [&](bool ok) { got = ok; });
    GtkWidget* dialog = shown_dialog(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(dialog, nullptr);
    GtkMessageType type{};
    gchar* text = nullptr;
    gchar* detail = nullptr;
    // g_object_get hands out copies of the strings, hence the g_free calls below.
    g_object_get(dialog, "message-type", &type, "text", &text, "secondary-text", &detail, nullptr);
    EXPECT_EQ(type, c.type);
    EXPECT_STREQ(text, "Could not import");
    EXPECT_STREQ(detail, "The file is damaged.");
    g_free(text);
    g_free(detail);
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(window));
    // The lookup gives null when no button carries that response, so Cancel must be there for
    // OkCancel and absent for Ok.
    EXPECT_EQ(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL) != nullptr,
              c.buttons == MessageButtons::OkCancel);
    gtk_dialog_response(GTK_DIALOG(dialog), c.response);
    ASSERT_TRUE(spin_until([&] { return got.has_value(); }));
    EXPECT_EQ(*got, c.ok);
  }
}

}  // namespace
}  // namespace tumbleden::shell
