/*
 * Tests that generateTree builds one JavaScript function from the bookmark and sample tables and
 * puts it in place of the marker in the dodura.js template; treeScript returns the result. The
 * fixture writes a message table and a template of head, marker and tail, and sets locale and
 * folder setting. build writes both XML files, reloads both book tables and then generates, in
 * that order. Expected scripts are assembled from helpers that each write one generated statement,
 * and scriptStrings decodes the literals back so escaping can be checked.
 */
#include "feeds/tree_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/book_table.h"
#include "platform/files.h"
#include "platform/scoped_temp_dir.h"

namespace dodura {
namespace {

// Head and tail around the marker in the test template, so an expected script is kScriptHead +
// function + kScriptTail.
constexpr char kScriptHead[] = "// tree menu code\n";
constexpr char kScriptTail[] = "\n// end\n";

void put(const std::string& name, const std::string& text) {
  std::filesystem::path path = mapPath(name);
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path());
  }
  std::ofstream(path, std::ios::binary) << text;
}

// The statement for one folder: closed selects leafNode, as the folder setting close gives;
// otherwise leafNode2.
std::string folderLine(const std::string& title, bool closed = false) {
  return std::string("aux1 = appendChild(foldersTree, ") +
         (closed ? "leafNode" : "leafNode2") + "(\"" + title + "\"));";
}

std::string bookLine(const std::string& link, const std::string& title,
                     const std::string& description,
                     const std::string& intval) {
  return "appendChild(aux1, generateDocEntry(\"" + link + "\", \"" + title +
         "\",\"" + description + "\",\"" + intval + "\"));";
}

std::string book(int seq, const std::string& title) {
  return "<book><seq>" + std::to_string(seq) + "</seq><link>dodura00" +
         std::to_string(seq) + ".rdf</link><title>" + title +
         "</title><description>d" + std::to_string(seq) +
         "</description><intval>1</intval><lastview></lastview></book>";
}

std::string userBookLine(int seq, const std::string& title) {
  return bookLine("dodura00" + std::to_string(seq) + ".rdf", title,
                  "d" + std::to_string(seq), "1");
}

std::string folder(const std::string& title, const std::string& books) {
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

// The start of every generated function: the variables and the root folder, titled by message 57
// in the us locale.
const char kRoot[] =
    "function generateTree() {var aux1, aux2, aux3;"
    "foldersTree = folderNode2(\"Bookmarks\");";

// The string literals of a script, decoded as JavaScript reads them (the
// escapes the generator writes: \\ \" \n \r \xHH \uHHHH).
std::vector<std::string> scriptStrings(const std::string& script) {
  std::vector<std::string> strings;
  for (size_t i = 0; i < script.size(); ++i) {
    // Text outside quotes is skipped. The inner loop stops on the closing quote and the outer ++i
    // steps past it, so each literal is read once.
    if (script[i] != '"') continue;
    std::string value;
    for (++i; i < script.size() && script[i] != '"'; ++i) {
      if (script[i] != '\\') {
        value += script[i];
        continue;
      }
      char e = script[++i];
      if (e == 'n') {
        value += '\n';
      } else if (e == 'r') {
        value += '\r';
      } else if (e == 'x') {
        value +=
            static_cast<char>(std::stoi(script.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else if (e == 'u') {
        int code = std::stoi(script.substr(i + 1, 4), nullptr, 16);
        value += static_cast<char>(0xE0 | (code >> 12));
        value += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        value += static_cast<char>(0x80 | (code & 0x3F));
        i += 4;
      } else {
        value += e;
      }
    }
    strings.push_back(value);
  }
  return strings;
}

class TreeScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_locale_ = settings().locale();
    saved_folder_ = settings().folder();
    setDebugSwitchesForTest(false, false);
    // Message 57 titles the root and 59 the samples folder; the ja language reads the second text
    // of each line.
    put("message.properties", "57|Bookmarks|B-ja\n59|Samples|S-ja\n");
    setMessageTable();
    // A template holding only the marker between head and tail, which each build fills.
    put("dodura.js",
        std::string(kScriptHead) + "*** tree menu ***" + kScriptTail);
    settings().setLocale("us");
    settings().setFolder("open");
  }
  void TearDown() override {
    settings().setLocale(saved_locale_);
    settings().setFolder(saved_folder_);
    // Removes what the tests wrote, then reloads the message and book tables from the files as
    // they now are.
    std::filesystem::remove_all("xml");
    std::filesystem::remove("message.properties");
    setMessageTable();
    setBookTable1();
    setBookTable2();
  }

  // Loads the tables from the two files and builds the script.
  void build(const std::string& bookmark_body, const std::string& samples) {
    // The bookmark body is wrapped in an XML declaration and a vemto root; the samples text is
    // written as given, even when empty.
    put("xml\\dodura.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">\n" +
            bookmark_body + "</vemto>\n");
    put("xml\\sample.xml", samples);
    // The tables are reloaded after the files are written and before generating, so the script
    // comes from these files.
    setBookTable1();
    setBookTable2();
    ASSERT_TRUE(generateTree());
  }

  ScopedTempDir dir_;
  std::string saved_locale_;
  std::string saved_folder_;
};

TEST_F(TreeScriptTest, GeneratedFunction) {
  const std::string sample =
      "<locale name=\"us\"><book><link>http://s/f?a=1&b=2</link>"
      "<title>s1</title><description>sd</description><intval>10</intval>"
      "</book></locale>";
  // The expected line holds the link as the generator writes it, which differs from the sample
  // file's text only where the & stood.
  const std::string sample_line =
      bookLine("http://s/f?a=1%123b=2", "s1", "sd", "10");
  struct Case {
    std::string name;
    std::string bookmark;
    std::string samples;
    std::string folder_setting;
    std::string function;
  };
  // In every case each folder gets its line even without books, and the Samples folder ends the
  // function even with no sample book.
  const std::vector<Case> cases = {
      {"no folders and no books", "", sample, "open",
       kRoot + folderLine("Samples") + sample_line + "}"},
      {"no sample books either", "", "", "open",
       kRoot + folderLine("Samples") + "}"},
      {"two folders, the second without books, one sample",
       folder("A", book(1, "b1") + book(2, "b2")) + folder("B", ""), sample,
       "open",
       kRoot + folderLine("A") + userBookLine(1, "b1") + userBookLine(2, "b2") +
           folderLine("B") + folderLine("Samples") + sample_line + "}"},
      {"books only in the third of three folders",
       folder("A", "") + folder("B", "") + folder("C", book(3, "c3")), "",
       "open",
       kRoot + folderLine("A") + folderLine("B") + folderLine("C") +
           userBookLine(3, "c3") + folderLine("Samples") + "}"},
      {"empty folders between and after",
       folder("A", book(1, "a")) + folder("B", "") + folder("C", book(2, "c")) +
           folder("D", "") + folder("E", ""),
       "", "open",
       kRoot + folderLine("A") + userBookLine(1, "a") + folderLine("B") +
           folderLine("C") + userBookLine(2, "c") + folderLine("D") +
           folderLine("E") + folderLine("Samples") + "}"},
      {"folder setting close closes every folder, samples too",
       folder("A", book(1, "b1")), sample, "close",
       kRoot + folderLine("A", true) + userBookLine(1, "b1") +
           folderLine("Samples", true) + sample_line + "}"},
      {"any other folder setting opens them", folder("A", ""), "", "Close",
       kRoot + folderLine("A") + folderLine("Samples") + "}"},
  };
  // Each case sets the folder setting and rebuilds. The last two cases show that only the exact
  // lower-case close closes folders.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().setFolder(c.folder_setting);
    build(c.bookmark, c.samples);
    EXPECT_EQ(treeScript(), kScriptHead + c.function + kScriptTail);
  }
}

// The title and folder name hold quotes, a backslash, a closing script tag and CR LF; the
// description holds multi-byte UTF-8.
TEST_F(TreeScriptTest, TextsCannotLeaveTheirStrings) {
  const std::string title = "say \"hi\" \\ </script><b>\r\nnext";
  const std::string description = "line\xE2\x80\xA8sep \xE3\x81\x82";
  build(folder("F\"", "<book><seq>1</seq><link>dodura001.rdf</link><title>" +
                          title + "</title><description>" + description +
                          "</description><intval>1</intval></book>"),
        "");
  std::string script = treeScript();
  EXPECT_EQ(script.find("</script"), std::string::npos);
  std::string function = script.substr(
      sizeof(kScriptHead) - 1,
      script.size() - (sizeof(kScriptHead) - 1) - (sizeof(kScriptTail) - 1));
  // The CR LF in the title must come out escaped, so the function has no raw line break.
  EXPECT_EQ(function.find('\n'), std::string::npos) << function;
  // The expected escapes: quote and backslash get a backslash before them, each < becomes \x3C,
  // and CR and LF become \r and \n.
  EXPECT_NE(function.find("say \\\"hi\\\" \\\\ \\x3C/script>\\x3Cb>\\r\\nnext"),
            std::string::npos)
      << function;
  // The script's string literals decode back to the texts, in call order.
  EXPECT_EQ(scriptStrings(function),
            (std::vector<std::string>{"Bookmarks", "F\"", "dodura001.rdf",
                                      title, description, "1", "Samples"}));
}

TEST_F(TreeScriptTest, MessagesFollowTheLanguage) {
  std::string saved_language = settings().language();
  settings().setLanguage("ja");
  build("", "");
  // The language is restored before checking, so a failed expectation still leaves it as it was
  // for later tests.
  settings().setLanguage(saved_language);
  EXPECT_EQ(treeScript(),
            kScriptHead +
                std::string("function generateTree() {var aux1, aux2, aux3;"
                            "foldersTree = folderNode2(\"B-ja\");") +
                folderLine("S-ja") + "}" + kScriptTail);
}

TEST_F(TreeScriptTest, RebuildsWholeAndKeepsTheLastGoodText) {
  build(folder("A", book(1, "b1")), "");
  const std::string first = treeScript();
  ASSERT_FALSE(first.empty());

  // Twice in a row: the same text, nothing of the first build left over.
  ASSERT_TRUE(generateTree());
  // Each generation replaces the whole text, so a second run gives the same script and not one
  // with its folders twice.
  EXPECT_EQ(treeScript(), first);

  // A file without the marker, then no file: the last text stays.
  put("dodura.js", "no marker here");
  // Without the marker, generation fails and treeScript keeps the previous text.
  EXPECT_FALSE(generateTree());
  EXPECT_EQ(treeScript(), first);
  std::filesystem::remove("dodura.js");
  // With the first debug switch on, the failure to open the missing file is expected in errorLog.
  setDebugSwitchesForTest(true, false);
  EXPECT_FALSE(generateTree());
  setDebugSwitchesForTest(false, false);
  EXPECT_EQ(treeScript(), first);
  std::string log;
  readWholeFile("errorLog", &log);
  EXPECT_NE(log.find("setJavaScript: fopen error at dodura.js\n"),
            std::string::npos);

  // Only the first marker is replaced; a new table shows on the next build.
  put("dodura.js", "*** tree menu ***|*** tree menu ***");
  build(folder("B", ""), "");
  EXPECT_EQ(treeScript(), kRoot + folderLine("B") + folderLine("Samples") +
                              "}|*** tree menu ***");
}

TEST_F(TreeScriptTest, InstalledScriptHoldsTheMarkerAndTheTreeFunctions) {
  // The shipped template from the source tree, so its marker and the functions the generated code
  // calls are checked together.
  std::filesystem::copy_file(
      std::filesystem::path(DODURA_SOURCE_DIR) / "install" / "dodura.js",
      "dodura.js", std::filesystem::copy_options::overwrite_existing);
  build(folder("A", book(1, "b1")), "");
  std::string script = treeScript();
  EXPECT_EQ(script.find("*** tree menu ***"), std::string::npos);
  EXPECT_NE(script.find(kRoot), std::string::npos);
  for (const char* name :
       {"var foldersTree", "function folderNode2(", "function leafNode(",
        "function leafNode2(", "function appendChild(",
        "function generateDocEntry(", "function drawTree("}) {
    EXPECT_NE(script.find(name), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace dodura
