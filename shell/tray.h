// The program's icon in the desktop's notification area: the hidden window's
// message handling (shell/tray_window.h) driven by a StatusNotifierItem on
// the session bus, on a thread of its own. Its Exit makes the same close
// request as SIGTERM (shell/close_signals.h).
#ifndef DODURA_SHELL_TRAY_H_
#define DODURA_SHELL_TRAY_H_

#include <string>

#include "platform/status_notifier.h"
#include "shell/tray_window.h"

namespace dodura {

class Tray : private StatusNotifierItem::Handler, private TrayIcon {
 public:
  Tray();
  ~Tray() override;  // stop()
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon when the environment names a session bus and this build
  // speaks D-Bus. Without them, or when the bus cannot be reached, the
  // program goes on without an icon, saying why only through debugPrint.
  // Returns whether the icon's thread runs. Call once, after
  // blockCloseSignals().
  bool start();

  // Removes the icon and ends its thread; nothing when it does not run.
  void stop();

 private:
  // StatusNotifierItem::Handler, on the item's thread.
  void created() override;
  void watcherAppeared() override;
  std::string menuLabel() override;
  void menuItemClicked(int id) override;
  void iconAction(StatusNotifierItem::IconAction action) override;
  void destroyed() override;
  void diagnostic(const std::string& line) override;
  // TrayIcon, on the item's thread.
  void add() override;
  void remove() override;

  TrayWindow window_;
  StatusNotifierItem item_;
};

// The item's icon: the absolute path of image/dodura.png in the current
// directory (the program folder) when that file is there, else empty.
std::string trayIconPath();

}  // namespace dodura

#endif  // DODURA_SHELL_TRAY_H_
