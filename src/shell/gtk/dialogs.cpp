// Native dialogs on GTK 3. The file chooser is a GtkFileChooserNative, so a desktop portal is used
// where GTK uses one (sandboxes) and GTK's own dialog elsewhere.
#include "shell/dialogs.hpp"

#include <cctype>
#include <string_view>

#include <gtk/gtk.h>

namespace tumbleden::shell {
namespace {

// Always through the loop, even on the main thread: the dialogs are asynchronous anyway.
void post_to_main(std::function<void()> f) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(f)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// The parent's GtkWindow, when it still has one.
GtkWindow* gtk_parent(const std::shared_ptr<Window>& parent) {
  return parent ? static_cast<GtkWindow*>(parent->native_handle()) : nullptr;
}

// GTK 3 patterns match case-sensitively: "*.zip" becomes "*.[zZ][iI][pP]".
std::string ignoring_case(std::string_view pattern) {
  std::string out;
  for (char c : pattern) {
    auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

struct OpenState {
  GtkFileChooserNative* chooser;
  OpenDialogDone done;
};

// The file dialog being shown; one at a time (a second Import raises it).
OpenState* g_open = nullptr;

// The chooser is let go of only after GTK has finished the response: destroyed inside it, the
// dialog's own handlers that run after ours reach a file list already torn down.
gboolean release_chooser(gpointer chooser) {
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser));
  g_object_unref(chooser);
  return G_SOURCE_REMOVE;
}

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<OpenState*>(data);
  std::vector<std::string> paths;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      // Files without a local path (remote locations) cannot be used.
      if (char* path = g_file_get_path(G_FILE(f->data))) {
        paths.emplace_back(path);
        g_free(path);
      }
    }
    g_slist_free_full(files, g_object_unref);
  }
  g_signal_handlers_disconnect_by_data(dialog, state);
  auto done = std::move(state->done);
  if (g_open == state) g_open = nullptr;
  g_idle_add(release_chooser, state->chooser);
  delete state;
  if (done) done(std::move(paths));
}

// GtkFileChooserNative hides the window it shows; outside a sandbox it is a GtkFileChooserDialog
// among the toplevels, transient for the parent.
GtkWindow* shown_chooser_window(GtkWindow* parent) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data)) &&
        (!parent || gtk_window_get_transient_for(GTK_WINDOW(l->data)) == parent))
      found = GTK_WINDOW(l->data);
  g_list_free(all);
  return found;
}

void show_open(const OpenDialogOptions& o, OpenDialogDone done) {
  GtkWindow* parent = gtk_parent(o.parent);
  if (g_open) {
    // Raised, not doubled; the second call is answered as a cancel.
    GtkWindow* parent_of_open = gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(g_open->chooser));
    if (GtkWindow* shown = shown_chooser_window(parent_of_open)) gtk_window_present(shown);
    if (done) done({});
    return;
  }
  GtkFileChooserAction action =
      o.mode == OpenMode::Folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(o.title.c_str(), parent, action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, o.mode == OpenMode::Files);
  gtk_file_chooser_set_local_only(fc, TRUE);
  for (const FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, ignoring_case(p).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  if (!o.folder.empty()) gtk_file_chooser_set_current_folder(fc, o.folder.c_str());
  if (parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* state = new OpenState{chooser, std::move(done)};
  g_open = state;
  g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

struct SaveState {
  GtkFileChooserNative* chooser;
  SaveDialogDone done;
};

void on_save_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* state = static_cast<SaveState*>(data);
  std::string path;
  if (response == GTK_RESPONSE_ACCEPT)
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A place without a local path (a remote location) cannot be written here.
      if (char* p = g_file_get_path(file)) {
        path = p;
        g_free(p);
      }
      g_object_unref(file);
    }
  g_signal_handlers_disconnect_by_data(dialog, state);
  auto done = std::move(state->done);
  g_idle_add(release_chooser, state->chooser);
  delete state;
  if (done) done(std::move(path));
}

void show_save(const SaveDialogOptions& o, SaveDialogDone done) {
  GtkWindow* parent = gtk_parent(o.parent);
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(o.title.c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_local_only(fc, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  for (const FileFilter& f : o.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& p : f.patterns) gtk_file_filter_add_pattern(filter, ignoring_case(p).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  if (!o.name.empty()) gtk_file_chooser_set_current_name(fc, o.name.c_str());
  if (parent) gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* state = new SaveState{chooser, std::move(done)};
  g_signal_connect(chooser, "response", G_CALLBACK(on_save_response), state);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message(const MessageDialogOptions& o, MessageDialogDone done) {
  GtkWindow* parent = gtk_parent(o.parent);
  GtkMessageType type = o.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : o.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = o.buttons == MessageButtons::OkCancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK;
  auto flags = parent ? GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT) : GtkDialogFlags{};
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, type, buttons, "%s", o.text.c_str());
  if (!o.detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", o.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), o.title.c_str());
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto done = std::move(*static_cast<MessageDialogDone*>(data));
        gtk_widget_destroy(GTK_WIDGET(d));  // frees data
        if (done) done(response == GTK_RESPONSE_OK);
      }),
      new MessageDialogDone(std::move(done)), [](gpointer p, GClosure*) { delete static_cast<MessageDialogDone*>(p); },
      GConnectFlags{});
  gtk_window_present(GTK_WINDOW(dialog));
}

class GtkDialogs final : public Dialogs {
 public:
  void open(OpenDialogOptions options, OpenDialogDone done) override {
    post_to_main([o = std::move(options), d = std::move(done)]() mutable { show_open(o, std::move(d)); });
  }
  void message(MessageDialogOptions options, MessageDialogDone done) override {
    post_to_main([o = std::move(options), d = std::move(done)]() mutable { show_message(o, std::move(d)); });
  }
  void save(SaveDialogOptions options, SaveDialogDone done) override {
    post_to_main([o = std::move(options), d = std::move(done)]() mutable { show_save(o, std::move(d)); });
  }
};

}  // namespace

std::unique_ptr<Dialogs> make_dialogs() { return std::make_unique<GtkDialogs>(); }

}  // namespace tumbleden::shell
