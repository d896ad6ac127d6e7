// The program's hidden window: what it does with the messages of its tray
// icon. It knows no desktop; the icon it keeps and the close request it makes
// are handed in, and shell/tray.h wires it to the desktop's tray.
#ifndef DODURA_SHELL_TRAY_WINDOW_H_
#define DODURA_SHELL_TRAY_WINDOW_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace dodura {

// The menu's one command: Exit.
inline constexpr int kExitCommand = 32783;

// The Exit item's text for a `language` setting, "&" before the mnemonic:
// "de" "Ausgang (&X)", "es" "Salida (&X)", "fr" "Sortie (&X)", "it"
// "Uscita (&X)", "ja" the Japanese word for "end" (UTF-8) and " (&X)";
// anything else "Exit (&X)".
std::string exitItemText(std::string_view language);

// The icon in the notification area.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual void add() = 0;
  virtual void remove() = 0;
};

// Mouse actions on the icon.
enum class TrayMouse {
  kLeftButtonDown,
  kLeftDoubleClick,
  kMiddleButtonDown,
  kRightButtonDown,
  kWheel,
};

// Not thread-safe: one thread delivers every message. close_request may be
// called more than once.
class TrayWindow {
 public:
  TrayWindow(TrayIcon& icon, std::function<void()> close_request);

  // The window has been made: the icon is added.
  void onCreate();
  // The taskbar (the panel) has restarted and knows no icon: added again.
  void onTaskbarCreated();
  // The right button opens the one-item menu: its item's text, which follows
  // the `language` setting of the moment. Every other action does nothing
  // and gives nullopt.
  std::optional<std::string> onMouse(TrayMouse action);
  // kExitCommand makes the close request; other commands do nothing.
  void onCommand(int command);
  // The window is gone: the icon is removed.
  void onDestroy();

 private:
  TrayIcon& icon_;
  std::function<void()> close_request_;
};

}  // namespace dodura

#endif  // DODURA_SHELL_TRAY_WINDOW_H_
