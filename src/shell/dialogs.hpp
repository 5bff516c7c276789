#pragma once
// Native file and message dialogs. Both are asynchronous: the call returns at once and the callback
// runs later on the main thread.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tumbleden::shell {

struct FileFilter {
  std::string name;                   // "Pet files"
  std::vector<std::string> patterns;  // "*.zip", "*.png"; matched ignoring case
};

enum class OpenMode { File, Files, Folder };

struct OpenDialogOptions {
  std::string title;
  OpenMode mode = OpenMode::File;
  std::vector<FileFilter> filters;
  std::string folder;              // where the dialog starts; empty: its own choice
  std::shared_ptr<Window> parent;  // the window it is modal for, or none
};

struct SaveDialogOptions {
  std::string title;
  std::string name;  // the file name offered
  std::vector<FileFilter> filters;
  std::shared_ptr<Window> parent;
};

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel };

struct MessageDialogOptions {
  std::string title;
  std::string text;
  std::string detail;  // a second, smaller paragraph; empty: none
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::shared_ptr<Window> parent;
};

// Absolute paths of the choice; empty when cancelled.
using OpenDialogDone = std::function<void(std::vector<std::string> paths)>;
// The absolute path chosen; empty when cancelled or when the place is no local file. Replacing a file
// that is there has been confirmed by then.
using SaveDialogDone = std::function<void(std::string path)>;
// True for OK; false for Cancel or a closed dialog.
using MessageDialogDone = std::function<void(bool ok)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void open(OpenDialogOptions options, OpenDialogDone done) = 0;
  virtual void message(MessageDialogOptions options, MessageDialogDone done) = 0;
  virtual void save(SaveDialogOptions options, SaveDialogDone done) = 0;
};

// The GTK implementation; callable from any thread.
std::unique_ptr<Dialogs> make_dialogs();

}  // namespace tumbleden::shell
