#include "shell/startup.h"

#include <pthread.h>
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
#include "shell/command_line.h"
#include "shell/start_thread.h"

namespace dodura {

void loadSettingsAndTables() {
  loadSettings();
  loadLocaleTables();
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
  // Close requests arrive as signals; block them in every thread so that only
  // the main thread's sigwait sees them. A browser closing its connection
  // must not end the process either.
  sigset_t close_signals;
  sigemptyset(&close_signals);
  sigaddset(&close_signals, SIGINT);
  sigaddset(&close_signals, SIGTERM);
  sigaddset(&close_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &close_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string program = programFile();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command_line = buildCommandLine(program, args);
  std::string argument = commandArgument(command_line);
  if (performCommandAction(argument) == AfterAction::kEnd) return 0;

  loadSwitches();
  loadSettingsAndTables();

  InstanceLock instance;
  InstanceLock::Result guard = instance.acquire();
  if (guard == InstanceLock::Result::kFailed) return 1;
  if (guard == InstanceLock::Result::kHeldElsewhere) {
    if (!isDebugWriting() && argument != "-startup") openBrowser();
    logError("duplicated execution\n");
    return 0;
  }

  debugPrint("command line: %s\n", command_line.c_str());
  debugPrint("current path: %s\n", commandDirectory(program).c_str());

  StartThread start_thread(makeServletTable(), entryShortPaths(), argument);
  start_thread.start();

  int signal_number = 0;
  sigwait(&close_signals, &signal_number);
  start_thread.stop();
  return 0;
}

}  // namespace dodura
