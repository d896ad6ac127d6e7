/*
 * Checks SharedLibrary against two stub libraries whose paths come from build macros, and against
 * a path that does not exist: symbol gives an address only for an exported name of a loaded
 * library.
 */
#include "platform/library.h"

#include "gtest/gtest.h"

namespace dodura {
namespace {

TEST(SharedLibraryTest, FindsExportedFunctions) {
  SharedLibrary library(DODURA_TOOLBAR_STUB);
  ASSERT_TRUE(library.loaded()) << library.error();
  auto entry = reinterpret_cast<int (*)()>(library.symbol("DllRegisterServer"));
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(nullptr, library.symbol("NoSuchEntry"));
}

TEST(SharedLibraryTest, MissingLibraryOrEntryGivesNull) {
  SharedLibrary missing("/nonexistent/zudovoza.so");
  EXPECT_FALSE(missing.loaded());
  EXPECT_FALSE(missing.error().empty());
  EXPECT_EQ(nullptr, missing.symbol("DllRegisterServer"));

  // A library that loads but exports neither entry still gives null.
  SharedLibrary empty(DODURA_TOOLBAR_STUB_EMPTY);
  ASSERT_TRUE(empty.loaded()) << empty.error();
  EXPECT_EQ(nullptr, empty.symbol("DllRegisterServer"));
  EXPECT_EQ(nullptr, empty.symbol("DllUnregisterServer"));
}

}  // namespace
}  // namespace dodura
