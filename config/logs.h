// Diagnostic output: four rotating log files in the program folder and the
// debug console (standard output). Everything here is silent unless the
// switches file "qorb.properties" turned debug writing on.
//
// Thread safety: every function may be called from any thread. A channel's
// rotation and its writes are serialised by one lock per channel, so a line of
// another thread never lands in a file that is being renamed away.
#ifndef DODURA_CONFIG_LOGS_H_
#define DODURA_CONFIG_LOGS_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace dodura {

// Reads "qorb.properties" from the current directory. "debug.writer=on" turns
// debug writing on, "debug.tester=on" debug testing; nothing turns a switch
// off. Prints "setResource: %d\n" through debugPrint. A missing file leaves
// both switches off and prints nothing.
void loadSwitches();

bool isDebugWriting();
bool isDebugTesting();

// Test hook: sets the switches directly (start-up never calls this).
void setDebugSwitchesForTest(bool writing, bool testing);

// One line on a channel, only while debug writing is on. The error and event
// lines are "<time>: <message>" with no line break added (callers end their
// messages with "\n") and are echoed to standard output; the access and script
// lines get a line break. A file past its size limit is first moved to its
// older generation ("errorLog" -> "errorLog.1"); the script log is emptied
// instead. Returns whether the line was written.
bool logError(std::string_view message);
bool logAccess(std::string_view message);
bool logEvent(std::string_view message);
bool logScript(std::string_view message);

// printf-style output to standard output, cut at 1023 characters, only while
// debug writing is on.
void debugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The local server's own log writer. Takes `log_lock` for the whole call.
// Writes "<time> - <message>.\t[<context>]\t[<code>]\n" (or, with an empty
// context, "<time> - <message>.\t[<code>]\n") to the file named `channel`,
// without rotation. Returns false for an empty channel or message, true when
// debug writing is off, otherwise whether the whole line was written.
bool writeServerLog(std::mutex& log_lock, std::string_view channel,
                    std::string_view message, std::string_view context,
                    int64_t code);

// Local time as "%Y/%m/%d %H:%M:%S".
std::string localTimeText();

}  // namespace dodura

#endif  // DODURA_CONFIG_LOGS_H_
