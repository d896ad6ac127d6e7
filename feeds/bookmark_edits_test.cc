/*
 * Tests the bookmark edits on texts built by small helpers that write book, folder and whole-file
 * elements in the bookmark file's layout. Each expected text can then be stated as the same
 * helpers called with the changed arguments. The tests cover the typed/stored text round trip,
 * matching rows by number rather than position, and rows that change nothing. They also cover
 * repeated submissions, repeated numbers, malformed elements, book headings, and folder renames,
 * counts and inserts.
 */
#include "feeds/bookmark_edits.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace dodura {
namespace {

constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<vemto version=\"1.0\">\n";

// A complete book element whose link is the number padded to three digits; seq 5 gives
// "dodura005.rdf", which the change tests expect back in BookFileChange::link.
std::string book(int seq, const std::string& title,
                 const std::string& description = "") {
  char link[32];
  std::snprintf(link, sizeof link, "dodura%03d.rdf", seq);
  return "<book><seq>" + std::to_string(seq) + "</seq><link>" + link +
         "</link><title>" + title + "</title><description>" + description +
         "</description><intval>1</intval><lastview></lastview></book>";
}

// A folder element: its title, a newline, then the books as given.
std::string folder(const std::string& title, const std::string& books) {
  return "<folder><title>" + title + "</title>\n" + books + "</folder>\n";
}

std::string bookmarks(const std::string& folders) {
  return kHead + folders + "</vemto>\n";
}

// A page row; remove defaults to false, so only the rows that pass true delete their book.
BookRow row(int seq, std::optional<std::string> title,
            std::optional<std::string> description = std::nullopt,
            bool remove = false) {
  return BookRow{seq, std::move(title), std::move(description), remove};
}

TEST(BookmarkEditsTest, StoredTextsComeBackUnchangedThroughAForm) {
  const struct {
    const char* typed;
    const char* stored;
  } cases[] = {
      {"My \"best\"", "My \"best\""},
      {"a < b > c", "a &lt; b &gt; c"},
      {"<script>x</script>", "&lt;script&gt;x&lt;/script&gt;"},
      {"Tom & Jerry", "Tom & Jerry"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(c.stored, storedBookText(c.typed));
    EXPECT_EQ(c.typed, typedBookText(c.stored));
  }
  // Whatever a file holds without bare angle brackets survives a save.
  for (const char* stored :
       {"&amp;lt;", "&lt;&lt;&gt;", "a &quot;b&quot;", "&#60;x", "&l&lt;t;"}) {
    SCOPED_TRACE(stored);
    EXPECT_EQ(stored, storedBookText(typedBookText(stored)));
  }
}

// Book 1 (element 0) is removed and book 5 (element 2) is edited.
TEST(BookmarkEditsTest, RowsFindTheirBooksByNumberNotPosition) {
  std::string text = bookmarks(folder("F", book(1, "One") + book(2, "Two")) +
                               folder("G", book(5, "Five", "d5")));
  // Rows out of file order: the page was made before book 2 arrived, and
  // row 1 now sits where book 2 is in the file.
  std::vector<BookFileChange> changes = applyBookRows(
      text,
      {row(5, "New five", "new d5"), row(1, std::nullopt, std::nullopt, true)});
  EXPECT_EQ(bookmarks(folder("F", book(2, "Two")) +
                      folder("G", book(5, "New five", "new d5"))),
            text);
  // Changes come in file order, so book 1's removal is first even though its row came second.
  ASSERT_EQ(2u, changes.size());
  EXPECT_EQ("dodura001.rdf", changes[0].link);
  EXPECT_TRUE(changes[0].remove);
  EXPECT_EQ("dodura005.rdf", changes[1].link);
  EXPECT_FALSE(changes[1].remove);
  EXPECT_EQ("New five", changes[1].title);
  EXPECT_EQ("new d5", changes[1].description);
}

TEST(BookmarkEditsTest, RowsWithoutTheirBookOrWithoutChangesTouchNothing) {
  const std::string original =
      bookmarks(folder("F", book(1, "One", "d1") + book(2, "Two")));
  const struct {
    const char* name;
    std::vector<BookRow> rows;
  } cases[] = {
      {"removed before", {row(7, "X", "Y", true), row(8, "Z")}},
      {"same texts", {row(1, "One", "d1"), row(2, "Two", "")}},
      {"nothing sent", {row(1, std::nullopt), row(2, std::nullopt)}},
      {"no rows", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = original;
    EXPECT_TRUE(applyBookRows(text, c.rows).empty());
    EXPECT_EQ(original, text);
  }
}

TEST(BookmarkEditsTest, MissingTitleKeepsTheTitleAndTheBookFileGetsBoth) {
  std::string text = bookmarks(folder("F", book(3, "Three", "old")));
  // The title is nullopt and so stays "Three"; the description "" differs from "old" and is
  // replaced, and the change carries both texts.
  std::vector<BookFileChange> changes =
      applyBookRows(text, {row(3, std::nullopt, "")});
  EXPECT_EQ(bookmarks(folder("F", book(3, "Three", ""))), text);
  ASSERT_EQ(1u, changes.size());
  EXPECT_EQ("Three", changes[0].title);
  EXPECT_EQ("", changes[0].description);
}

TEST(BookmarkEditsTest, RemovingTwiceRemovesOnce) {
  std::string text =
      bookmarks(folder("F", book(1, "One") + book(2, "Two") + book(3, "T")));
  const std::vector<BookRow> rows = {
      row(1, "One"), row(2, "Two", std::nullopt, true), row(3, "T")};
  // Rows 1 and 3 send their current titles, so only row 2's removal is a change.
  EXPECT_EQ(1u, applyBookRows(text, rows).size());
  const std::string once = text;
  // The same page sent again: book 3 now stands where book 2 stood.
  EXPECT_TRUE(applyBookRows(text, rows).empty());
  EXPECT_EQ(once, text);
  EXPECT_EQ(bookmarks(folder("F", book(1, "One") + book(3, "T"))), text);
}

TEST(BookmarkEditsTest, TwoRowsOfOneNumberTakeTwoBooks) {
  // Hand-edited files may repeat a number; each element is taken once.
  std::string text = bookmarks(folder("F", book(4, "A") + book(4, "B")));
  // Each row takes the first untaken element of number 4; the third finds none and is dropped.
  applyBookRows(text, {row(4, "A2"), row(4, "B2"), row(4, "C2")});
  EXPECT_EQ(bookmarks(folder("F", book(4, "A2") + book(4, "B2"))), text);
}

TEST(BookmarkEditsTest, MalformedBooksAreEditedWithoutSpillingOver) {
  // A title inside the description: only one of the two is rewritten, and
  // the rest of the file stays whole.
  std::string text =
      "<vemto><folder><book><seq>1</seq><description>x<title>t</title>"
      "</description></book><book><seq>2</seq><title>Two</title></book>"
      "</folder></vemto>";
  // Book 1's description span contains its title span; the title edit starts later and wins, and
  // the description edit is dropped. Row 2 sends nothing.
  applyBookRows(text, {row(1, "N", "D"), row(2, std::nullopt)});
  EXPECT_THAT(text, ::testing::EndsWith(
                        "</book><book><seq>2</seq><title>Two</title></book>"
                        "</folder></vemto>"));
  // A book without seq reads as number 0; one without a closing tag is not
  // a book.
  std::string odd = "<folder><book><title>A</title></book><book><seq>3</seq>";
  // The first book has no seq and reads as number 0; the unclosed second book is never found, so
  // the removal for 3 does nothing.
  applyBookRows(odd, {row(0, "Z"), row(3, std::nullopt, std::nullopt, true)});
  EXPECT_EQ("<folder><book><title>Z</title></book><book><seq>3</seq>", odd);
}

TEST(BookmarkEditsTest, BookHeadingIsTheFirstTitleAndDescription) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
      "<title>Old</title><description>od</description>\n<item><link>l"
      "</link><rssurl></rssurl><title>Page</title></item></vemto>\n";
  // Only the heading's title and description change; the item's later title stays "Page".
  setBookHeading(text, "New &lt;1&gt;", "");
  EXPECT_EQ(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><vemto version=\"1.0\">"
      "<title>New &lt;1&gt;</title><description></description>\n<item><link>l"
      "</link><rssurl></rssurl><title>Page</title></item></vemto>\n",
      text);
}

TEST(BookmarkEditsTest, FoldersRenamedCountedAndAdded) {
  std::string text = bookmarks(folder("A", book(1, "One")) + folder("B", "") +
                               folder("C", ""));
  EXPECT_EQ(3, folderElementCount(text));
  // Four titles for three folders: "beyond" has no folder, and the nullopt keeps "B".
  renameFolders(text, {"A2", std::nullopt, "C2", "beyond"});
  EXPECT_EQ(bookmarks(folder("A2", book(1, "One")) + folder("B", "") +
                      folder("C2", "")),
            text);

  // The new folder lands after the last folder, just before "</vemto>", and is counted as a
  // fourth.
  EXPECT_TRUE(insertFolder(text, "New &lt;f&gt;"));
  EXPECT_EQ(bookmarks(folder("A2", book(1, "One")) + folder("B", "") +
                      folder("C2", "") + folder("New &lt;f&gt;", "")),
            text);
  EXPECT_EQ(4, folderElementCount(text));

  // Only the first root end counts; without one nothing is added.
  std::string two = "<vemto></vemto></vemto>";
  EXPECT_TRUE(insertFolder(two, "T"));
  EXPECT_EQ("<vemto><folder><title>T</title>\n</folder>\n</vemto></vemto>",
            two);
  std::string none = "<vemto>";
  EXPECT_FALSE(insertFolder(none, "T"));
  EXPECT_EQ("<vemto>", none);
  // The head alone holds no folder element.
  EXPECT_EQ(0, folderElementCount(kHead));
}

}  // namespace
}  // namespace dodura
