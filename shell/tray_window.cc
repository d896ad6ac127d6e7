/*
 * Gives the text of the tray menu's single Exit item for a language setting, and reacts to the
 * tray window's events. Creation and each taskbar restart add the icon, and destruction removes
 * it. A right click returns the menu text, and the Exit command makes the close request.
 */
#include "shell/tray_window.h"

#include <utility>

#include "config/settings.h"
#include "text/charset.h"

namespace dodura {

// Languages are matched exactly, so "FR" or "ja " fall through to the English text.
std::string exitItemText(std::string_view language) {
  if (language == "de") return "Ausgang (&X)";
  if (language == "es") return "Salida (&X)";
  if (language == "fr") return "Sortie (&X)";
  if (language == "it") return "Uscita (&X)";
  if (language == "ja") {
    // Held as its code page 932 bytes; menus want UTF-8.
    static const std::string kJapanese = [] {
      std::string word = "\x8F\x49\x97\xB9";
      sjisUtf8(word);
      return word + " (&X)";
    }();
    return kJapanese;
  }
  return "Exit (&X)";
}

TrayWindow::TrayWindow(TrayIcon& icon, std::function<void()> close_request)
    : icon_(icon), close_request_(std::move(close_request)) {}

void TrayWindow::onCreate() { icon_.add(); }

void TrayWindow::onTaskbarCreated() { icon_.add(); }

std::optional<std::string> TrayWindow::onMouse(TrayMouse action) {
  if (action != TrayMouse::kRightButtonDown) return std::nullopt;
  return exitItemText(settings().language());
}

void TrayWindow::onCommand(int command) {
  // With an empty close_request_, Exit does nothing rather than throwing std::bad_function_call.
  if (command == kExitCommand && close_request_) close_request_();
}

void TrayWindow::onDestroy() { icon_.remove(); }

}  // namespace dodura
