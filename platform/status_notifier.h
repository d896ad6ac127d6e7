// A tray icon on Linux desktops: a StatusNotifierItem on the D-Bus session
// bus (org.kde.StatusNotifierItem, registered with the panel's
// org.kde.StatusNotifierWatcher) with a one-item menu over
// com.canonical.dbusmenu. The item knows nothing of what its menu does: it
// reports the panel's requests to a Handler on its own thread.
//
// Only builds with sd-bus (libsystemd) speak D-Bus; elsewhere supported() is
// false and start() fails.
#ifndef DODURA_PLATFORM_STATUS_NOTIFIER_H_
#define DODURA_PLATFORM_STATUS_NOTIFIER_H_

#include <memory>
#include <string>
#include <string_view>

namespace dodura {

// A menu text with "&" before its mnemonic, written the way dbusmenu panels
// mark one ("_"): "Sortie (&X)" -> "Sortie (_X)". "&&" stands for one "&";
// a "_" of the text is doubled so that it is shown, not taken as a mnemonic;
// a "&" at the very end is dropped.
std::string dbusmenuLabel(std::string_view label);

class StatusNotifierItem {
 public:
  struct Appearance {
    std::string id;     // the item's Id, a short program name
    std::string title;  // its Title and the tip's title
    // IconName: an icon file's absolute path, or a name from the desktop's
    // icon theme. Empty leaves the choice to the panel.
    std::string icon_name;
    // The menu's one item: the id reported by menuItemClicked().
    int menu_item_id = 1;
  };

  // An action on the icon itself (not on its menu).
  enum class IconAction {
    kActivate,           // usually a left click
    kSecondaryActivate,  // usually a middle click
    kContextMenu,        // a right click on a panel that draws no menu itself
    kScroll,
  };

  // Every call comes on the item's thread, one at a time.
  class Handler {
   public:
    virtual ~Handler() = default;
    // First, once the connection is made; the place to show() the item.
    virtual void created() = 0;
    // A watcher has taken its name on the bus: a panel started or restarted
    // and knows no item yet.
    virtual void watcherAppeared() = 0;
    // The menu item's text, "&" before the mnemonic. Asked whenever a panel
    // lays out the menu or is about to show it, so it may change.
    virtual std::string menuLabel() = 0;
    // A panel reported a click on the menu item `id`.
    virtual void menuItemClicked(int id) = 0;
    virtual void iconAction(IconAction action) = 0;
    // Last, before the connection is closed.
    virtual void destroyed() = 0;
    // One line on what went wrong (no watcher on the bus, the connection
    // lost), without a line break; for debug output.
    virtual void diagnostic(const std::string& line) = 0;
  };

  StatusNotifierItem(Appearance appearance, Handler& handler);
  ~StatusNotifierItem();  // stop()
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  // Whether this build speaks D-Bus.
  static bool supported();

  // Whether the environment names a session bus: DBUS_SESSION_BUS_ADDRESS is
  // set and not empty, or $XDG_RUNTIME_DIR/bus exists.
  static bool sessionBusNamed();

  // Connects to the session bus, publishes the item and its menu and starts
  // the item's thread, which calls created(). Returns false with `error` set
  // ("sd_bus_open_user: No such file or directory") when the bus cannot be
  // reached or this build has no D-Bus; nothing runs then. Call once, before
  // stop().
  bool start(std::string& error);

  // Wakes the item's thread, which calls destroyed(), closes the connection
  // (panels drop the icon) and ends; joins it. Does nothing when the thread
  // does not run. Not from the item's own thread.
  void stop();

  // From Handler calls only. show() takes the item's bus name
  // ("org.kde.StatusNotifierItem-<pid>-1", or the connection's own name when
  // another holds it) and registers it with the watcher; a missing watcher
  // shows as a diagnostic() later, and the next watcherAppeared() is the
  // time to try again. hide() gives the bus name up, so panels drop the icon.
  void show();
  void hide();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace dodura

#endif  // DODURA_PLATFORM_STATUS_NOTIFIER_H_
