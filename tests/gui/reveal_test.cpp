// Showing an item in its folder: the file manager's ShowItems with file addresses, else the desktop
// portal's OpenDirectory with a descriptor, else the reason; never waiting on the main loop.
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "shell/opener.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;

// Checks how reveal_items hands a folder to the desktop over D-Bus, with fake services standing in
// for the file manager and the portal. A test puts up the services it wants, calls reveal, which
// spins the main loop until the callback has answered, and then looks at what the fakes recorded
// in the fixture. The services have to be up before the call, because which of them answer decides
// the path taken.
constexpr const char* kFileManagerXml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

// The h argument is not a descriptor but an index into the list of descriptors sent along with the
// message, which is why the fake has to fetch that list.
constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenDirectory">
      <arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// The fake services write into this fixture through this, so they must not outlive it. The tests
// hold them as locals, which go before the fixture does.
class Reveal : public ::testing::Test {
 protected:
  // The folder's name is made of characters that a file address must escape, so an address glued
  // together without escaping would not match.
  Reveal() : item(home.root() / "pets" / "a b?#%\"<") { fs::create_directories(item); }

  // Runs a reveal of the item to its end; the call itself returns at once.
  Result<void> reveal() {
    // Empty means no answer yet, which is different from an answer that failed; the wait below
    // depends on telling the two apart.
    std::optional<Result<void>> outcome;
    reveal_items({item}, [&](Result<void> r) { outcome = std::move(r); });
    EXPECT_FALSE(outcome.has_value()) << "answered later, from the main loop";
    EXPECT_TRUE(testing::spin_until([&] { return outcome.has_value(); }, std::chrono::seconds(30)));
    return outcome.value_or(make_error("no answer"));
  }

  // A fake file manager that records the addresses, or fails.
  std::unique_ptr<testing::FakeService> file_manager(bool fails) {
    return std::make_unique<testing::FakeService>(
        "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", kFileManagerXml,
        [this, fails](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
          // The format ^a&s hands over a new array whose strings still belong to params. So only
          // the array is freed, and each string is copied into shown before the call ends.
          g_autofree const char** uris = nullptr;
          g_variant_get_child(params, 0, "^a&s", &uris);
          for (const char** u = uris; u && *u; ++u) shown.emplace_back(*u);
          // The addresses are recorded before the failure is sent. The word busy comes back in the
          // reason the last test expects.
          if (fails)
            g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.Failed", "busy");
          else
            g_dbus_method_invocation_return_value(call, nullptr);
        });
  }
  std::unique_ptr<testing::FakeService> portal() {
    return std::make_unique<testing::FakeService>(
        "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
        [this](const std::string&, GVariant* params, GDBusMethodInvocation* call) {
          gint32 handle = -1;
          g_variant_get_child(params, 1, "h", &handle);
          GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(call));
          // g_unix_fd_list_get returns a duplicate that the caller owns, hence the close below.
          // Without a list, -1 leads to the text none.
          const int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
          // The link under /proc/self/fd names the folder the descriptor was opened on, which
          // shows what was passed without any path in the message.
          portal_folder = fd >= 0 ? fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() : "none";
          if (fd >= 0) close(fd);
          g_dbus_method_invocation_return_value(call,
                                                g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1"));
        });
  }

  // Has to stay above item: members are initialised in the order they are declared, and item is
  // built from home.root().
  testing::TempHome home;
  fs::path item;
  std::vector<std::string> shown;
  std::optional<std::string> portal_folder;
};

TEST_F(Reveal, TheFileManagerGetsTheItemAsAFileAddress) {
  // Both services are up, so a portal_folder left unset shows a choice and not merely a lack of a
  // portal.
  auto fm = file_manager(false);
  auto p = portal();
  Result<void> r = reveal();
  EXPECT_TRUE(r.ok()) << r.error();
  g_autofree char* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{uri}));
  // Traced through the name: space gives %20, ? %3F, # %23, % %25, the quote %22 and < %3C, while
  // a and b stay as they are.
  EXPECT_TRUE(std::string(uri).ends_with("/a%20b%3F%23%25%22%3C")) << uri;
  EXPECT_FALSE(portal_folder) << "the portal is only the fallback";
}

TEST_F(Reveal, WithoutAWorkingFileManagerThePortalGetsTheItemAsADescriptor) {
  // Two ways to have no working file manager: none on the bus, and one that answers with an error.
  // Both must end at the portal.
  for (bool with_failing_file_manager : {false, true}) {
    SCOPED_TRACE(with_failing_file_manager);
    // The first pass fills this, and without the reset its value could satisfy the second.
    portal_folder.reset();
    auto fm = with_failing_file_manager ? file_manager(true) : nullptr;
    auto p = portal();
    Result<void> r = reveal();
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(portal_folder, item.string());
  }
}

TEST_F(Reveal, WithNeitherTheReasonComesBack) {
  auto fm = file_manager(true);
  Result<void> r = reveal();
  ASSERT_FALSE(r.ok());
  // Only the beginning is compared. The file manager's own word is fixed by the fake, but the
  // portal's reason comes from the bus and may read differently.
  EXPECT_TRUE(r.error().starts_with("no file manager could show it (busy), nor the desktop portal (")) << r.error();
}

}  // namespace
}  // namespace tumbleden::shell
