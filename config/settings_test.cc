/*
 * Tests Settings against the file "dodura.properties": the defaults for a missing file, how lines
 * are read, the opensearch line on a round trip, effectivePerpage, the local addresses, a save
 * that fails part way, and setters racing with saves. Tests that touch the file run inside their
 * own ScopedTempDir and use a fresh Settings rather than the process-wide one. Only LocalAddresses
 * uses settings(), and it restores the port it changed.
 */
#include "config/settings.h"

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/files.h"
#include "platform/scoped_file_size_limit.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

// Binary mode keeps "\r\n" in the case text as written.
void writeFile(const std::string& name, const std::string& text) {
  std::ofstream(name, std::ios::binary) << text;
}

std::string readFile(const std::string& name) {
  std::string text;
  readWholeFile(name, &text);
  return text;
}

// This is exactly what save() writes after a load with no file: google and technorati lines with
// empty values, perpage last, and no opensearch line.
const char kDefaultsFile[] =
    "width=800\nheight=300\nport=8080\nlocale=us\nlanguage=en\ngoogle=\n"
    "technorati=\nyahoo=tarwex47\nprimary=yahoo\nbrowser=explorer\n"
    "folder=open\nhighlight=on\nzigzag=on\npopup=on\nperpage=6\n";

TEST(SettingsTest, MissingFileGivesDefaultsAndFirstSaveWritesAllLines) {
  ScopedTempDir dir;
  Settings s;
  EXPECT_FALSE(s.load());
  EXPECT_EQ("800", s.width());
  EXPECT_EQ("8080", s.port());
  EXPECT_EQ("yahoo", s.primary());
  EXPECT_EQ("yahoo", s.currentEngine());
  EXPECT_EQ(6, s.perpage());
  ASSERT_TRUE(s.save());
  EXPECT_EQ(kDefaultsFile, readFile("dodura.properties"));
}

TEST(SettingsTest, LinesOfTheFile) {
  struct Case {
    const char* file;
    const char* port;
    const char* primary;
    const char* width;
    int perpage;
  };
  // The cases show that the first letter's case matters ("Port=" and "Width=" are ignored), that
  // the last line of a key wins, that blanks after "=" are kept, and that a CRLF line end loses
  // its CR.
  const Case cases[] = {
      // Only a browser line: every other key empty, perpage 0, except the
      // port, which a program needs to listen at all.
      {"browser=firefox\n", "8080", "", "", 0},
      {"perpage=abc\n", "8080", "", "", 0},
      {"perpage=8 \n", "8080", "", "", 8},
      {"port= 80\n", " 80", "", "", 0},
      {"port=80\n", "80", "", "", 0},
      {"port=\n", "", "", "", 0},
      {"Port=81\n", "8080", "", "", 0},
      {"Width=10\nwidth=20\n", "8080", "", "20", 0},
      {"primary=google\nprimary=yahoo\n", "8080", "yahoo", "", 0},
      {"primary=rss", "8080", "rss", "", 0},  // no final line break
      {"port=8080\r\nprimary=google\r\n", "8080", "google", "", 0},
      {"width=1=2\nunknown=3\n", "8080", "", "1=2", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScopedTempDir dir;
    writeFile("dodura.properties", c.file);
    Settings s;
    // load() reports that the file was found even when none of its lines match a key.
    EXPECT_TRUE(s.load());
    EXPECT_EQ(c.port, s.port());
    EXPECT_EQ(c.primary, s.primary());
    // The current engine always follows primary after a load, whatever the file holds.
    EXPECT_EQ(c.primary, s.currentEngine());
    EXPECT_EQ(c.width, s.width());
    EXPECT_EQ(c.perpage, s.perpage());
  }
}

// The engine of the user's own comes after the other keys and only when set,
// so the files of everyone else stay as they were.
TEST(SettingsTest, OpenSearchLineRoundTrip) {
  ScopedTempDir dir;
  writeFile("dodura.properties", kDefaultsFile);
  Settings s;
  ASSERT_TRUE(s.load());
  EXPECT_EQ("", s.openSearch());
  ASSERT_TRUE(s.save());
  EXPECT_EQ(kDefaultsFile, readFile("dodura.properties"));

  // The "&", "=" and "{searchTerms}" of the address must come back unchanged after the save and
  // reload.
  const std::string address = "https://h/search?q={searchTerms}&format=rss";
  s.setOpenSearch(address);
  ASSERT_TRUE(s.save());
  EXPECT_EQ(std::string(kDefaultsFile) + "opensearch=" + address + "\n",
            readFile("dodura.properties"));
  Settings reread;
  ASSERT_TRUE(reread.load());
  EXPECT_EQ(address, reread.openSearch());
  EXPECT_EQ("yahoo", reread.primary());
  EXPECT_EQ(6, reread.perpage());
}

// No file is touched here, so no temporary folder is needed.
TEST(SettingsTest, PerpageBelowOneCountsAsSixWhereItSizesThings) {
  Settings s;
  for (int stored : {0, -3, 1, 8}) {
    s.setPerpage(stored);
    EXPECT_EQ(stored, s.perpage());
    EXPECT_EQ(stored < 1 ? 6 : stored, s.effectivePerpage()) << stored;
  }
}

TEST(SettingsTest, LocalAddresses) {
  struct Case {
    const char* port;
    const char* base;
  };
  const Case cases[] = {
      {"80", "http://localhost"},
      {"8080", "http://localhost:8080"},
      {" 80", "http://localhost: 80"},
      {"", "http://localhost:"},
  };
  // localBaseUrl reads the process-wide record, so the port is saved and restored around the
  // cases.
  std::string saved = settings().port();
  for (const Case& c : cases) {
    settings().setPort(c.port);
    EXPECT_EQ(c.base, localBaseUrl()) << c.port;
    EXPECT_EQ(std::string("<a href=\"") + c.base, localLinkPrefix()) << c.port;
  }
  settings().setPort(saved);
}

TEST(SettingsTest, FailedSaveLeavesOldFileWhole) {
  ScopedTempDir dir;
  writeFile("dodura.properties", "primary=google\n");
  Settings s;
  s.load();
  s.setPrimary("rss");
  bool saved;
  {
    // A file size limit below the settings text makes the write fail part
    // way, as a full disk would.
    ScopedFileSizeLimit limit(16);
    saved = s.save();
  }
  // The values in memory stay ("rss"), the old file stays whole, and the single directory entry
  // shows that nothing was left beside the settings file.
  EXPECT_FALSE(saved);
  EXPECT_EQ("primary=google\n", readFile("dodura.properties"));
  EXPECT_EQ("rss", s.primary());
  EXPECT_EQ(1u, std::distance(std::filesystem::directory_iterator("."),
                              std::filesystem::directory_iterator()));
}

// Four threads each make 200 rounds of setters and reads. Each thread also saves every 20th round
// (i = 0, 20, ..., 180), which is ten saves per thread, all racing with the other threads'
// setters.
TEST(SettingsTest, ConcurrentSettersReadersAndSaves) {
  ScopedTempDir dir;
  Settings s;
  s.load();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&s, t] {
      for (int i = 0; i < 200; ++i) {
        s.setPrimary(t % 2 ? "google" : "technorati");
        s.setPerpage(i % 10);
        (void)s.primary();
        if (i % 20 == 0) s.save();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // After the join no setter runs, so this save holds the final values, and rereading the file
  // must give them back.
  ASSERT_TRUE(s.save());
  // The last save holds one line per key, whatever the interleaving was.
  Settings reread;
  reread.load();
  EXPECT_EQ(s.primary(), reread.primary());
  EXPECT_EQ(s.perpage(), reread.perpage());
  EXPECT_EQ(s.fileText(), readFile("dodura.properties"));
}

}  // namespace
}  // namespace dodura
