/*
 * Tests buildResultPage through a fixture that copies the installed message.properties into the
 * working directory, resets settings and search memory, and fills a ResultPageRequest and
 * SearchResults before each build. The engine row comes from a local table looked up by
 * request_.engine, the same way the servlet would pick one. One test compares a whole page byte
 * for byte; the others look for fragments, count markers, or cut a single cell's document.write
 * statement out of the page with cellStatement. The expected English texts are those of the
 * installed message table.
 */
#include "search/result_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "config/messages.h"
#include "config/settings.h"
#include "platform/scoped_temp_dir.h"
#include "search/engine.h"
#include "search/search_memory.h"
#include "tests/fixtures/text_count.h"

namespace dodura {
namespace {

using fixtures::countOf;

// The statement that writes result cell `index` (0-based).
std::string cellStatement(const std::string& page, int index) {
  // The marker matches both a cell that opens a row and a second-column cell, so the count follows
  // cells, not rows.
  const std::string marker = "<td id=\"vemto_cell\"";
  size_t at = std::string::npos;
  // Finds the index-th occurrence, each search starting one past the previous hit; returns "" when
  // the page has fewer cells.
  for (int i = 0; i <= index; ++i) {
    at = page.find(marker, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return "";
  }
  // Each cell is its own statement, so cutting from the nearest document.write(' before the marker
  // to the next "');\n" (4 characters, included) yields exactly that cell.
  size_t start = page.rfind("document.write('", at);
  size_t end = page.find("');\n", at);
  return page.substr(start, end + 4 - start);
}

// Rows as the engine table holds them, with the columns the page reads.
constexpr Engine kRows[] = {
    {.name = "yahoo",
     .kind = EngineKind::kService,
     .label = "Yahoo",
     .brand = "YahooCPM",
     .restrictionRadios = true},
    {.name = "google",
     .kind = EngineKind::kService,
     .label = "Google",
     .brand = "GoogleCPM",
     .restrictionRadios = true},
    {.name = "technorati",
     .kind = EngineKind::kService,
     .label = "Technorati",
     .brand = "TechnoratiCPM",
     .historyButtons = true},
    {.name = "icerocket",
     .kind = EngineKind::kService,
     .label = "IceRocket",
     .brand = "IceRocketCPM",
     .historyButtons = true},
    {.name = "rss", .kind = EngineKind::kFeed, .label = "RSS", .brand = "RSS"},
    {.name = "digger", .kind = EngineKind::kDigger, .label = "DIG"},
    {.name = "book", .kind = EngineKind::kBook, .nameMessage = 62},
};
// A default row: empty label and brand, so a name like "other" gets the title " - " plus the key
// and no label.
constexpr Engine kUnknownRow{};

// The row the search servlet hands the page for `name`.
const Engine& rowOf(std::string_view name) {
  // Returns the first row whose name matches, else the default row.
  for (const Engine& row : kRows) {
    if (row.name == name) return row;
  }
  return kUnknownRow;
}

class ResultPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The message file is copied before setMessageTable, and the expected texts (Search, Untitled,
    // Next) are its English messages.
    std::filesystem::copy_file(
        std::string(DODURA_SOURCE_DIR) + "/install/message.properties",
        "message.properties");
    settings().clear();
    settings().setPort("80");
    settings().setZigzag("off");
    settings().setPopup("off");
    // The height setting of 300 shows up as every frame's height.
    settings().setHeight("300");
    settings().setLanguage("en");
    setMessageTable();
    searchMemory().reset();
    // yahoo is the default because its row has restriction radios, which the full-page test
    // expects.
    request_.engine = "yahoo";
    request_.highlight = "off";
  }
  void TearDown() override {
    // The message table is reloaded after the copy is removed, so one test's table does not leak
    // into the next.
    settings().clear();
    searchMemory().reset();
    std::filesystem::remove("message.properties");
    setMessageTable();
  }

  // `count` rows, the first `used` of them holding a result each.
  void makeRows(int count, int used) {
    // assign resets every row to its default first, so rows from an earlier build never survive.
    results_.rows.assign(count, ResultRow{});
    for (int i = 0; i < used; ++i) {
      ResultRow& row = results_.rows[i];
      row.used = true;
      // Distinct URLs and titles per index let a cell be told apart from its neighbours.
      row.url = "http://site" + std::to_string(i) + ".example/page.html";
      row.title = "Title " + std::to_string(i);
    }
  }

  std::string build() {
    return buildResultPage(rowOf(request_.engine), request_, results_);
  }

  ScopedTempDir dir_;
  ResultPageRequest request_;
  SearchResults results_;
};

// The whole page for an empty request with two unused rows: page 0, empty key, no page numbers, a
// count of 0 and no navigation links.
TEST_F(ResultPageTest, PageWithoutKey) {
  makeRows(2, 0);
  // The reload URL keeps page 0 and empty web and search, exactly as the request holds them.
  const std::string reload =
      "doClick2(\\'http://localhost/SearchServlet?engine=yahoo&page=0&key=&web="
      "&search=\\')";
  const std::string expected =
      "<html><head><title>YahooCPM - </title><meta http-equiv=\"Content-Type\" "
      "content=\"text/html;charset=UTF-8\">"
      "<script><!--\n"
      "var name = navigator.appName;\n"
      "var ver = navigator.appVersion;\n"
      "var browser = 0;\n"
      "var ms = ver.indexOf('MSIE');\n"
      "if(ms != -1 && parseInt(ver.substring(ms+5, ms+6)) >= 4) browser = 1;\n"
      "else if(name == 'Netscape' && parseInt(ver.substring(0, 1)) >= 4) "
      "browser = 2;\n"
      "function doClick1(mode,url,rss) {\n"
      "win=window.open('/BookServlet?mode='+mode+'&url='+url+'&rss='+rss,"
      "'bookreader','width=600,height=300,location=no,menubar=no,resizable=yes,"
      "status=no,scrollbars=yes,toolbar=no');win.focus()\n"
      "}\n"
      "function doClick2(url) {\n"
      "var highlight = 'off';\n"
      "if(F1.highlight) {if(F1.highlight.checked) highlight = 'on';}\n"
      "var zigzag = 'off';\n"
      "if(F1.zigzag) {if(F1.zigzag.checked) zigzag = 'on';}\n"
      "window.open(url+'&highlight='+highlight+'&zigzag='+zigzag,'_self');\n"
      "}\n"
      "function doResize() {\n"
      "var width;\n"
      "if(browser == 1) width = document.body.clientWidth-5;\n"
      "else width=window.innerWidth-25;\n"
      "var t = document.getElementsByTagName('table');\n"
      "for(var i=0; i<t.length; i++) {if(t[i].id == 'vemto_table') "
      "t[i].width=width;}\n"
      "var w = width;\n"
      "if('off' == 'on') w = w/2;\n"
      "var c = document.getElementsByTagName('td');\n"
      "for(var i=0; i<c.length; i++) {if(c[i].id == 'vemto_cell') "
      "c[i].width=w;}\n"
      "var f = document.getElementsByTagName('iframe');\n"
      "for(i=0; i<f.length; i++) {f[i].width=w;}\n"
      "}\n"
      "window.onresize = doResize;\n"
      "//--></script>\n"
      "<style type=\"text/css\"><!--\n"
      "body { margin: 5; }\n"
      "a.ad:link {text-decoration: underline; color: green;}\n"
      "a.ad:active {text-decoration: underline; color: gray;}\n"
      "//--></style>\n"
      "</head><body onload=\"doResize();\"><a name=\"pagetop\">"
      "<script><!--\n"
      "var winWidth;\n"
      "if(browser == 1) winWidth = document.body.clientWidth-5;\n"
      "else winWidth=window.innerWidth-25;\n"
      "var cellWidth = winWidth/2;\n"
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\"  border=\"0\">');\n"
      "document.write('<tr><td>');\n"
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\" border=\"0\">');\n"
      "document.write('<form name=\"F1\" "
      "action=\"http://localhost/SearchServlet\" method=\"get\">');\n"
      "document.write('<tr><td><font size=\"5\">Yahoo</font></td>"
      "<td align=\"center\"><table><tr><td><td align=\"center\">"
      "<input type=\"text\" name=\"key\" value=\"\" size=\"40\" "
      "maxlength=\"200\" onfocus=\"this.select();\">"
      "<input type=\"hidden\" name=\"page\" value=\"1\">"
      "<input type=\"hidden\" name=\"engine\" value=\"yahoo\">"
      "<input type=\"hidden\" name=\"search\" value=\"web\">"
      "<input type=\"hidden\" name=\"lang\" value=\"en\">"
      "<input type=\"submit\" value=\" Search\">&nbsp;<br>"
      "<input type=\"checkbox\" name=\"highlight\" value=\"on\" id=\"highid\" "
      "onclick=\"" +
      reload +
      "\">"
      "<label title=\"Highlight the search words in the previews\" "
      "for=\"highid\"><b>Highlight</b></label>"
      "<input type=\"checkbox\" name=\"zigzag\" value=\"on\" id=\"zigzagid\" "
      "onclick=\"" +
      reload +
      "\">"
      "<label title=\"Show the results in two columns\" "
      "for=\"zigzagid\"><b>Two columns</b></label>"
      "<input type=\"radio\" name=\"web\" value=\"all\" id=\"allid\">"
      "<label for=\"allid\">The whole web</label>"
      "<input type=\"radio\" name=\"web\" value=\"lang\" id=\"langid\">"
      "<label for=\"langid\">Pages in my language</label>"
      "<input type=\"radio\" name=\"web\" value=\"locale\" id=\"localeid\">"
      "<label for=\"localeid\">Pages from my country</label>"
      "&nbsp;&nbsp;<font size=\"-1\">0&nbsp;results&nbsp;(0)</font>"
      "</td></tr></table></td><td></td><td align=\"right\">"
      "</td></tr></form></table></td></tr><tr><td>');\n"
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\" border=\"0\">');\n"
      "document.write('<tr><td id=\"vemto_cell\" "
      "width=\"'+winWidth+'\"></td></tr>');\n"
      "document.write('<tr><td id=\"vemto_cell\" "
      "width=\"'+winWidth+'\"></td></tr>');\n"
      "document.write('</table></td></tr><tr><td>');\n"
      "document.write('<table id=\"vemto_table\" width=\"'+winWidth+'\" "
      "cellpadding=\"0\" cellspacing=\"0\"><tr><td align=\"right\">"
      "<a href=\"#pagetop\"><font size=\"3\">Top</font></a>"
      "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;0&nbsp;results&nbsp;"
      "</td></tr></table></td></tr></table>');\n"
      "//--></script>\n"
      "</body></html>";
  EXPECT_EQ(build(), expected);
}

TEST_F(ResultPageTest, UsedCellInFull) {
  // One used row on page 1 in one-column mode.
  makeRows(1, 1);
  request_.key = "a+b";
  request_.page = 1;
  ResultRow& row = results_.rows[0];
  row.url = "http://h.example/a?x=1&y=2";
  // A title already HTML-escaped: its entities stay as they are and only the quote becomes \'.
  row.title = "It's &lt;b&gt;";
  row.date = "2006-01-02 03:04:05";
  row.summary = "sum";
  // The proxy URL carries the engine and key as received, followed by the row URL after
  // escapeLinkCopy.
  EXPECT_EQ(cellStatement(build(), 0),
            "document.write('<tr><td id=\"vemto_cell\" width=\"'+winWidth+'\">"
            "<a href=\"http://h.example/a?x=1&y=2\">It\\'s &lt;b&gt;</a>"
            "&nbsp;<font size=\"-1\">2006-01-02 03:04:05</font>"
            "<br><font size=\"-1\">sum</font>"
            "<br><iframe id=\"vemto_frame\" width=\"'+winWidth+'\" "
            "height=\"300\" src=\"http://localhost/ProxyServlet?engine=yahoo"
            "&key=a+b&url=http://h.example/a?x=1%123y=2\"></iframe><br>"
            "</td></tr>');\n");

  // Pop-ups open in a new window; an empty title shows message 17.
  settings().setPopup("on");
  row.title.clear();
  EXPECT_NE(build().find("<a href=\"http://h.example/a?x=1&y=2\" "
                         "target=\"_blank\">Untitled</a>"),
            std::string::npos);
}

TEST_F(ResultPageTest, RowShapes) {
  // row_starts counts cells that open a table row; cells counts every cell with the expected width
  // variable; frames counts used cells.
  struct Case {
    const char* zigzag;
    int perpage;
    int used;
    int row_starts;  // "<tr><td id=\"vemto_cell\""
    int cells;
    int frames;
    const char* cell_width;
  };
  // Two columns halve the row starts (6 cells in 3 rows), unused cells have no frame (3 of 6), and
  // with no used rows there are no frames at all.
  const std::vector<Case> cases = {
      {"off", 6, 6, 6, 6, 6, "winWidth"},
      {"on", 6, 6, 3, 6, 6, "cellWidth"},
      {"on", 6, 3, 3, 6, 3, "cellWidth"},
      {"off", 4, 0, 4, 4, 0, "winWidth"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "zigzag=" << c.zigzag << " perpage="
                                    << c.perpage << " used=" << c.used);
    settings().setZigzag(c.zigzag);
    makeRows(c.perpage, c.used);
    std::string page = build();
    EXPECT_EQ(countOf(page, "<tr><td id=\"vemto_cell\""), c.row_starts);
    EXPECT_EQ(countOf(page, "<td id=\"vemto_cell\" width=\"'+" +
                                std::string(c.cell_width) + "+'\">"),
              c.cells);
    EXPECT_EQ(countOf(page, "<iframe id=\"vemto_frame\" width=\"'+" +
                                std::string(c.cell_width) + "+'\""),
              c.frames);
    // doResize compares the escaped zigzag setting with 'on'.
    EXPECT_NE(page.find("if('" + std::string(c.zigzag) + "' == 'on')"),
              std::string::npos);
  }
  // Two columns: even cells open a row, odd ones close it; no "<br>" after
  // the frame.
  settings().setZigzag("on");
  makeRows(2, 2);
  std::string page = build();
  EXPECT_NE(cellStatement(page, 0).find("document.write('<tr><td "),
            std::string::npos);
  EXPECT_NE(cellStatement(page, 0).find("</iframe></td>');"),
            std::string::npos);
  EXPECT_NE(cellStatement(page, 1).find("document.write('<td "),
            std::string::npos);
  EXPECT_NE(cellStatement(page, 1).find("</iframe></td></tr>');"),
            std::string::npos);
  // The zigzag box is ticked from the setting even though the request says nothing about it.
  EXPECT_NE(page.find("checked><label title=\"Show the results"),
            std::string::npos);
}

TEST_F(ResultPageTest, PreviewSources) {
  struct Case {
    std::string engine;
    std::string key;
    std::string url;
    std::string permalink;
    std::string frame_switch;
    std::string feed_url;
    std::string source;
  };
  const std::string proxy = "http://localhost/ProxyServlet?engine=";
  // Each case follows one branch of previewSource, in the same order the page checks them.
  const std::vector<Case> cases = {
      {"yahoo", "k", "http://h/Report.PDF", "", "", "",
       "http://localhost/FileServlet?name=error1&ext=pdf"},
      {"yahoo", "k", "ftp://h/file", "", "", "",
       "http://localhost/FileServlet?name=error2"},
      {"yahoo", "k", "http://h/a?u=1&url=2", "", "", "",
       proxy + "yahoo&key=k&url=http://h/a?u=1%123%75%72%6C%3D2"},
      {"technorati", "k", "http://h/a", "http://h/p#c", "", "",
       proxy + "technorati&key=k&url=http://h/p#c"},
      {"digger", "http://h/", "http://h/pic.gif", "", "", "",
       "http://h/pic.gif"},
      {"digger", "http://h/", "http://h/page.html", "", "", "",
       proxy + "digger&key=http://h/&url=http://h/page.html"},
      // An image or an rss item is loaded directly only from a web address.
      {"digger", "x", "javascript://h/%0Aalert(1)/x.gif", "", "", "",
       "http://localhost/FileServlet?name=error2"},
      {"rss", "x", "http://h/item", "", "off", "", "http://h/item"},
      {"rss", "x", "javascript:alert(1)", "", "off", "",
       proxy + "rss&key=x&url=javascript:alert(1)"},
      {"rss", "x", "http://h/item", "", "", "",
       proxy + "rss&key=x&url=http://h/item"},
      // Books: interval and last reading unless the key is a local book
      // without a feed; the feed as a child page.
      {"book", "dodura001.rdf", "http://h/a", "", "", "",
       proxy + "book&key=dodura001.rdf"},
      {"book", "dodura001.rdf", "http://h/a", "", "", "http://h/f?a&b",
       proxy + "book&key=dodura001.rdf&intval=10&lastview=1136170000"
               "&child=rss&url=http://h/f?a%123b"},
      {"book", "folder1", "http://h/a", "", "", "",
       proxy + "book&key=folder1&intval=10&lastview=1136170000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine << " " << c.url);
    request_.engine = c.engine;
    request_.key = c.key;
    // Every case gets an interval and a last reading, so only the book rule decides whether they
    // appear in the source.
    request_.intval = "10";
    request_.lastview = "1136170000";
    makeRows(1, 1);
    ResultRow& row = results_.rows[0];
    row.url = c.url;
    row.permalink = c.permalink;
    row.frameSwitch = c.frame_switch;
    row.feedUrl = c.feed_url;
    // On failure, the cell is printed to show the source that was actually built.
    EXPECT_NE(build().find("src=\"" + c.source + "\"></iframe>"),
              std::string::npos)
        << cellStatement(build(), 0);
  }
}

TEST_F(ResultPageTest, NavigationLinks) {
  const std::string link = "<a href=\"http://localhost/SearchServlet?engine=";
  struct Case {
    std::string engine;
    int page;
    std::vector<int> numbers;
    std::string header_links;  // previous and next, in the header
    std::string footer;        // previous, numbers, count, next
  };
  // The tail shared by every yahoo link: key, lang, then web and search.
  const std::string tail = "&key=k&lang=en&web=lang&search=web\">";
  const std::vector<Case> cases = {
      // Page 1 has no previous link; the next one only when listed.
      {"yahoo", 1, {}, "", "12&nbsp;results&nbsp;"},
      {"yahoo",
       1,
       {1, 2},
       link + "yahoo&page=2" + tail + "<font size=\"3\">Next</font></a>",
       "<b>1</b>&nbsp;" + link + "yahoo&page=2" + tail + "2</a>&nbsp;" +
           "12&nbsp;results&nbsp;" + link + "yahoo&page=2" + tail +
           "<font size=\"3\">Next</font></a>"},
      {"yahoo",
       2,
       {1, 2, 0, -1},
       link + "yahoo&page=1" + tail +
           "<font size=\"3\">Previous</font></a>&nbsp;",
       link + "yahoo&page=1" + tail +
           "<font size=\"3\">Previous</font></a>&nbsp;" + link +
           "yahoo&page=1" + tail + "1</a>&nbsp;<b>2</b>&nbsp;" +
           "12&nbsp;results&nbsp;"},
      // The digger's links carry the mode, the feeds' interval and reading.
      {"digger",
       1,
       {1, 2},
       link + "digger&page=2&key=k&lang=en&mode=leaf\">" +
           "<font size=\"3\">Next</font></a>",
       ""},
      {"rss",
       1,
       {1, 2},
       link + "rss&page=2&key=k&lang=en&intval=10&"
              "lastview=99\"><font size=\"3\">Next</font></a>",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine << " page " << c.page);
    request_.engine = c.engine;
    request_.key = "k";
    request_.page = c.page;
    request_.web = "lang";
    request_.search = "web";
    request_.mode = "leaf";
    request_.intval = "10";
    request_.lastview = "99";
    // One unused row keeps the cells out of the way; only the links and the count matter here.
    makeRows(1, 0);
    results_.totalCount = 12;
    // The page numbers are first reset to zeros, then filled by index, so entries left at 0 are
    // skipped by the page.
    results_.pageNumbers = {};
    for (size_t i = 0; i < c.numbers.size(); ++i) {
      results_.pageNumbers[i] = c.numbers[i];
    }
    std::string page = build();
    // The header's links sit between the right-hand cell's opening and the form's end; an empty
    // header_links means no previous or next link.
    EXPECT_NE(page.find("<td align=\"right\">" + c.header_links +
                        "</td></tr></form>"),
              std::string::npos);
    // Only the yahoo cases check the footer; the digger and rss cases check the extra parameters
    // in the header.
    if (!c.footer.empty()) {
      EXPECT_NE(page.find("&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;" + c.footer +
                          "</td></tr></table></td></tr></table>');\n"),
                std::string::npos);
    }
  }
}

TEST_F(ResultPageTest, DigAndHistoryButtons) {
  makeRows(1, 1);
  results_.rows[0].url = "http://h/a?b&c";
  results_.rows[0].feedUrl = "http://h/feed";
  // technorati has historyButtons and dig links are off by default, so the history button appears
  // and no dig icon does.
  request_.engine = "technorati";
  std::string page = build();
  EXPECT_EQ(page.find("image/digs.gif"), std::string::npos);
  EXPECT_NE(page.find("&nbsp;&nbsp;<input type=\"image\" "
                      "src=\"image/clock.gif\" title=\"Recent items of the "
                      "feed\" onclick=\"doClick1(\\'history\\',\\'http://h/"
                      "a?b%123c\\',\\'http://h/feed\\')\">"),
            std::string::npos);
  // Each history rule by engine.
  struct Case {
    const char* engine;
    const char* key;
    const char* intval;
    const char* row_feed;
    const char* page_feed;
    bool shown;
  };
  // One case for each branch of showsHistoryButton: engine flag, a plain service, the two book
  // keys with and without a feed or an interval, and rss with and without request.feedUrl.
  const Case cases[] = {
      {"icerocket", "k", "", "", "", true},
      {"yahoo", "k", "", "http://h/f", "", false},
      {"book", "dodura001.rdf", "", "http://h/f", "", true},
      {"book", "dodura001.rdf", "10", "", "", false},
      {"book", "folder", "10", "", "", true},
      {"book", "folder", "", "http://h/f", "", false},
      {"rss", "http://h/", "", "", "", true},
      {"rss", "http://h/", "", "", "http://h/site", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.engine << " " << c.key);
    request_.engine = c.engine;
    request_.key = c.key;
    request_.intval = c.intval;
    request_.feedUrl = c.page_feed;
    // Only the row's feed changes between cases; the first row stays used.
    results_.rows[0].feedUrl = c.row_feed;
    EXPECT_EQ(build().find("image/clock.gif") != std::string::npos, c.shown);
  }

  // Dig links, once switched on, on every engine: leaf from a digger page.
  searchMemory().setDigLinks("on");
  request_.engine = "yahoo";
  EXPECT_NE(build().find("&nbsp;<a href=\"http://localhost/SearchServlet?"
                         "engine=digger&page=1&mode=root&key=http://h/"
                         "a?b%123c\" target=\"_blank\"><img "
                         "src=\"image/digs.gif\" title=\"Dig this site\" "
                         "style=\"border-width:0\"></a>"),
            std::string::npos);
  request_.engine = "digger";
  // Built from a digger page, the dig link asks for mode=leaf instead of root.
  EXPECT_NE(build().find("mode=leaf&key="), std::string::npos);
}

TEST_F(ResultPageTest, HeaderByEngineAndLanguage) {
  makeRows(1, 0);
  request_.engine = "icerocket";
  // shownKey is given already escaped, as the servlet hands it over.
  request_.shownKey = "a &amp; b";
  request_.highlight = "on";
  results_.resultInfo = "0.12";
  // icerocket has no restriction radios, so the page gets a hidden web=lang and no radio at all.
  std::string page = build();
  EXPECT_NE(page.find("<title>IceRocketCPM - a &amp; b</title>"),
            std::string::npos);
  EXPECT_NE(page.find("<input type=\"hidden\" name=\"web\" value=\"lang\">"
                      "<input type=\"hidden\" name=\"lang\" value=\"en\">"),
            std::string::npos);
  EXPECT_EQ(page.find("type=\"radio\""), std::string::npos);
  EXPECT_NE(page.find("\\')\" checked><label title=\"Highlight"),
            std::string::npos);
  EXPECT_NE(page.find("<td align=\"right\"><font size=\"-1\">0.12&nbsp;"
                      "seconds&nbsp;</font><br>"),
            std::string::npos);

  // Japanese: small labels, Japanese messages, lang=ja.
  settings().setLanguage("ja");
  request_.engine = "google";
  // web=locale ticks the third radio.
  request_.web = "locale";
  page = build();
  EXPECT_NE(page.find("<font size=\"-1\"><label title=\""), std::string::npos);
  EXPECT_NE(page.find("value=\"locale\" id=\"localeid\" checked><font "
                      "size=\"-1\"><label for=\"localeid\">日本のページ</label>"
                      "</font>"),
            std::string::npos);
  EXPECT_NE(page.find("name=\"lang\" value=\"ja\""), std::string::npos);
  EXPECT_NE(page.find("<font size=\"5\">Google</font>"), std::string::npos);

  settings().setLanguage("en");
  struct Case {
    const char* engine;
    std::string title;
    const char* label;
    const char* hidden;  // the engine's own hidden field, or ""
  };
  // Title, header label and the engine's own hidden field for each kind; for rss the hidden
  // lastview repeats the request's 77.
  const Case cases[] = {
      {"technorati", "TechnoratiCPM - a &amp; b", "Technorati",
       "name=\"web\" value=\"lang\""},
      {"digger", "DIG - Zedudodir Ividiziz", "DIG",
       "name=\"mode\" value=\"root\""},
      {"rss", "RSS - Zedudodir Ividiziz", "RSS",
       "name=\"lastview\" value=\"77\""},
      {"book", "Books - Zedudodir Ividiziz", "Books", ""},
      {"other", " - a &amp; b", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.engine);
    request_.engine = c.engine;
    request_.lastview = "77";
    page = build();
    EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos);
    EXPECT_NE(page.find(std::string("<font size=\"5\">") + c.label + "</font>"),
              std::string::npos);
    // An empty hidden text means the engine adds no hidden field of its own.
    if (*c.hidden) {
      EXPECT_NE(page.find(c.hidden), std::string::npos);
    }
  }
  // A feed's own title stands alone, unable to end the title element.
  request_.engine = "rss";
  // A feed's title containing a closing title tag ends up as text inside the title element.
  results_.pageTitle = "News </title><script>";
  EXPECT_NE(build().find("<title>News &lt;/title&gt;&lt;script&gt;</title>"),
            std::string::npos);

  // A book with an interval: its three buttons and the last reading.
  request_.engine = "book";
  // With an interval of 10 the middle button is ticked; lastview 0 appears after the buttons as a
  // local time text.
  request_.intval = "10";
  request_.lastview = "0";
  page = build();
  EXPECT_NE(page.find("<input type=\"radio\" name=\"intval\" value=\"1\" "
                      "id=\"one\"><label for=\"one\">1</label>"
                      "<input type=\"radio\" name=\"intval\" value=\"10\" "
                      "id=\"ten\" checked><label for=\"ten\">10</label>"
                      "<input type=\"radio\" name=\"intval\" value=\"100\" "
                      "id=\"hundred\"><label for=\"hundred\">100 days</label>"
                      "&nbsp;&nbsp;&nbsp;<font size=\"-1\">19"),
            std::string::npos);
}

TEST_F(ResultPageTest, OutsideTextStaysInItsPlace) {
  makeRows(3, 3);
  // Raw key, shown key, engine and web all contain quotes, backslashes or angle brackets, each of
  // which must stay inside its attribute or script string.
  request_.key = "%22x'\\";
  request_.shownKey = "&quot;x&apos;\\";
  request_.engine = "yahoo\"'<";
  request_.web = "all'";
  // A double quote in a URL is meant to end an href, and the title's backslash-quote to end the
  // script string early.
  results_.rows[0].url = "http://h/a\"onmouseover=\"alert(1)";
  results_.rows[0].title = "\\');alert(1);//";
  results_.rows[1].url = "javascript:alert(1)";
  results_.rows[1].title = "Click";
  // The URL's scheme is mixed case and the permalink is a data: URL, so neither may become a link
  // or carry its script into the page.
  results_.rows[2].url = "JavaScript://x/%0Aalert(1)";
  results_.rows[2].permalink = "data:text/html,<script>alert(1)</script>";
  results_.resultInfo = "1 <script>";
  std::string page = build();

  std::string cell0 = cellStatement(page, 0);
  EXPECT_NE(cell0.find("<a href=\"http://h/a%22onmouseover=%22alert(1)\">"
                       "\\\\\\');alert(1);//</a>"),
            std::string::npos)
      << cell0;
  // Not a web address: the title without a link.
  std::string cell1 = cellStatement(page, 1);
  EXPECT_NE(cell1.find("width=\"'+winWidth+'\">Click<br><iframe"),
            std::string::npos)
      << cell1;
  EXPECT_EQ(cell1.find("href"), std::string::npos);
  EXPECT_EQ(cellStatement(page, 2).find("href"), std::string::npos);
  EXPECT_EQ(cellStatement(page, 2).find("<script"), std::string::npos);

  // No raw quote, angle bracket or backslash from outside anywhere in the
  // script: every single-quoted string ends where the page ends it.
  EXPECT_NE(page.find("value=\"&quot;x&apos;\\\\\""), std::string::npos);
  EXPECT_NE(page.find("name=\"engine\" value=\"yahoo&quot;&apos;&lt;\""),
            std::string::npos);
  // Inside the reload URL the request values appear percent-encoded.
  EXPECT_NE(page.find("doClick2(\\'http://localhost/SearchServlet?engine="
                      "yahoo%22%27%3C&page=0&key=%22x%27%5C&web=all%27"
                      "&search=\\')"),
            std::string::npos);
  // The service's own info text is tag-escaped as well.
  EXPECT_NE(page.find("1 &lt;script&gt;&nbsp;"), std::string::npos);
  EXPECT_EQ(page.find("<script>alert"), std::string::npos);
}

}  // namespace
}  // namespace dodura
