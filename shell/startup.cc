#include "shell/startup.h"

#include <signal.h>

#include <string>
#include <vector>

#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "platform/instance_lock.h"
#include "platform/process.h"
#include "servlets/book_servlet.h"
#include "servlets/engine_table.h"
#include "servlets/file_servlet.h"
#include "servlets/locale_tables.h"
#include "servlets/proxy_servlet.h"
#include "servlets/search_servlet.h"
#include "servlets/setup_servlet.h"
#include "shell/actions.h"
#include "shell/browser.h"
#include "shell/close_signals.h"
#include "shell/command_line.h"
#include "shell/start_thread.h"

namespace dodura {

bool loadSettingsAndTables() {
  bool found = loadSettings();
  loadLocaleTables();
  return found;
}

ServletTable makeServletTable() {
  ServletTable table;
  table["SearchServlet"] = [](const HttpRequest& request,
                              HttpResponse& response) {
    SearchServlet().service(request.path, response.body, request.user_agent);
  };
  table["ProxyServlet"] = [](const HttpRequest& request,
                             HttpResponse& response) {
    ProxyServlet().service(request, response);
  };
  table["FileServlet"] = [](const HttpRequest& request,
                            HttpResponse& response) {
    FileServlet().service(request.path, response.body, request.user_agent);
  };
  table["BookServlet"] = [](const HttpRequest& request,
                            HttpResponse& response) {
    BookServlet().service(request.path, response.body, request.user_agent);
  };
  table["SetupServlet"] = [](const HttpRequest& request,
                             HttpResponse& response) {
    SetupServlet().service(request.path, response.body);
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
  if (performCommandAction(argument) == AfterAction::kEnd) return 0;

  loadSwitches();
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

  debugPrint("command line: %s\n", command_line.c_str());
  debugPrint("current path: %s\n", commandDirectory(program).c_str());

  StartThread start_thread(makeServletTable(), entryShortPaths(), argument);
  start_thread.start();
  // Without a server there is nothing to wait for; the start thread has told
  // the user why. Returning releases the instance lock.
  if (!start_thread.waitUntilStarted()) return 1;

  waitForCloseSignal();
  start_thread.stop();
  return 0;
}

}  // namespace dodura
