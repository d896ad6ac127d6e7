/*
 * Tests the Exit item's text per language, and TrayWindow's handling of events. A FakeIcon counts
 * add and remove calls, and the close request counts its own calls. Each TEST_F gets a fresh
 * fixture, so every counter starts at zero.
 */
#include "shell/tray_window.h"

#include <optional>
#include <string>

#include "config/settings.h"
#include "gtest/gtest.h"
#include "tests/fixtures/scoped_state.h"

namespace dodura {
namespace {

TEST(ExitItemTextTest, FollowsTheLanguage) {
  struct Case {
    const char* language;
    const char* text;
  };
  // Only exact lowercase codes are translated: "FR", "ja " and unknown codes such as "pt" give the
  // English text.
  const Case cases[] = {
      {"de", "Ausgang (&X)"},
      {"es", "Salida (&X)"},
      {"fr", "Sortie (&X)"},
      {"it", "Uscita (&X)"},
      // U+7D42 U+4E86.
      {"ja", "\xE7\xB5\x82\xE4\xBA\x86 (&X)"},
      {"en", "Exit (&X)"},
      {"", "Exit (&X)"},
      {"FR", "Exit (&X)"},
      {"ja ", "Exit (&X)"},
      {"pt", "Exit (&X)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, exitItemText(c.language))
        << "language \"" << c.language << "\"";
  }
}

class FakeIcon : public TrayIcon {
 public:
  // Counts calls so tests can check how many times the window added or removed the icon.
  void add() override { ++adds; }
  void remove() override { ++removes; }
  int adds = 0;
  int removes = 0;
};

class TrayWindowTest : public ::testing::Test {
 protected:
  ScopedSettings scoped_settings_;
  FakeIcon icon_;
  int closes_ = 0;
  // Declared last so that icon_ and closes_ already exist when the window is built. The window
  // holds a reference to the icon and a lambda that increments closes_.
  TrayWindow window_{icon_, [this] { ++closes_; }};
};

// Each taskbar restart adds the icon again without a remove in between. One create and two
// restarts make 3 adds and 0 removes.
TEST_F(TrayWindowTest, IconIsAddedAtCreationAndAgainAfterEveryTaskbarRestart) {
  window_.onCreate();
  EXPECT_EQ(1, icon_.adds);
  window_.onTaskbarCreated();
  window_.onTaskbarCreated();
  EXPECT_EQ(3, icon_.adds);
  EXPECT_EQ(0, icon_.removes);
  window_.onDestroy();
  EXPECT_EQ(1, icon_.removes);
  EXPECT_EQ(0, closes_);
}

TEST_F(TrayWindowTest, OnlyTheExitCommandRequestsClose) {
  // The values on both sides of kExitCommand are tried too, so only the exact value requests
  // close.
  for (int command : {0, 1, 128, 130, kExitCommand - 1, kExitCommand + 1}) {
    window_.onCommand(command);
    EXPECT_EQ(0, closes_) << "command " << command;
  }
  window_.onCommand(kExitCommand);
  EXPECT_EQ(1, closes_);
  EXPECT_EQ(0, icon_.adds + icon_.removes);
}

// The menu is read when it opens, so a language changed meanwhile shows.
TEST_F(TrayWindowTest, RightButtonGivesTheMenuTextOfTheLanguageOfTheMoment) {
  // Assumes the language setting at the start is not one of the translated codes.
  EXPECT_EQ("Exit (&X)", window_.onMouse(TrayMouse::kRightButtonDown));
  settings().setLanguage("fr");
  EXPECT_EQ("Sortie (&X)", window_.onMouse(TrayMouse::kRightButtonDown));
  settings().setLanguage("ja");
  EXPECT_EQ("\xE7\xB5\x82\xE4\xBA\x86 (&X)",
            window_.onMouse(TrayMouse::kRightButtonDown));
}

TEST_F(TrayWindowTest, OtherMouseActionsDoNothing) {
  // onCreate is the only add, so adds stays at 1 as long as no mouse action touches the icon.
  window_.onCreate();
  for (TrayMouse action :
       {TrayMouse::kLeftButtonDown, TrayMouse::kLeftDoubleClick,
        TrayMouse::kMiddleButtonDown, TrayMouse::kWheel}) {
    EXPECT_EQ(std::nullopt, window_.onMouse(action))
        << static_cast<int>(action);
  }
  EXPECT_EQ(1, icon_.adds);
  EXPECT_EQ(0, icon_.removes);
  EXPECT_EQ(0, closes_);
}

}  // namespace
}  // namespace dodura
