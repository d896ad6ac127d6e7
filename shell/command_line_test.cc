/*
 * Checks the command-line helpers against tables of inputs and expected results, and checks
 * afterAction against each action word. Each failure message carries the input that failed.
 */
#include "shell/command_line.h"

#include "gtest/gtest.h"
#include "shell/actions.h"

namespace dodura {
namespace {

TEST(CommandLineTest, ArgumentFromTheLine) {
  struct Case {
    const char* line;
    const char* argument;
  };
  // "\"/opt/dodura\" " ends in the quote-blank pair itself, so the argument is empty.
  const Case cases[] = {
      {"\"/opt/my apps/dodura\" -install", "-install"},
      {"/opt/dodura -install", "-install"},
      {"\"/opt/dodura\" ", ""},
      {"/opt/dodura", ""},
      {"\"/opt/dodura\" -startup", "-startup"},
      {"\"/opt/dodura\" a \"b\" c", "c"},  // after the last quote-blank pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.argument, commandArgument(c.line)) << c.line;
  }
}

// buildCommandLine always writes the quote-blank pair, so commandArgument gives back every
// argument after it, joined by blanks: {"a", "b"} comes back as "a b", not "a".
TEST(CommandLineTest, RebuiltLineGivesBackTheArgument) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    const char* line;
    const char* argument;
  };
  // With no arguments the built line keeps its trailing blank after the closing quote.
  const Case cases[] = {
      {"/opt/dodura", {}, "\"/opt/dodura\" ", ""},
      {"/opt/my apps/dodura", {}, "\"/opt/my apps/dodura\" ", ""},
      {"/opt/dodura", {"-install"}, "\"/opt/dodura\" -install", "-install"},
      {"/opt/dodura", {"a", "b"}, "\"/opt/dodura\" a b", "a b"},
  };
  for (const Case& c : cases) {
    std::string line = buildCommandLine(c.program, c.args);
    EXPECT_EQ(c.line, line);
    EXPECT_EQ(c.argument, commandArgument(line)) << line;
  }
}

TEST(CommandLineTest, FileFromTheLine) {
  struct Case {
    const char* line;
    const char* file;
  };
  const Case cases[] = {
      {"\"/opt/my apps/dodura\" -install", "/opt/my apps/dodura"},
      {"\"/opt/dodura\" ", "/opt/dodura"},
      {"/opt/dodura -install", "/opt/dodura"},
      {"/opt/dodura", "/opt/dodura"},
      // Up to the last quote of the line, wherever it stands.
      {"\"/opt/dodura\" a \"b\"", "/opt/dodura\" a \"b"},
      {"\"/opt/dodura -x", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.file, commandFile(c.line)) << c.line;
  }
  // A path with a blank survives the build-then-read round trip because the built line quotes it.
  EXPECT_EQ("/opt/my apps/dodura",
            commandFile(buildCommandLine("/opt/my apps/dodura", {"-x"})));
}

TEST(CommandLineTest, Directory) {
  EXPECT_EQ("/opt/d", commandDirectory("/opt/d/dodura"));
  EXPECT_EQ("", commandDirectory("dodura"));
}

// Only the exact uninstall words, compared whole and case-sensitive, give kEnd; any other word,
// including "", starts normally.
TEST(CommandLineTest, ActionWordsDecideStartOrEnd) {
  struct Case {
    const char* argument;
    AfterAction then;
  };
  const Case cases[] = {
      {"-install", AfterAction::kNormalStart},
      {"-uninstall", AfterAction::kEnd},
      {"-installie", AfterAction::kNormalStart},
      {"-uninstallie", AfterAction::kEnd},
      {"-installft", AfterAction::kNormalStart},
      {"-uninstallft", AfterAction::kEnd},
      {"-installff", AfterAction::kNormalStart},
      {"-uninstallff", AfterAction::kEnd},
      {"-startup", AfterAction::kNormalStart},
      {"", AfterAction::kNormalStart},
      {"-UNINSTALL", AfterAction::kNormalStart},   // case matters
      {"-uninstall ", AfterAction::kNormalStart},  // compared whole
      {"whatever", AfterAction::kNormalStart},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.then, afterAction(c.argument)) << c.argument;
  }
}

}  // namespace
}  // namespace dodura
