// Addresses and folders reach the desktop's handler, or the portal when there is none, as one argument.
#include "shell/opener.hpp"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "gui/fake_bus.hpp"
#include "gui/gui_support.hpp"
#include "support/temp_home.hpp"

namespace tumbleden::shell {
namespace {

namespace fs = std::filesystem;

// Checks open_url and open_folder from refusal to delivery. Bad input must come back as an error
// with a text. For good input the fixture builds a private desktop in a temporary home, where
// handlers record their argument as a symlink's target and a fake portal on the bus stores what it
// is asked to open. One test registers handlers and expects the portal to stay unused; the other
// registers none and expects the portal to get both requests.
TEST(Opener, RefusesOtherSchemesAndUnusableAddresses) {
  // An accepted scheme is not enough: the https and mailto entries with a space, newline or tab
  // must fail too, as must a bare "https" without a colon.
  for (std::string_view url :
       {"ftp://example.org/", "file:///etc/passwd", "javascript:alert(1)", "data:text/html,x", "", "example.org",
        "https", " https://example.org", "https://example.org/a b", "https://example.org/\n", "mailto:a@b\t"}) {
    SCOPED_TRACE(url);
    auto r = open_url(url);
    ASSERT_FALSE(r.ok());
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(Opener, RefusesMissingFoldersFilesAndRelativePaths) {
  testing::TempHome home;
  testing::write_file(home.root() / "a-file", "x");
  const struct {
    fs::path path;
    std::string text;
  } cases[] = {
      {home.root() / "missing", "the folder " + (home.root() / "missing").string() + " does not exist"},
      {home.root() / "a-file", (home.root() / "a-file").string() + " is not a folder"},
      {"relative/folder", "not an absolute folder path: relative/folder"},
  };
  for (const auto& c : cases) {
    auto r = open_folder(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
  }
}

// OpenURI carries its address as a string, while OpenFile carries a handle (type h) that refers to
// a file descriptor sent along with the message.
constexpr const char* kPortalXml = R"(<node>
  <interface name="org.freedesktop.portal.OpenURI">
    <method name="OpenURI">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
    <method name="OpenFile">
      <arg type="s" direction="in"/><arg type="h" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/>
    </method>
  </interface>
</node>)";

// Handlers live in this test's own XDG folders, and a fake portal records what reaches it. GLib reads
// those folders once per process, so these tests need the process to themselves, as ctest runs them.
class OpenerDesktop : public ::testing::Test {
 protected:
  // The system-wide folders are empty, so handlers installed on the machine cannot answer. The
  // list starts with its group header because add_handler only appends lines below it.
  OpenerDesktop() {
    for (const char* var : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
      fs::create_directories(home_.root() / var);
      setenv(var, (home_.root() / var).c_str(), 1);
    }
    testing::write_file(home_.root() / "config" / "mimeapps.list", "[Default Applications]\n");
  }
  ~OpenerDesktop() override {
    unsetenv("XDG_DATA_DIRS");
    unsetenv("XDG_CONFIG_DIRS");
  }
  // GLib keeps the first data folder it reads, so after an earlier test in the same process this
  // would still name that test's home and the handlers here would not be found.
  bool desktop_is_ours() const { return g_strcmp0(g_get_user_data_dir(), (home_.root() / "data").c_str()) == 0; }

  // A default handler that records its argument as the target of a link.
  void add_handler(const std::string& mime, const fs::path& link) {
    std::string name = "recorder-" + std::to_string(++handlers_) + ".desktop";
    // ln stores the argument as the link's target without needing it to exist. With -T it takes
    // exactly two operands, so an address split into several words makes it fail and leaves no
    // link.
    testing::write_file(home_.root() / "data" / "applications" / name,
                        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=ln -s -T %u \"" + link.string() +
                            "\"\nMimeType=" + mime + ";\n");
    // Keeps the earlier entries: the first handler for inode/directory, for example, adds the line
    // inode/directory=recorder-1.desktop.
    std::string list = testing::read_file(home_.root() / "config" / "mimeapps.list");
    testing::write_file(home_.root() / "config" / "mimeapps.list", list + mime + "=" + name + "\n");
  }

  testing::TempHome home_;
  int handlers_ = 0;
  std::optional<std::string> portal_uri;
  std::optional<std::string> portal_folder;
  // Declared after the two optionals its callback writes, so it is destroyed before them.
  testing::FakeService portal_{
      "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop", kPortalXml,
      [this](const std::string& method, GVariant* params, GDBusMethodInvocation* call) {
        if (method == "OpenURI") {
          const char* u = nullptr;
          // The &s format borrows the text from params; the assignment below makes the copy that
          // outlives the call.
          g_variant_get_child(params, 1, "&s", &u);
          portal_uri = u;
        } else {
          gint32 handle = -1;
          // The handle is an index into the message's descriptor list, not a descriptor itself.
          g_variant_get_child(params, 1, "h", &handle);
          GUnixFDList* fds = g_dbus_message_get_unix_fd_list(g_dbus_method_invocation_get_message(call));
          // g_unix_fd_list_get returns a duplicate, which the callback owns and closes once the
          // path is read.
          int fd = fds ? g_unix_fd_list_get(fds, handle, nullptr) : -1;
          // The link under /proc/self/fd names the folder the descriptor was opened on.
          portal_folder = fd >= 0 ? fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string() : "no descriptor";
          if (fd >= 0) close(fd);
        }
        g_dbus_method_invocation_return_value(call, g_variant_new("(o)", "/org/freedesktop/portal/desktop/request/1"));
      }};
};

// Reads the link itself, since its target may be an address and no real file. A link that is not
// there yet gives nullopt, which lets the tests poll with it.
std::optional<std::string> link_target(const fs::path& link) {
  std::error_code ec;
  auto target = fs::read_symlink(link, ec);
  return ec ? std::nullopt : std::optional<std::string>(target.string());
}

TEST_F(OpenerDesktop, DefaultHandlerGetsTheAddressAsOneArgument) {
  if (!desktop_is_ours()) GTEST_SKIP() << "GLib already read other XDG folders in this process";
  const fs::path out = home_.root() / "out";
  fs::create_directories(out);
  add_handler("x-scheme-handler/https", out / "web");
  add_handler("x-scheme-handler/mailto", out / "mail");
  add_handler("inode/directory", out / "folder");

  // A shell would run the touch command and cut the address at the semicolon and the pipe. The
  // capital scheme must be accepted and handed over unchanged.
  const std::string web = "HTTPS://example.org/a?b=1&c=$(touch${IFS}pwned);d='e'|f";
  ASSERT_TRUE(open_url(web).ok());
  ASSERT_TRUE(open_url("mailto:pets@example.org?subject=Hi%20there").ok());
  ASSERT_TRUE(open_folder(home_.root()).ok());
  // The handlers are separate processes, so their links can appear after the open calls have
  // returned.
  ASSERT_TRUE(testing::spin_until(
      [&] { return link_target(out / "web") && link_target(out / "mail") && link_target(out / "folder"); }));
  EXPECT_EQ(link_target(out / "web"), web);
  EXPECT_EQ(link_target(out / "mail"), "mailto:pets@example.org?subject=Hi%20there");
  EXPECT_EQ(link_target(out / "folder"), home_.root().string());  // GIO hands local files over as paths
  // A relative path, because an injected touch would create the file in the working directory
  // handed down by this process.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(portal_uri || portal_folder);
}

// No add_handler call here, so the defaults list holds only its header and neither the address nor
// the folder has a handler.
TEST_F(OpenerDesktop, WithoutHandlerThePortalIsAsked) {
  if (!desktop_is_ours()) GTEST_SKIP() << "GLib already read other XDG folders in this process";
  const std::string web = "https://example.org/?q=a&r=$(x)";
  ASSERT_TRUE(open_url(web).ok());
  ASSERT_TRUE(open_folder(home_.root()).ok());
  // Both optionals must be filled before they are dereferenced below.
  ASSERT_TRUE(testing::spin_until([&] { return portal_uri && portal_folder; }));
  EXPECT_EQ(*portal_uri, web);
  EXPECT_EQ(*portal_folder, home_.root().string());
}

}  // namespace
}  // namespace tumbleden::shell
