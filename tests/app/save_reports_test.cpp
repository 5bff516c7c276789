// What the user hears of state files that cannot be saved: once per file, until it saves again.
#include "app/save_reports.hpp"

#include <cerrno>
#include <system_error>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/persist.hpp"
#include "support/fake_app.hpp"
#include "support/temp_home.hpp"

namespace tumbleden {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Builds the cause from the error number, so the tests pass in the system's own wording instead of
// a copy of it.
std::string system_text(int code) { return std::generic_category().message(code); }

// One SaveReports goes through all the steps in order, since what it remembers from earlier steps
// decides each answer.
TEST(SaveReports, EachFileIsToldOnceUntilItSavesAgain) {
  SaveReports reports;
  const fs::path settings = "/c/settings.json", care = "/d/care.json";
  // saved stays empty on purpose: no error text means that the write worked.
  const std::optional<std::string> full = system_text(ENOSPC), saved;
  struct Step {
    fs::path path;
    std::optional<std::string> error;
    bool told;
  };
  // Settings is told at step 0 and stays quiet at 1 and 3. The good save at step 4 says nothing
  // but makes the failure at step 6 news again. Care, told at step 2, stays quiet at 5, because
  // another file's success doesn't count for it.
  const Step steps[] = {
      {settings, full, true},   {settings, full, false}, {care, full, true},     {settings, full, false},
      {settings, saved, false}, {care, full, false},     {settings, full, true},
  };
  for (std::size_t i = 0; i < std::size(steps); ++i)
    EXPECT_EQ(reports.take(steps[i].path, steps[i].error).has_value(), steps[i].told) << "step " << i;
}

TEST(SaveReports, TheSentenceNamesTheFileTheCauseAndThatTheChangeIsNotKept) {
  // A full disk and a used-up quota read the same to the user. EIO has no wording of its own, so
  // the system's text is used with a small first letter.
  for (const auto& [code, reason] : std::vector<std::pair<int, std::string>>{
           {ENOSPC, "the disk is full"},
           {EDQUOT, "the disk is full"},
           {EROFS, "its folder is read-only"},
           {EACCES, "it isn't allowed to write to its folder"},
           {EIO, "input/output error"},
       }) {
    EXPECT_EQ(save_failure_text("/c/settings.json", system_text(code)),
              "Tumbleden couldn't save your settings: " + reason +
                  ". What you changed stays until Tumbleden quits, but won't be kept.");
  }
  EXPECT_EQ(save_failure_text("/d/care.json", system_text(ENOSPC)),
            "Tumbleden couldn't save your pets' care: the disk is full. What you changed stays until Tumbleden quits, "
            "but won't be kept.");
}

// Through the real writer: a folder that cannot be made fails every write of the file in it.
TEST(SaveReports, AFailedWriteReachesTheOpenManagerAsAnErrorOnce) {
  testing::TempHome home;
  testing::FakeApp app;
  app.add_window("manager")->visible = true;
  report_failed_saves(app);
  const fs::path blocker = home.root() / "config-file";
  testing::write_file(blocker, "a file where a folder belongs");
  const fs::path path = blocker / "settings.json";

  EXPECT_FALSE(persist::write_file_atomically(path, "{}"));
  EXPECT_FALSE(persist::write_file_atomically(path, "{}"));
  auto errors = app.events_named("error");
  ASSERT_EQ(errors.size(), 1u);
  // The payload is a JSON string, hence the quote at its start.
  EXPECT_THAT(errors[0].payload, ::testing::StartsWith("\"Tumbleden couldn't save your settings: "));
  EXPECT_THAT(app.events_named("warning"), ::testing::IsEmpty());

  // Saving works again, then fails again: the user hears of it again.
  fs::remove(blocker);
  EXPECT_TRUE(persist::write_file_atomically(path, "{}"));
  // The good write turned the blocker into a folder with the file in it, so the whole tree has to
  // go before a plain file can take its name.
  fs::remove_all(blocker);
  testing::write_file(blocker, "again");
  EXPECT_FALSE(persist::write_file_atomically(path, "{}"));
  EXPECT_EQ(app.events_named("error").size(), 2u);
  // The hook is global to the process and serves this test's app, so it is taken out before the
  // app is destroyed.
  persist::set_outcome_hook({});
}

}  // namespace
}  // namespace tumbleden
