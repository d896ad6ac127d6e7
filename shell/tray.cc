/*
 * Connects the desktop's StatusNotifierItem to TrayWindow: item_ calls this object's Handler
 * methods on its own thread, and each is passed on to window_. window_ in turn calls back add()
 * and remove() through its TrayIcon, which show and hide item_. window_ is built before item_
 * because it is declared first. Its close request is requestClose, so the menu's Exit ends the
 * program like a close signal.
 */
#include "shell/tray.h"

#include <unistd.h>

#include <climits>

#include "config/logs.h"
#include "shell/close_signals.h"

namespace dodura {
namespace {

// menu_item_id is kExitCommand, the one command TrayWindow::onCommand acts on, so a click on the
// menu item reaches requestClose.
StatusNotifierItem::Appearance trayAppearance() {
  StatusNotifierItem::Appearance appearance;
  appearance.id = "dodura";
  appearance.title = "Zedudodir Ividiziz";
  appearance.icon_name = trayIconPath();
  appearance.menu_item_id = kExitCommand;
  return appearance;
}

}  // namespace

// The icon is looked up relative to the current directory. An unreadable file or a failed getcwd,
// such as a directory path longer than PATH_MAX, gives an empty path.
std::string trayIconPath() {
  constexpr char kIcon[] = "image/dodura.png";
  if (::access(kIcon, R_OK) != 0) return "";
  char folder[PATH_MAX];
  if (::getcwd(folder, sizeof folder) == nullptr) return "";
  return std::string(folder) + "/" + kIcon;
}

Tray::Tray() : window_(*this, requestClose), item_(trayAppearance(), *this) {}

Tray::~Tray() { stop(); }

// Checks run in order: build support, then a named session bus, then the item's own start. Each
// failure is reported only through debugPrint and returns false, and the program goes on without
// an icon.
bool Tray::start() {
  if (!StatusNotifierItem::supported()) {
    debugPrint("tray: built without D-Bus\n");
    return false;
  }
  if (!StatusNotifierItem::sessionBusNamed()) {
    debugPrint("tray: no session bus\n");
    return false;
  }
  std::string error;
  if (!item_.start(error)) {
    debugPrint("tray: %s\n", error.c_str());
    return false;
  }
  return true;
}

void Tray::stop() { item_.stop(); }

void Tray::created() { window_.onCreate(); }

void Tray::watcherAppeared() { window_.onTaskbarCreated(); }

// The right button always gives text from onMouse, so value_or("") only covers the optional's
// empty case.
std::string Tray::menuLabel() {
  return window_.onMouse(TrayMouse::kRightButtonDown).value_or("");
}

void Tray::menuItemClicked(int id) { window_.onCommand(id); }

// TrayWindow::onMouse does nothing for the left, middle and wheel actions; they are passed on all
// the same.
void Tray::iconAction(StatusNotifierItem::IconAction action) {
  using Action = StatusNotifierItem::IconAction;
  switch (action) {
    case Action::kActivate:
      window_.onMouse(TrayMouse::kLeftButtonDown);
      break;
    case Action::kSecondaryActivate:
      window_.onMouse(TrayMouse::kMiddleButtonDown);
      break;
    case Action::kContextMenu:
      // A panel that draws no menu of its own: the program has no toolkit
      // to draw one, so the right click ends here.
      break;
    case Action::kScroll:
      window_.onMouse(TrayMouse::kWheel);
      break;
  }
}

void Tray::destroyed() { window_.onDestroy(); }

void Tray::diagnostic(const std::string& line) {
  debugPrint("tray: %s\n", line.c_str());
}

void Tray::add() { item_.show(); }

void Tray::remove() { item_.hide(); }

}  // namespace dodura
