// Opening the user's browser at the system's entry page.
#ifndef DODURA_SHELL_BROWSER_H_
#define DODURA_SHELL_BROWSER_H_

#include <string>
#include <vector>

namespace dodura {

// What openBrowser runs: the program to start and its argv.
struct BrowserCommand {
  std::string program;
  std::vector<std::string> args;
};

// The command for the `browser` setting (double quotes removed) and the entry
// address localBaseUrl() + "/" + primary. "explorer", the default, means the
// desktop's default browser (xdg-open); any other value is run itself, with
// the text after its last backslash as argv[0].
//   browser "explorer", port 80, primary "yahoo"
//     -> xdg-open ["xdg-open", "http://localhost/yahoo"]
BrowserCommand browserCommand();

// Starts the browser detached. Prints "%s|%s|%s\n" (browser text, program
// name, address) to the debug console; a failed start writes
// "dodura: spawn error at start\n" to the error log. Returns whether it
// started.
bool openBrowser();

}  // namespace dodura

#endif  // DODURA_SHELL_BROWSER_H_
