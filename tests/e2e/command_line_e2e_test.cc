// The command line as the debug console shows it.
#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "tests/e2e/harness.h"

namespace dodura::e2e {
namespace {

using ::testing::HasSubstr;

TEST(CommandLineE2eTest, DebugWritingShowsTheArgumentAndTheProgramFile) {
  Program program;
  // Debug writing is the only switch set; the settings and environment are left empty.
  ASSERT_TRUE(program.start({{}, "debug.writer=on\n", {}})) << program.error();
  // The program is stopped before its standard output is read, so that every line it wrote is
  // there to match.
  program.stop();
  std::string out = program.standardOutput();
  // Nothing follows the colon on the argument line.
  EXPECT_THAT(out, HasSubstr("command argument: \n"));
  EXPECT_THAT(out,
              HasSubstr("command file: " + program.folder() + "/dodura\n"));
  EXPECT_THAT(out, HasSubstr("command directory: " + program.folder() + "\n"));
}

}  // namespace
}  // namespace dodura::e2e
