/*
 * Turns the outcomes of state-file saves into error messages for the user. A hook on the saver
 * passes each outcome to a SaveReports, which remembers the files now failing and answers a
 * sentence only when a file starts to fail; that sentence is then shown from the main thread.
 */
#include "app/save_reports.hpp"

#include <cerrno>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/events.hpp"
#include "base/persist.hpp"
#include "shell/app.hpp"

namespace tumbleden {
namespace {

// The writer hands on the system's own text; the usual causes get words of their own.
std::string failure_reason(std::string_view error) {
  // The error arrives as text without its code, so it is compared with the system's message for
  // each code. Text that matches none is passed on nearly as it is.
  const auto is = [&](int code) { return error == std::generic_category().message(code); };
  if (is(ENOSPC) || is(EDQUOT)) return "the disk is full";
  if (is(EROFS)) return "its folder is read-only";
  if (is(EACCES) || is(EPERM)) return "it isn't allowed to write to its folder";
  std::string reason(error);
  // The reason follows a colon within a sentence, so "Input/output error" becomes "input/output
  // error".
  if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z') reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
  return reason;
}

}  // namespace

std::optional<std::string> SaveReports::take(const std::filesystem::path& path,
                                             const std::optional<std::string>& error) {
  {
    // The lock covers only the set; the sentence is put together after it is released.
    std::lock_guard lock(mu_);
    if (!error) {
      // Forgetting the file lets its next failure speak again: fail, fail, success, fail gives a
      // sentence, nothing, nothing, a sentence.
      failing_.erase(path);
      return std::nullopt;
    }
    if (!failing_.insert(path).second) return std::nullopt;
  }
  return save_failure_text(path, *error);
}

std::string save_failure_text(const std::filesystem::path& path, std::string_view error) {
  return fmt::format("Tumbleden couldn't save {}: {}. What you changed stays until Tumbleden quits, but won't be kept.",
                     persist::describe_state_file(path), failure_reason(error));
}

void report_failed_saves(shell::App& app) {
  // The hook shares ownership of the reports, so they outlive this function.
  auto reports = std::make_shared<SaveReports>();
  persist::set_outcome_hook(
      [&app, reports](const std::filesystem::path& path, const std::optional<std::string>& error) {
        std::optional<std::string> text = reports->take(path, error);
        // Never waits for the main thread: the exit flush waits for the saver there.
        if (text) app.run_on_main([&app, text = std::move(*text)] { notify_user(app, text, Tone::Error); });
      });
}

}  // namespace tumbleden
