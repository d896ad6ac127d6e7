#include "servlets/setup_servlet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/book_files.h"
#include "feeds/book_table.h"
#include "feeds/bookmark_edits.h"
#include "feeds/opensearch_description.h"
#include "feeds/tree_script.h"
#include "server/http_types.h"
#include "servlets/setup_page.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/strings.h"
#include "text/text_file.h"
#include "text/url.h"
#include "text/url_rules.h"

namespace dodura {
namespace {

constexpr int kSmallestSize = 100;
constexpr int kLargestSize = 1000;
constexpr int kLargestPort = 65535;

// Outside pages the key forms link to, opened in a new window.
constexpr char kGoogleKeyPage[] = "http://www.google.com/apis/";
constexpr char kTechnoratiSignUpPage[] =
    "http://www.technorati.com/members/signup.html";

struct StartupEntryActions {
  std::mutex mu;
  std::function<bool()> create;  // guarded by mu
  std::function<bool()> remove;  // guarded by mu
};

// Made on first use and never destroyed: connection threads may outlive main.
StartupEntryActions& startupEntryActions() {
  static StartupEntryActions* const actions = new StartupEntryActions();
  return *actions;
}

std::string failurePage() { return makeErrorPage("500", ""); }

// Where the browser goes after a change: the current engine's entry page.
std::string redirectPage() {
  return "<html><head><meta http-equiv=\"refresh\" content=\"0;URL=" +
         localBaseUrl() + "/FileServlet?name=index&engine=" +
         attributeSafeUrl(settings().currentEngine()) + "\">";
}

std::string parameter(const std::string& path, std::string_view name) {
  return getParameter(path, name, 1);
}

// Whether the query names the parameter at all, an empty value included:
// getParameter cannot tell "title0=" from a missing title0.
bool hasParameter(const std::string& path, const std::string& name) {
  return path.find("?" + name + "=") != std::string::npos ||
         path.find("&" + name + "=") != std::string::npos;
}

// A text typed into a form: "+" as blank, then the "%" escapes decoded.
std::string textParameter(const std::string& path, std::string_view name) {
  std::string value = parameter(path, name);
  replaceAll(value, "+", " ");
  convertKeyStr(value);
  return value;
}

// "%00" decodes to a zero byte. The files are read back block by block up to
// a zero byte, so one stored would cut off the rest of the file: such a
// request is refused before anything is read or written.
bool holdsZeroByte(std::string_view value) {
  if (value.find('\0') == std::string_view::npos) return false;
  logError("SetupServlet: zero byte in a request value\n");
  return true;
}

std::string escaped(std::string_view text) {
  std::string out(text);
  htmlEscape(out);
  return out;
}

// A title or description from the bookmark file as element text and as an
// attribute value: the text the user typed, escaped, so that it comes back
// unchanged when the form is sent again and markup in it never runs.
std::string shownBookText(std::string_view stored) {
  return escaped(typedBookText(stored));
}

// Width and height as stored: the decimal number held within 100..1000.
std::string clampedSize(std::string_view value) {
  return std::to_string(
      std::clamp(leadingDecimal(value), kSmallestSize, kLargestSize));
}

// A port as stored: decimal digits only, 1 to 65535, written without
// leading zeros; nullopt for anything else.
std::optional<int> portNumber(std::string_view value) {
  if (value.empty() || value.size() > 10) return std::nullopt;
  long long number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (number < 1 || number > kLargestPort) return std::nullopt;
  return static_cast<int>(number);
}

// The frame of every form page: form "F1" (or `name`) with its heading row,
// opened around the grey table of inputs that the caller adds.
std::string formStart(std::string_view title, std::string_view name = "F1") {
  std::string out = "<form name=\"";
  out += name;
  out += "\" method=\"GET\" action=\"" + localBaseUrl() + "/SetupServlet\">";
  out += "<table><tr><td><b>";
  out += title;
  out += "</b></td></tr><tr><td><table bgcolor=\"#C0C0C0\" cellpadding=\"3\">";
  return out;
}

// Closes the grey table, adds `after` below it and closes the form.
std::string formEnd(std::string_view after = "") {
  std::string out = "</table>";
  out += after;
  out += "</td></tr></table></form>";
  return out;
}

std::string hidden(std::string_view name, std::string_view value) {
  return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
         escaped(value) + "\">";
}

std::string submitButton() {
  return "<input type=\"submit\" value=\"" + escaped(message(33)) + "\">";
}

// The cell with the submit button and the hidden mode.
std::string submitCell(std::string_view mode, int rows = 1) {
  std::string out = "<td";
  if (rows > 1) out += " rowspan=\"" + std::to_string(rows) + "\"";
  out += ">" + submitButton() + hidden("mode", mode) + "</td>";
  return out;
}

std::string textInput(std::string_view name, int size, std::string_view value,
                      bool select_on_click = false) {
  std::string out = "<input type=\"text\" name=\"" + std::string(name) +
                    "\" size=\"" + std::to_string(size) + "\" value=\"" +
                    escaped(value) + "\"";
  if (select_on_click) out += " onclick=\"this.select();\"";
  out += ">";
  return out;
}

std::string radio(std::string_view name, std::string_view value, bool checked,
                  std::string_view label) {
  std::string out = "<input type=\"radio\" name=\"" + std::string(name) +
                    "\" value=\"" + std::string(value) + "\"";
  if (checked) out += " checked";
  out += ">";
  out += label;
  return out;
}

// A form of one row of radio buttons.
struct Choice {
  std::string value;
  std::string label;
  bool checked;
};

std::string choiceForm(std::string_view title, std::string_view mode,
                       const std::vector<Choice>& choices) {
  std::string out = formStart(title) + "<tr>";
  for (const Choice& choice : choices) {
    out += "<td>" + radio(mode, choice.value, choice.checked, choice.label) +
           "</td>";
  }
  out += submitCell(mode) + "</tr>" + formEnd();
  return out;
}

std::string framed(std::string_view content) {
  std::string body;
  setupPage(content, body);
  return body;
}

// The OpenSearch form: the address box (holding `typed` when a change was
// refused, else the setting), the engine now set with its name, picture and
// description, and `refusal` in red when there is one.
std::string openSearchForm(const std::string& typed,
                           const std::string& refusal) {
  OpenSearchRead outcome;
  std::shared_ptr<const OpenSearchDescription> engine =
      loadOpenSearchEngine(kOpenSearchAgent, &outcome);
  std::string form =
      formStart("OpenSearch") + "<tr><td>Address</td><td>" +
      textInput("opensearch", 60,
                typed.empty() ? settings().openSearch() : typed) +
      "</td>" + submitCell("opensearch") + "</tr>";
  if (engine) {
    std::string name = escaped(engine->shortName);
    if (isWebLink(engine->image)) {
      name = "<img src=\"" + attributeSafeUrl(engine->image) +
             "\" width=\"16\" height=\"16\">&nbsp;" + name;
    }
    form += "<tr><td>" + message(45) + "</td><td><b>" + name +
            "</b></td></tr><tr><td>" + message(46) + "</td><td>" +
            escaped(engine->description) + "</td></tr>";
  }
  // A refused change says why; otherwise an engine set that cannot be read
  // now says why.
  const std::string& reason = refusal.empty() ? outcome.refusal : refusal;
  std::string after;
  if (!reason.empty()) {
    after = "<p><font color=\"#FF0000\">" + escaped(reason) + "</font></p>";
  }
  after +=
      "<p>The address of an OpenSearch description, of a page that links to "
      "one, or a result template such as "
      "https://searx.example/search?q={searchTerms}&amp;format=rss&amp;"
      "pageno={startPage}</p>";
  return framed(form + formEnd(after));
}

std::string portForm() {
  return framed(formStart(message(35)) + "<tr><td>" + message(36) +
                "</td><td>" + textInput("port", 5, settings().port()) +
                "</td>" + submitCell("port") + "</tr>" + formEnd(message(38)));
}

// The picture below a key form, by the interface language; empty for a
// language without one.
std::string keyPicture(std::string_view service) {
  static constexpr std::pair<const char*, const char*> kSuffixes[] = {
      {"en", ""},   {"ja", "jp"}, {"de", "de"},
      {"es", "es"}, {"fr", "fr"}, {"it", "it"},
  };
  const std::string language = settings().language();
  for (const auto& [code, suffix] : kSuffixes) {
    if (language == code) {
      return "<br><br><img src=\"/image/" + std::string(service) + "account" +
             suffix + ".gif\">";
    }
  }
  return std::string();
}

// The two tabs above the books and folder pages.
std::string bookTabs() {
  const bool japanese = settings().language() == "ja";
  std::string out = "<table cellspacing=\"5\"><tr>";
  const std::pair<const char*, int> kTabs[] = {{"book", 62}, {"folder", 61}};
  for (const auto& [sub, label] : kTabs) {
    out +=
        "<td width=\"100\" height=\"30\" bgcolor=\"#808080\" align=\"center\">";
    out += localLinkPrefix() + "/SetupServlet?mode=book&sub=" + sub +
           "\"><font color=\"#FFFFFF\"";
    if (!japanese) out += " size=\"-1\"";
    out += "><strong>" + message(label) + "</strong></font></a></td>";
  }
  out += "</tr></table>";
  return out;
}

std::string booksPage() {
  std::shared_ptr<const BookTableData> table = bookTable();
  const std::vector<BookEntry>& books = table->userBooks;
  const int count = static_cast<int>(books.size());
  std::string out = bookTabs() + formStart(message(66));
  out += "<tr><td></td><td>" + message(61) + "</td><td>" + message(45) +
         "</td><td>" + message(46) + "</td><td>" + message(63) + "</td></tr>";
  for (int i = 0; i < count; ++i) {
    const BookEntry& book = books[i];
    const std::string n = std::to_string(i);
    const std::string folder = book.folder >= 0 && book.folder < kMaxFolders
                                   ? table->folderTitles[book.folder]
                                   : std::string();
    out += "<tr><td>" + n + hidden("seq" + n, std::to_string(book.seq)) +
           "</td><td>" + shownBookText(folder) + "</td><td>" +
           textInput("title" + n, 30, typedBookText(book.title)) + "</td><td>" +
           textInput("description" + n, 40, typedBookText(book.description)) +
           "</td><td><input type=\"checkbox\" name=\"remove" + n +
           "\" value=\"true\"></td>";
    if (i == 0) {
      out += "<td rowspan=\"" + std::to_string(count) + "\">" +
             hidden("mode", "book") + hidden("no", std::to_string(count)) +
             submitButton() + "</td>";
    }
    out += "</tr>";
  }
  out += formEnd();
  return framed(out);
}

std::string folderPage() {
  std::shared_ptr<const BookTableData> table = bookTable();
  const int count = std::min(table->folderCount, kMaxFolders);
  std::string out = bookTabs();
  // The next folder's number follows a non-breaking space in the proposal.
  out += formStart(message(64)) + "<tr><td>";
  out += "<input type=\"text\" name=\"title\" size=\"30\" value=\"" +
         escaped(message(17)) + "&nbsp;" + std::to_string(count) + "\">";
  out += "</td><td>" + submitButton() + hidden("mode", "book") +
         hidden("sub", "folder") + hidden("action", "new") + "</td></tr>";
  out += formEnd();
  out += formStart(message(65), "F2");
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    out += "<tr><td>" + n + "</td><td>" +
           textInput("title" + n, 30, typedBookText(table->folderTitles[i])) +
           "</td>";
    if (i == 0) {
      out += "<td rowspan=\"" + std::to_string(count) + "\">" +
             hidden("mode", "book") + hidden("sub", "folder") +
             hidden("action", "update") + submitButton() + "</td>";
    }
    out += "</tr>";
  }
  out += formEnd();
  return framed(out);
}

// Rewrites the heading of the book file `link` names. Returns false when the
// file cannot be read or written; a link that is no book file name leaves
// every file alone.
bool updateBookFile(const BookFileChange& change) {
  logEvent("SetupServlet: update file " + change.link + "\n");
  const std::string book_path = bookFilePath(change.link);
  if (book_path.empty()) {
    logError("SetupServlet: fopen error at xml\\" + change.link + "\n");
    return true;
  }
  std::unique_lock<std::mutex> lock = lockBookFile(book_path);
  std::string text;
  if (!readTextFile(book_path, text, "SetupServlet")) return false;
  setBookHeading(text, change.title, change.description);
  return writeTextFile(book_path, text, "SetupServlet");
}

void removeBook(const std::string& link) {
  const std::string book_path = bookFilePath(link);
  if (book_path.empty()) {
    logError("SetupServlet: remove error at xml\\" + link + "\n");
  } else {
    std::unique_lock<std::mutex> lock = lockBookFile(book_path);
    if (!removeBookFile(book_path)) {
      logError("SetupServlet: remove error at " + book_path + "\n");
    }
  }
  logEvent("SetupServlet: remove file " + link + "\n");
}

// The tables and tree follow the bookmark file; called with its lock held.
void reloadBooks() {
  setBookTable1();
  generateTree();
}

}  // namespace

void setStartupEntryActions(std::function<bool()> create,
                            std::function<bool()> remove) {
  StartupEntryActions& actions = startupEntryActions();
  std::lock_guard<std::mutex> guard(actions.mu);
  actions.create = std::move(create);
  actions.remove = std::move(remove);
}

void SetupServlet::service(const std::string& path, std::string& body) {
  const std::string mode = parameter(path, "mode");
  debugPrint("SetupServlet: %s\n", mode.c_str());
  try {
    if (mode == "frame") {
      body = frame(path);
    } else if (mode == "width") {
      body = width(path);
    } else if (mode == "link") {
      body = link(path);
    } else if (mode == "items") {
      body = items(path);
    } else if (mode == "port") {
      body = port(path);
    } else if (mode == "startup") {
      body = startup(path);
    } else if (mode == "primary") {
      body = primary(path);
    } else if (mode == "google" || mode == "technorati") {
      body = serviceKey(path, mode);
    } else if (mode == "opensearch") {
      body = openSearch(path);
    } else if (mode == "book") {
      body = book(path);
    } else {
      body = framed("");
    }
  } catch (const std::bad_alloc&) {
    logError("SetupServlet: not allocated\n");
    body = failurePage();
  }
}

std::string SetupServlet::frame(const std::string& path) {
  const std::string new_width = parameter(path, "width");
  const std::string new_height = parameter(path, "height");
  if (new_width.empty() && new_height.empty()) {
    return framed(
        formStart(message(30)) + "<tr><td>" + message(31) + "</td><td>" +
        textInput("width", 5, settings().width(), true) + "</td>" +
        submitCell("frame", 2) + "</tr><tr><td>" + message(32) + "</td><td>" +
        textInput("height", 5, settings().height(), true) + "</td></tr>" +
        formEnd(message(34)));
  }
  if (!new_width.empty()) settings().setWidth(clampedSize(new_width));
  if (!new_height.empty()) settings().setHeight(clampedSize(new_height));
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::width(const std::string& path) {
  const std::string value = parameter(path, "width");
  if (!value.empty()) {
    settings().setWidth(clampedSize(value));
    saveSettings();
  }
  return std::string();
}

std::string SetupServlet::link(const std::string& path) {
  const std::string value = parameter(path, "link");
  if (value.empty()) {
    const std::string popup = settings().popup();
    return framed(choiceForm(
        message(69), "link",
        {{"on", "on", popup == "on"}, {"off", "off", popup == "off"}}));
  }
  settings().setPopup(value == "on" ? "on" : "off");
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::items(const std::string& path) {
  const std::string value = parameter(path, "items");
  if (value.empty()) {
    const int perpage = settings().perpage();
    return framed(choiceForm(message(71), "items",
                             {{"6", "6", perpage == 6},
                              {"8", "8", perpage == 8},
                              {"10", "10", perpage == 10}}));
  }
  settings().setPerpage(leadingDecimal(value));
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::port(const std::string& path) {
  std::optional<int> number = portNumber(parameter(path, "port"));
  if (!number) return portForm();
  settings().setPort(std::to_string(*number));
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::startup(const std::string& path) {
  const std::string value = parameter(path, "startup");
  if (value.empty()) {
    return framed(choiceForm(
        message(22), "startup",
        {{"entry", message(25), true}, {"delete", message(63), false}}));
  }
  std::function<bool()> action;
  {
    StartupEntryActions& actions = startupEntryActions();
    std::lock_guard<std::mutex> guard(actions.mu);
    action = value == "entry" ? actions.create : actions.remove;
  }
  if (action) {
    action();
  } else {
    logError("SetupServlet: no startup entry actions\n");
  }
  return redirectPage();
}

std::string SetupServlet::primary(const std::string& path) {
  const std::string value = parameter(path, "primary");
  if (value.empty()) {
    const std::string current = settings().primary();
    return framed(choiceForm(
        message(52), "primary",
        {{"yahoo", "Yahoo", current == "yahoo"},
         {"google", "Google", current == "google"},
         {"opensearch", openSearchLabel(), current == "opensearch"}}));
  }
  settings().setPrimary(value);
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::serviceKey(const std::string& path,
                                     const std::string& mode) {
  const bool google = mode == "google";
  std::string value = parameter(path, mode);
  if (value.empty()) {
    const std::string key =
        google ? settings().google() : settings().technorati();
    std::string form = formStart(google ? "Google" : "Technorati") +
                       "<tr><td>" + message(40) + "</td><td>" +
                       textInput(mode, 40, key) + "</td>" + submitCell(mode) +
                       "</tr>";
    form +=
        formEnd("<a href=\"" +
                std::string(google ? kGoogleKeyPage : kTechnoratiSignUpPage) +
                "\" target=\"_blank\">" + message(google ? 42 : 47) + "</a>" +
                message(google ? 43 : 48));
    return framed(form + keyPicture(mode));
  }
  urlDecode(value);
  if (google) {
    settings().setGoogle(value);
  } else {
    settings().setTechnorati(value);
  }
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::openSearch(const std::string& path) {
  std::string value = parameter(path, "opensearch");
  if (value.empty()) return openSearchForm("", "");
  replaceAll(value, "+", " ");
  // Only the escapes of punctuation are decoded: an address keeps those of
  // letters, digits and other bytes as it needs them.
  urlDecode(value);
  const size_t first = value.find_first_not_of(' ');
  const size_t last = value.find_last_not_of(' ');
  value = first == std::string::npos ? std::string()
                                     : value.substr(first, last - first + 1);
  if (value.empty()) return openSearchForm("", "");
  // The value runs to the end of its line in the settings file.
  if (std::any_of(value.begin(), value.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
      })) {
    return openSearchForm(value, "An address holds no control characters.");
  }
  auto engine = std::make_shared<OpenSearchDescription>();
  OpenSearchRead read =
      readOpenSearchDescription(value, kOpenSearchAgent, *engine);
  if (!read.ok) return openSearchForm(value, read.refusal);
  settings().setOpenSearch(value);
  setOpenSearchEngine(engine);
  saveSettings();
  return redirectPage();
}

std::string SetupServlet::book(const std::string& path) {
  const std::string sub = parameter(path, "sub");
  if (sub.empty() || sub == "book") {
    if (parameter(path, "no").empty()) return booksPage();
    return updateBooks(path);
  }
  if (sub == "folder") {
    const std::string action = parameter(path, "action");
    if (action == "new") return newFolder(path);
    if (action == "update") return updateFolders(path);
    return folderPage();
  }
  return std::string();
}

std::string SetupServlet::updateBooks(const std::string& path) {
  // The page numbers its rows from 0 and says how many it sent.
  const int sent =
      std::clamp(leadingDecimal(parameter(path, "no")), 0, kMaxUserBooks);
  std::vector<BookRow> rows;
  for (int i = 0; i < sent; ++i) {
    const std::string n = std::to_string(i);
    // A row names its book by number; one without names none.
    std::optional<int64_t> seq = leadingNumber(parameter(path, "seq" + n));
    if (!seq || *seq < INT32_MIN || *seq > INT32_MAX) continue;
    BookRow row;
    row.seq = static_cast<int>(*seq);
    if (hasParameter(path, "title" + n)) {
      std::string title = textParameter(path, "title" + n);
      if (holdsZeroByte(title)) return failurePage();
      if (title.empty()) title = message(17) + " " + n;
      row.title = storedBookText(title);
    }
    if (hasParameter(path, "description" + n)) {
      std::string description = textParameter(path, "description" + n);
      if (holdsZeroByte(description)) return failurePage();
      row.description = storedBookText(description);
    }
    row.remove = parameter(path, "remove" + n) == "true";
    rows.push_back(std::move(row));
  }

  std::unique_lock<std::mutex> bookmark_lock = lockBookFile(kBookmarkFile);
  std::string bookmarks;
  if (!readTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  const std::vector<BookFileChange> changes = applyBookRows(bookmarks, rows);
  for (const BookFileChange& change : changes) {
    if (!change.remove && !updateBookFile(change)) return failurePage();
  }
  if (!writeTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  // Deleted only once the bookmark file no longer names them: a failure
  // before this point leaves every book listed with its file.
  for (const BookFileChange& change : changes) {
    if (change.remove) removeBook(change.link);
  }
  reloadBooks();
  return redirectPage();
}

std::string SetupServlet::updateFolders(const std::string& path) {
  std::vector<std::optional<std::string>> titles(kMaxFolders);
  for (int i = 0; i < kMaxFolders; ++i) {
    const std::string n = std::to_string(i);
    if (!hasParameter(path, "title" + n)) continue;
    std::string title = textParameter(path, "title" + n);
    if (holdsZeroByte(title)) return failurePage();
    if (title.empty()) title = message(17) + " " + n;
    debugPrint("%d|%s\n", i, title.c_str());
    titles[i] = storedBookText(title);
  }

  std::unique_lock<std::mutex> bookmark_lock = lockBookFile(kBookmarkFile);
  std::string bookmarks;
  if (!readTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  renameFolders(bookmarks, titles);
  if (!writeTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  reloadBooks();
  return redirectPage();
}

std::string SetupServlet::newFolder(const std::string& path) {
  std::string title = textParameter(path, "title");
  if (holdsZeroByte(title)) return failurePage();

  std::unique_lock<std::mutex> bookmark_lock = lockBookFile(kBookmarkFile);
  std::string bookmarks;
  if (!readTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  // The book table holds ten folders; an eleventh would never be shown.
  const int count = folderElementCount(bookmarks);
  if (count >= kMaxFolders) {
    logError("SetupServlet: foldertable overflow\n");
    return failurePage();
  }
  if (title.empty()) title = message(17) + " " + std::to_string(count);
  insertFolder(bookmarks, storedBookText(title));
  if (!writeTextFile(kBookmarkFile, bookmarks, "SetupServlet")) {
    return failurePage();
  }
  reloadBooks();
  logEvent("SetupServlet: new folder " + std::to_string(folderCount()) + "\n");
  return redirectPage();
}

}  // namespace dodura
