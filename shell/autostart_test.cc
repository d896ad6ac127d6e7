#include "shell/autostart.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "config/logs.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/scoped_temp_dir.h"
#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string readFile(const std::string& path) {
  std::string text;
  readWholeFile(path, &text);
  return text;
}

// A temporary home and config folder (also the current directory, where the
// error log goes), with debug writing on.
class AutostartTest : public ::testing::Test {
 protected:
  AutostartTest()
      : home_("HOME", (dir_.path() + "/home").c_str()),
        config_("XDG_CONFIG_HOME", (dir_.path() + "/config").c_str()) {
    setDebugSwitchesForTest(true, false);
  }
  ~AutostartTest() override { setDebugSwitchesForTest(false, false); }

  std::string entryPath() const {
    return dir_.path() + "/config/autostart/dodura.desktop";
  }

  ScopedTempDir dir_;
  ScopedEnvVar home_;
  ScopedEnvVar config_;
};

TEST_F(AutostartTest, PathFollowsTheXdgRules) {
  EXPECT_EQ(entryPath(), startupShortcutPath());
  {
    // A relative XDG_CONFIG_HOME is not valid and counts as unset.
    ScopedEnvVar relative("XDG_CONFIG_HOME", "config");
    EXPECT_EQ(dir_.path() + "/home/.config/autostart/dodura.desktop",
              startupShortcutPath());
  }
  ScopedEnvVar unset("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(dir_.path() + "/home/.config/autostart/dodura.desktop",
            startupShortcutPath());
}

TEST(StartupEntryTextTest, QuotesTheProgramAndEscapesEveryValue) {
  struct Case {
    const char* program;
    const char* directory;
    const char* exec;
    const char* path;
  };
  const Case kCases[] = {
      {"/opt/d/dodura", "/opt/d", R"(Exec="/opt/d/dodura" -startup)",
       "Path=/opt/d"},
      {"/my apps/dodura", "/my apps", R"(Exec="/my apps/dodura" -startup)",
       "Path=/my apps"},
      // Inside the quotes '"', '`', '$' and '\' take a backslash, '%' is
      // doubled; then the value escaping doubles every backslash.
      {"/a\"b`c$d%e/dodura", "/a\"b`c$d%e",
       R"(Exec="/a\\"b\\`c\\$d%%e/dodura" -startup)", "Path=/a\"b`c$d%e"},
      {"/w\\x/dodura", "/w\\x", R"(Exec="/w\\\\x/dodura" -startup)",
       R"(Path=/w\\x)"},
      {"/l\nm/dodura", "/l\nm", R"(Exec="/l\nm/dodura" -startup)",
       R"(Path=/l\nm)"},
      // Only a value's own first blank needs "\s".
      {" lead/dodura", " lead", R"(Exec=" lead/dodura" -startup)",
       R"(Path=\slead)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.program);
    std::string text = startupEntryText(c.program, c.directory);
    EXPECT_THAT(text, ::testing::StartsWith("[Desktop Entry]\n"));
    EXPECT_THAT(text, HasSubstr("\n" + std::string(c.exec) + "\n"));
    EXPECT_THAT(text, HasSubstr("\n" + std::string(c.path) + "\n"));
    EXPECT_THAT(text, HasSubstr("\nType=Application\n"));
  }
}

TEST_F(AutostartTest, CreatingTwiceLeavesOneEntryForThisProgram) {
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(createStartupShortcut());
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(createStartupShortcut());

  std::string program = programFile();
  std::string directory = fs::path(program).parent_path().string();
  EXPECT_EQ(entryPath() + "\n" + program + "\n" + directory + "\n", out);
  EXPECT_EQ(startupEntryText(program, directory), readFile(entryPath()));
  EXPECT_TRUE(startupShortcutExists());
  int entries = 0;
  for (const auto& entry :
       fs::directory_iterator(dir_.path() + "/config/autostart")) {
    EXPECT_EQ("dodura.desktop", entry.path().filename()) << entry.path();
    ++entries;
  }
  EXPECT_EQ(1, entries);
  // The folders it made are the user's own.
  struct stat st;
  ASSERT_EQ(0, ::stat((dir_.path() + "/config").c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
}

TEST_F(AutostartTest, RemovingDeletesTheEntryAndAMissingOneIsFine) {
  ASSERT_TRUE(createStartupShortcut());
  EXPECT_TRUE(removeStartupShortcut());
  EXPECT_FALSE(fs::exists(entryPath()));
  EXPECT_FALSE(startupShortcutExists());
  EXPECT_TRUE(removeStartupShortcut());
  EXPECT_EQ("", readFile("errorLog"));
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsLogged) {
  // The config "folder" is a file.
  ASSERT_TRUE(writeFileAtomic(dir_.path() + "/config", "x"));
  EXPECT_FALSE(createStartupShortcut());
  EXPECT_THAT(readFile("errorLog"),
              HasSubstr(": SetupServlet: CoCreateInstance " +
                        std::to_string(ENOTDIR) + "\n"));
}

TEST_F(AutostartTest, AnEntryThatCannotBeWrittenIsLoggedAndKept) {
  // Nothing can be renamed over a folder that holds something.
  fs::create_directories(entryPath() + "/inside");
  EXPECT_FALSE(createStartupShortcut());
  EXPECT_THAT(
      readFile("errorLog"),
      ::testing::ContainsRegex(": SetupServlet: QueryInterface [0-9]+\n"));
  EXPECT_TRUE(fs::is_directory(entryPath() + "/inside"));
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& entry :
       fs::directory_iterator(dir_.path() + "/config/autostart")) {
    ++entries;
  }
  EXPECT_EQ(1, entries);
}

}  // namespace
}  // namespace dodura
