/*
 * Turns the browser setting into a program and argv and starts that program detached at the entry
 * page. Both browserCommand and openBrowser rebuild the parts from settings on each call, so a
 * changed setting applies to the next call.
 */
#include "shell/browser.h"

#include "config/logs.h"
#include "config/settings.h"
#include "platform/process.h"

namespace dodura {
namespace {

struct BrowserParts {
  std::string text;  // the setting without double quotes
  std::string name;  // after its last backslash
  std::string address;
};

BrowserParts browserParts() {
  BrowserParts parts;
  for (char c : settings().browser()) {
    if (c != '"') parts.text += c;
  }
  // Only a backslash splits off the name, so a setting like "/usr/bin/firefox" keeps its whole
  // path as argv[0].
  size_t backslash = parts.text.rfind('\\');
  parts.name = backslash == std::string::npos
                   ? parts.text
                   : parts.text.substr(backslash + 1);
  parts.address = localBaseUrl() + "/" + settings().primary();
  return parts;
}

}  // namespace

BrowserCommand browserCommand() {
  BrowserParts parts = browserParts();
  // Compared after quotes are stripped, so "\"explorer\"" also selects xdg-open, but "Explorer" is
  // run as a program.
  if (parts.text == "explorer") {
    return {"xdg-open", {"xdg-open", parts.address}};
  }
  return {parts.text, {parts.name, parts.address}};
}

bool openBrowser() {
  BrowserParts parts = browserParts();
  debugPrint("%s|%s|%s\n", parts.text.c_str(), parts.name.c_str(),
             parts.address.c_str());
  BrowserCommand command = browserCommand();
  if (command.program.empty() ||
      !spawnDetached(command.program, command.args)) {
    logError("dodura: spawn error at start\n");
    return false;
  }
  return true;
}

}  // namespace dodura
