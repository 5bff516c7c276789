#pragma once
// State files: written only through the saver thread (pretty JSON, read-back check, temporary file,
// sync, rename, hourly backup), and loaded at launch with backup recovery.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace tumbleden::shell {
class App;
}

namespace tumbleden {
// Set once by the live start; the exit flush and the exit hook do nothing before it.
// Answers true for the one call that set it.
bool mark_live_started();
bool is_live_started();
}  // namespace tumbleden

namespace tumbleden::persist {

namespace fs = std::filesystem;
using json::Json;

inline constexpr std::string_view kTarget = "tumbleden_lib::persist";

// Answers whether bytes read back as the record they were written from.
using Check = std::function<bool(std::string_view bytes)>;
// Told whether the job's bytes reached the disk: on the saver thread, or on the caller's when a newer
// save of the same file replaced the job before it was written (false).
using Done = std::function<void(bool written)>;

// The read-back check of a record: its bytes read with the record's own reader.
template <class Parse>
Check reads_back_with(Parse parse) {
  return [parse](std::string_view bytes) { return parse(bytes).ok(); };
}

// For records saved lazily: when they were last written and whether a write is owed.
struct SaveMark {
  std::mutex mu;
  std::chrono::steady_clock::time_point last_save{};
  bool pending = false;
};

// Names beside a state file ("run.json" → "run.json.bak", "run.unreadable-<s>.json"). Each write
// goes through a temporary file of its own, "run.json.tmp-" and twelve hexadecimal digits.
fs::path backup_path_of(const fs::path& path);
fs::path set_aside_path_of(const fs::path& path, std::uint64_t unix_seconds);

// The words that name a state file in notices.
std::string describe_state_file(const fs::path& path);

// Serialises the record and hands it to the saver. Never waits for the disk. Answers whether a job
// was handed on (false when the path is blocked or the record cannot be serialised).
bool save_state_file(const fs::path& path, const Json& record, Check check, Done done = {});
// The same for a record already written as its pretty text (a failed serialisation is logged).
bool save_state_bytes(const fs::path& path, Result<std::string> bytes, Check check, Done done = {});

// The saver's step for one job; also run on the caller's thread when the saver is gone.
bool write_checked_state_file(const fs::path& path, std::string_view bytes, const Check& check);

// Writes a state file now, on the calling thread. Outcome shows in the log, the failure count and
// notices; the return value says whether the file was replaced. A state file kept as a symbolic link
// is replaced in the link's target.
bool write_file_atomically(const fs::path& path, std::string_view bytes);

// Replaces a file the user chose whole, on the calling thread: a temporary file in its folder,
// synced, then renamed over it (a link is written through to its target), so a failure leaves the
// old file as it was. Nothing of the state files' backups, notices or outcome hook.
Result<void> replace_file_whole(const fs::path& path, std::string_view bytes);

// Told how each write of a state file ended, on the thread that wrote it: none after a success,
// the system's error text after a failure. One hook for the process; an empty one removes it.
using OutcomeHook = std::function<void(const fs::path& path, const std::optional<std::string>& error)>;
void set_outcome_hook(OutcomeHook hook);

bool is_save_blocked(const fs::path& path);
void block_saves_to(const fs::path& path);

// How long a wait for the saver may take before the caller goes on without it.
inline constexpr std::chrono::milliseconds kSaverWaitLimit{10000};

// Returns when every save queued before the call has been handled (true), at once when the saver is
// gone (true), or when the limit passed first (false, with what is still unwritten logged).
bool wait_for_saver(std::chrono::milliseconds limit = kSaverWaitLimit);

// What a record's owner writes at exit (its lazily saved changes); runs on the exiting thread.
using FlushHook = std::function<void(shell::App& app)>;
// Registers the owner's hook under its name; a second call with the name replaces the first.
// Hooks run in the order their names were first registered.
void set_flush_hook(std::string name, FlushHook hook);

// Once the program is live: runs every flush hook, then waits for the saver. Answers false when the
// wait gave up: the saver is then still at work.
bool flush_all_state(shell::App& app);

// One data folder, one running program: takes a lock on "instance.lock" in the folder and holds it
// until the process ends. Answers true when this process holds it, false when another program does,
// and an error when the folder cannot be locked at all.
Result<bool> lock_data_folder(const fs::path& folder);

// Flushes the folder holding the path to the device; errors are ignored.
void sync_directory(const fs::path& path);

// Reading a whole file, telling absence apart from other failures.
struct FileRead {
  enum class Kind { Ok, Missing, Failed } kind;
  std::string bytes;
  std::string error;  // the system's text when Failed
};
FileRead read_whole_file(const fs::path& path);

namespace detail {
// Runs the launch recovery; try_parse stores the record it reads. Answers whether the record came
// from the file or its backup (false: use the fresh record).
bool load_with_recovery(const fs::path& path,
                        const std::function<bool(std::string_view bytes, std::string& error)>& try_parse);
}  // namespace detail

// Loads a state file at launch. Never fails: the file's record, its backup's, or fresh.
template <class T, class Parse>
T load_state_file(const fs::path& path, Parse&& parse, T fresh) {
  std::optional<T> got;
  auto try_parse = [&](std::string_view bytes, std::string& error) {
    Result<T> r = parse(bytes);
    if (!r) {
      error = r.error();
      return false;
    }
    got.emplace(std::move(r).value());
    return true;
  };
  if (detail::load_with_recovery(path, try_parse)) return std::move(*got);
  return fresh;
}

namespace testing {
// How long flush_all_state waits for the saver (kSaverWaitLimit unless a test says otherwise).
void set_flush_wait_limit(std::chrono::milliseconds limit);
// Ends the saver thread as a fatal failure would; later saves run on their callers' threads.
void end_saver();
}  // namespace testing

}  // namespace tumbleden::persist
