#include "shell/startup.h"

#include <signal.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "feeds/opensearch_description.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "search/engine.h"
#include "servlets/book_servlet.h"
#include "servlets/engine_table.h"
#include "servlets/file_servlet.h"
#include "servlets/locale_tables.h"
#include "servlets/proxy_servlet.h"
#include "servlets/search_servlet.h"
#include "servlets/setup_servlet.h"
#include "shell/actions.h"
#include "shell/autostart.h"
#include "shell/browser.h"
#include "shell/close_signals.h"
#include "shell/command_line.h"
#include "shell/start_thread.h"
#include "shell/tray.h"
#include "text/url.h"

namespace dodura {

bool loadSettingsAndTables() {
  bool found = loadSettings();
  loadLocaleTables();
  return found;
}

namespace {

std::string parameterOf(const HttpRequest& request, std::string_view name) {
  return getParameter(request.path, name, 1);
}

// Search requests that write: a highlight or zigzag value (from a link, or
// the entry form, whose unticked boxes mean "off") is stored in the settings
// file when it differs; a language is set; a book search marks the book read
// in the bookmark file.
bool searchChangesState(const HttpRequest& request) {
  if (request.path.find("highlight=") != std::string::npos ||
      request.path.find("zigzag=") != std::string::npos ||
      parameterOf(request, "from") == "fileservlet") {
    return true;
  }
  std::string lang = parameterOf(request, "lang");
  if (lang == "en" || lang == "ja") return true;
  return findEngine(parameterOf(request, "engine")).kind == EngineKind::kBook;
}

// The stop page, the locale and dig-link switches change state; the tree
// script holds every book's title and address, and a script runs on any page
// that includes it.
bool filePageIsOwn(const HttpRequest& request) {
  std::string name = parameterOf(request, "name");
  return name == "stop" || name == "locale" || name == "digger" ||
         name == "script";
}

// The edits of the bookmark and book files. The entry page stays open: it is
// opened from the page being read, a page of another site.
bool bookEditChangesState(const HttpRequest& request) {
  std::string mode = parameterOf(request, "mode");
  return mode == "new" || mode == "add" || mode == "move" || mode == "delete";
}

bool lowerEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The program's own files in its folder: the binary, the settings and
// switches files, the lock and the logs. With `suffixes`, the name followed
// by "." and more is the same file's kin (a rotation "errorLog.1", the
// temporary file of an atomic write "dodura.properties.tmpAb12Cd").
struct StateFile {
  std::string_view name;
  bool suffixes;
};
constexpr StateFile kStateFiles[] = {
    {"dodura", false},  // "dodura.js" is the tree menu library
    {"dodura.properties", true}, {"qorb.properties", true},
    {"dodura.lock", true},       {"errorLog", true},
    {"accessLog", true},         {"eventLog", true},
    {"scriptLog", true},
};

// Names are compared without regard to case: the folder may be on a file
// system that ignores it.
StaticAccess staticFileAccess(std::string_view name,
                              std::string_view program_name) {
  if (!program_name.empty() && lowerEquals(name, program_name)) {
    return StaticAccess::kHidden;
  }
  for (const StateFile& file : kStateFiles) {
    if (lowerEquals(name, file.name)) return StaticAccess::kHidden;
    if (file.suffixes && name.size() > file.name.size() &&
        name[file.name.size()] == '.' &&
        lowerEquals(name.substr(0, file.name.size()), file.name)) {
      return StaticAccess::kHidden;
    }
  }
  // The bookmark file and the book files: the user's books.
  if (lowerEquals(name, "xml") ||
      (name.size() > 4 && lowerEquals(name.substr(0, 4), "xml/"))) {
    return StaticAccess::kOwnPagesOnly;
  }
  return StaticAccess::kOpen;
}

std::string fileNameOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

ServletTable makeServletTable() {
  ServletTable table;
  table.servlets["SearchServlet"] = {
      [](const HttpRequest& request, HttpResponse& response) {
        SearchServlet().service(request.path, response.body,
                                request.user_agent);
      },
      searchChangesState};
  // The proxy view is opened from result pages and from pages of other
  // sites alike, and changes nothing.
  table.servlets["ProxyServlet"] = {
      [](const HttpRequest& request, HttpResponse& response) {
        ProxyServlet().service(request, response);
      },
      nullptr};
  table.servlets["FileServlet"] = {
      [](const HttpRequest& request, HttpResponse& response) {
        FileServlet().service(request.path, response.body, request.user_agent);
      },
      filePageIsOwn};
  table.servlets["BookServlet"] = {
      [](const HttpRequest& request, HttpResponse& response) {
        BookServlet().service(request.path, response.body, request.user_agent);
      },
      bookEditChangesState};
  // The setup pages edit the settings and the books: the servlet is kept to
  // the program's own pages whole, so that every mode it gains is too.
  table.servlets["SetupServlet"] = {
      [](const HttpRequest& request, HttpResponse& response) {
        SetupServlet().service(request.path, response.body);
      },
      [](const HttpRequest&) { return true; }};
  // The binary may have been renamed; its own name is kept hidden too.
  std::string program_name = fileNameOf(programFile());
  table.static_files = [program_name](std::string_view name) {
    return staticFileAccess(name, program_name);
  };
  return table;
}

int runProgram(int argc, char** argv) {
  // Close requests arrive as signals; every thread started from here on
  // inherits the block, so only the main thread's wait sees them. A browser
  // closing its connection must not end the process either.
  blockCloseSignals();
  signal(SIGPIPE, SIG_IGN);

  std::string program = programFile();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command_line = buildCommandLine(program, args);
  std::string argument = commandArgument(command_line);
  // Read before the action, so that its steps can log their failures.
  loadSwitches();
  if (performCommandAction(argument) == AfterAction::kEnd) return 0;

  // Derived before the switches said whether debug lines are wanted.
  debugPrint("command argument: %s\n", argument.c_str());
  commandFile(command_line);
  bool settings_found = loadSettingsAndTables();

  InstanceLock instance;
  InstanceLock::Result guard = instance.acquire();
  if (guard == InstanceLock::Result::kFailed) return 1;
  if (guard == InstanceLock::Result::kHeldElsewhere) {
    if (!isDebugWriting() && argument != "-startup") openBrowser();
    logError("duplicated execution\n");
    return 0;
  }
  // Only the instance that holds the lock may write: a second start would
  // race the running one's saves. A failed write changes nothing for this
  // run, which keeps its defaults in memory.
  if (!settings_found) saveSettings();
  // A kill between writing a file's new text and renaming it over the file
  // leaves the new text beside it; the file itself is whole either way.
  for (const char* folder : {".", "xml"}) {
    if (int removed = removeLeftoverTemporaries(folder)) {
      debugPrint("%s: %d leftover temporary files removed\n", folder, removed);
    }
  }

  debugPrint("command line: %s\n", command_line.c_str());
  debugPrint("current path: %s\n", commandDirectory(program).c_str());

  // The setup page's "startup" group makes and removes the same entry as
  // the install actions.
  setStartupEntryActions(createStartupShortcut, removeStartupShortcut);
  StartThread start_thread(makeServletTable(), entryShortPaths(), argument);
  start_thread.start();
  // Without a server there is nothing to wait for; the start thread has told
  // the user why. Returning releases the instance lock.
  if (!start_thread.waitUntilStarted()) return 1;
  // The OpenSearch engine's description is read on a thread of its own, so
  // the program serves at once; a search before it is read reads it itself.
  // Destroyed after start_thread.stop(), which stops every fetch.
  OpenSearchBackgroundLoad open_search_load;

  // The icon, where the desktop has a tray; its Exit is a close request.
  Tray tray;
  tray.start();
  waitForCloseSignal();
  // The icon goes first, so nobody picks Exit from a program that is ending.
  tray.stop();
  start_thread.stop();
  return 0;
}

}  // namespace dodura
