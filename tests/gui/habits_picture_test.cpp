// The habits picture saved through the real save dialog, answered the way a user answers it: a name
// typed and Save clicked, Cancel, and Replace asked before an existing file is written over.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "base/persist.hpp"
#include "gui/gui_support.hpp"
#include "shell/dialogs.hpp"
#include "support/fake_app.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using ::tumbleden::testing::spin_until;

// The shown toplevel of this type other than `besides`.
GtkWidget* shown(GType type, GtkWidget* besides = nullptr) {
  GtkWidget* found = nullptr;
  // Polls instead of looking once, so a dialog that appears a few turns of the loop later is still
  // found. After the default ten seconds the result is null, which callers have to check.
  spin_until([&] {
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l && !found; l = l->next)
      if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && l->data != besides && gtk_widget_get_visible(GTK_WIDGET(l->data)))
        found = GTK_WIDGET(l->data);
    // Only the list belongs to the caller; the windows in it are borrowed, so `found` stays usable
    // after this.
    g_list_free(all);
    return found != nullptr;
  });
  return found;
}

// Each test drives one exchange at a time: share() starts the command, the test works the dialog
// on the main loop, and the reply lands in `answer_` under `mu_`, where wait_answer() picks it up.
class HabitsPicture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Has to come before GTK starts, since the settings backend is picked on first use. In memory,
    // the file chooser neither reads nor changes the user's stored preferences; FALSE leaves a
    // value already in the environment alone.
    g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  void SetUp() override {
    app_.manage(state_);
    app_.manage(std::shared_ptr<shell::Dialogs>(shell::make_dialogs()));
    clock_.set_unix(1750420800);  // 2025-06-20 12:00 UTC
    // The folder must exist before the chooser can be pointed at it, and fs::is_empty throws on a
    // missing path.
    fs::create_directories(folder_);
  }

  // Starts habits_share_save with the picture; the answer arrives later, from another thread.
  void share() {
    for (const Command& command : command_table())
      if (command.name == "habits_share_save") {
        shell::Invoke call;
        call.command = "habits_share_save";
        call.bytes = png_;
        call.window = "manager";
        // The callback keeps a bare `this`, so a test waits for its answer before the fixture goes
        // away.
        call.reply = shell::Reply([this](bool ok, std::string v) {
          std::lock_guard lock(mu_);
          answer_ = (ok ? "ok " : "err ") + v;
        });
        run_command(command, app_, state_, call);
      }
  }
  std::optional<std::string> answer() {
    std::lock_guard lock(mu_);
    return answer_;
  }
  std::string wait_answer() {
    // The lock is taken afresh on each poll and never held across the wait; otherwise the reply
    // could not store its answer.
    spin_until([&] { return answer().has_value(); }, std::chrono::seconds(20));
    std::lock_guard lock(mu_);
    return answer_.value_or("no answer");
  }
  // The dialog with the folder chosen and the name typed in.
  GtkWidget* dialog_typed(const std::string& name) {
    GtkWidget* dialog = shown(GTK_TYPE_FILE_CHOOSER_DIALOG);
    if (!dialog) return nullptr;
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder_.c_str());
    // The chooser changes folder asynchronously, so the name is typed only once it reports the new
    // one.
    spin_until([&] {
      gchar* at = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
      const bool there = at && folder_ == at;
      g_free(at);
      return there;
    });
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), name.c_str());
    return dialog;
  }
  static void click(GtkWidget* dialog, int response) {
    // Pressing the real button, rather than emitting the response, takes the same path as a user's
    // click, including the question about replacing a file.
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
    ASSERT_NE(button, nullptr);
    gtk_button_clicked(GTK_BUTTON(button));
  }
  std::string bytes_of(const fs::path& p) { return persist::read_whole_file(p).bytes; }

  ::tumbleden::testing::TempHome home_;
  ::tumbleden::testing::FakeApp app_;
  std::shared_ptr<AppState> state_ = std::make_shared<AppState>(StatePaths::in(home_.config_dir(), home_.data_dir()));
  FakeClock clock_;
  // Declared after `clock_`, so it is built later and destroyed first.
  ScopedClock scoped_{clock_};
  fs::path folder_ = home_.root() / "pictures";
  // The lengths are explicit because the bytes contain a NUL: "picture bytes" is 13, then \0, \xff
  // and the literal's own terminator make 16, so 24 with the 8 before. A plain conversion would
  // stop at the first NUL.
  const std::string png_ = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("picture bytes\0\xff", 16);
  std::mutex mu_;
  std::optional<std::string> answer_;
};

TEST_F(HabitsPicture, ATypedNameIsWrittenAndCancelAnswersFalse) {
  share();
  GtkWidget* dialog = shown(GTK_TYPE_FILE_CHOOSER_DIALOG);
  ASSERT_NE(dialog, nullptr);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Save your habits");
  gchar* offered = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
  ASSERT_NE(offered, nullptr);
  const std::string name = offered;
  g_free(offered);
  EXPECT_TRUE(name.starts_with("My habits ") && name.ends_with(".png")) << name;
  click(dialog, GTK_RESPONSE_CANCEL);
  EXPECT_EQ(wait_answer(), "ok false");
  EXPECT_TRUE(fs::is_empty(folder_));

  {
    std::lock_guard lock(mu_);
    // Without the reset, the next wait_answer() would return the earlier "ok false" at once.
    answer_.reset();
  }
  share();
  dialog = dialog_typed("week.png");
  ASSERT_NE(dialog, nullptr);
  click(dialog, GTK_RESPONSE_ACCEPT);
  EXPECT_EQ(wait_answer(), "ok true");
  EXPECT_EQ(bytes_of(folder_ / "week.png"), png_);
}

// The chooser asks inside its own Save click (a nested main loop), so the answer is given from
// a source that loop runs, once the question shows.
struct Confirmation {
  int response = GTK_RESPONSE_CANCEL;
  std::function<void()> on_shown;  // while the question is up
  bool seen = false;
  guint source = 0;
  explicit Confirmation(int r, std::function<void()> shown) : response(r), on_shown(std::move(shown)) {
    source = g_timeout_add(20, &Confirmation::look, this);
  }
  ~Confirmation() {
    // `source` is zero once look() has answered, so a timer that already ended is not removed
    // twice.
    if (source) g_source_remove(source);
  }
  static gboolean look(gpointer data) {
    auto* self = static_cast<Confirmation*>(data);
    GList* all = gtk_window_list_toplevels();
    GtkWidget* ask = nullptr;
    for (GList* l = all; l && !ask; l = l->next)
      if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) ask = GTK_WIDGET(l->data);
    g_list_free(all);
    if (!ask) return G_SOURCE_CONTINUE;
    self->seen = true;
    // Runs before the response is sent, so it sees the disk as it is while the question is still
    // open.
    self->on_shown();
    gtk_dialog_response(GTK_DIALOG(ask), self->response);
    self->source = 0;
    return G_SOURCE_REMOVE;
  }
};

TEST_F(HabitsPicture, AFileThereIsReplacedOnlyOnceTheUserSaysSo) {
  const fs::path mine = folder_ / "mine.png";
  ::tumbleden::testing::write_file(mine, "old");
  share();
  GtkWidget* dialog = dialog_typed("mine.png");
  ASSERT_NE(dialog, nullptr);
  {
    // Declined: nothing is written and the chooser stays.
    Confirmation no(GTK_RESPONSE_CANCEL, [] {});
    // The watcher must already be ticking here, because the click does not return until the
    // question is answered.
    click(dialog, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return no.seen; }));
  }
  EXPECT_TRUE(gtk_widget_get_visible(dialog));
  EXPECT_FALSE(answer().has_value());
  EXPECT_EQ(bytes_of(mine), "old");

  std::string while_asked;
  {
    Confirmation yes(GTK_RESPONSE_ACCEPT, [&] { while_asked = bytes_of(mine); });
    // The same chooser is clicked again without another share(), so the one pending call gets the
    // answer.
    click(dialog, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return yes.seen; }));
  }
  EXPECT_EQ(while_asked, "old") << "nothing is written before the answer";
  EXPECT_EQ(wait_answer(), "ok true");
  EXPECT_EQ(bytes_of(mine), png_);
}

}  // namespace
}  // namespace tumbleden
