/*
 * Publishes a tray icon on the D-Bus session bus through sd-bus: an item object at
 * /StatusNotifierItem and a one-entry dbusmenu at /MenuBar whose label comes from the Handler.
 * start() opens the user bus, installs both vtables and a match for the watcher's
 * NameOwnerChanged, then runs Impl::run() on its own thread, which dispatches bus messages and
 * polls the bus descriptor together with the wake event; stop() signals the event and joins.
 * show() requests a well-known name and then registers with the watcher, and hide() gives the name
 * back. Built without sd-bus, the class reports itself unsupported and start() fails.
 */
#include "platform/status_notifier.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <utility>

#if DODURA_WITH_SD_BUS
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/event.h"
#endif

namespace dodura {

// Turns & mnemonics into dbusmenu's underscore form: a literal '_' is doubled, '&&' yields one
// '&', a lone '&' before another character becomes the '_' marker and a trailing '&' is dropped.
// Example: "E&xit && go_on" becomes "E_xit & go__on".
std::string dbusmenuLabel(std::string_view label) {
  std::string out;
  out.reserve(label.size() + 2);
  for (size_t i = 0; i < label.size(); ++i) {
    char c = label[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        // Skips the second '&' so it is not read again as a mnemonic.
        ++i;
      } else if (i + 1 < label.size()) {
        out += '_';
      }
    } else {
      out += c;
    }
  }
  return out;
}

// True when the environment names a session bus or a socket file exists at $XDG_RUNTIME_DIR/bus;
// this only checks that the path exists, not that a connection would succeed.
bool StatusNotifierItem::sessionBusNamed() {
  const char* address = ::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && address[0] != '\0') return true;
  // Where sd-bus and libdbus look when the variable is missing.
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] == '\0') return false;
  struct stat info;
  return ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0;
}

#if DODURA_WITH_SD_BUS

namespace {

constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuPath[] = "/MenuBar";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// Limits NameOwnerChanged to the watcher's name as first argument, so onNameOwnerChanged sees no
// other name's changes.
constexpr char kWatcherMatch[] =
    "type='signal',sender='org.freedesktop.DBus',"
    "path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// The menu's root; its one child has the id the owner chose.
constexpr int kRootId = 0;

// sd-bus calls return negative errno values, so the sign is flipped for strerror. Example: -EACCES
// gives "call: Permission denied".
std::string errnoText(const char* call, int negative_errno) {
  return std::string(call) + ": " + std::strerror(-negative_errno);
}

// Formats a failed reply as "call: name message", using "error" when the error carries no name and
// leaving the message out when it has none.
std::string errorText(const char* call, const sd_bus_error* error) {
  std::string text(call);
  text += ": ";
  text += error != nullptr && error->name != nullptr ? error->name : "error";
  if (error != nullptr && error->message != nullptr) {
    text += " ";
    text += error->message;
  }
  return text;
}

// A method's "as" argument; empty on a malformed message.
std::vector<std::string> readStrings(sd_bus_message* message) {
  std::vector<std::string> strings;
  // An empty list, whether it was sent that way or comes from a malformed message, makes wanted()
  // accept every property name.
  if (sd_bus_message_enter_container(message, 'a', "s") < 0) return strings;
  const char* text = nullptr;
  while (sd_bus_message_read(message, "s", &text) > 0)
    strings.emplace_back(text);
  sd_bus_message_exit_container(message);
  return strings;
}

// A method's "ai" argument into `ids`; sd-bus's error code when malformed.
int readIds(sd_bus_message* message, std::vector<int32_t>& ids) {
  const void* data = nullptr;
  size_t size = 0;
  // size is in bytes and data points into the message, so the ids are copied out; 12 bytes give
  // three ids.
  int r = sd_bus_message_read_array(message, 'i', &data, &size);
  if (r < 0) return r;
  ids.resize(size / sizeof(int32_t));
  if (!ids.empty()) std::memcpy(ids.data(), data, ids.size() * sizeof(int32_t));
  return r;
}

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  // An empty filter selects every property name.
  if (names.empty()) return true;
  for (const std::string& wanted_name : names) {
    if (wanted_name == name) return true;
  }
  return false;
}

// Milliseconds until sd-bus wants to run again (an absolute monotonic time in
// microseconds, UINT64_MAX for none), for poll().
int pollTimeout(sd_bus* bus) {
  uint64_t until = UINT64_MAX;
  // -1 makes poll() wait for the descriptors alone when sd-bus has no deadline or cannot report
  // one.
  if (sd_bus_get_timeout(bus, &until) < 0 || until == UINT64_MAX) return -1;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t now_usec = static_cast<uint64_t>(now.tv_sec) * 1000000 +
                      static_cast<uint64_t>(now.tv_nsec) / 1000;
  if (until <= now_usec) return 0;
  // Rounded up so poll() does not wake before the deadline and loop with nothing due; a deadline
  // 1500 us ahead gives (1500 + 999) / 1000 = 2 ms. The cap of 60000 keeps the value in int range.
  uint64_t ms = (until - now_usec + 999) / 1000;
  return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

// State shared by the public object and its thread; the message callbacks below get it as userdata
// and run inside sd_bus_process() on that thread.
struct StatusNotifierItem::Impl {
  Impl(Appearance appearance_in, Handler& handler_in)
      : appearance(std::move(appearance_in)), handler(handler_in) {}
  ~Impl() {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
  }

  // kNone: no name asked for; kRequested: RequestName sent, answer pending; kOwned: name granted;
  // kTaken: the request failed, so registration uses the unique name.
  enum class NameState { kNone, kRequested, kOwned, kTaken };

  const Appearance appearance;
  Handler& handler;
  // Used by the item's thread alone once it runs.
  sd_bus* bus = nullptr;
  std::string bus_name;  // "org.kde.StatusNotifierItem-<pid>-1"
  NameState name_state = NameState::kNone;
  std::string label;      // the menu item's text as last laid out
  // Zero means no label has been read yet, so the first refreshLabel() always counts as a change
  // and sets the revision to 1.
  uint32_t revision = 0;  // the layout's revision, raised when label changes
  // Its descriptor is polled by run() next to the bus; stop() signals it to end the loop.
  Event wake;
  std::thread thread;

  void run();
  void show();
  void hide();
  void registerWithWatcher();
  // Asks the handler for the label; true when it changed since last time.
  bool refreshLabel();
  // The menu methods answer any other id with an error or list it as unknown.
  bool knownId(int id) const {
    return id == kRootId || id == appearance.menu_item_id;
  }
  int appendProperties(sd_bus_message* reply, int id,
                       const std::vector<std::string>& names);
  int appendLayout(sd_bus_message* reply, int id, int depth,
                   const std::vector<std::string>& names);

  static int itemProperty(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply,
                          void* userdata, sd_bus_error* error);
  static int menuProperty(sd_bus* bus, const char* path, const char* interface,
                          const char* property, sd_bus_message* reply,
                          void* userdata, sd_bus_error* error);
  static int onIconAction(sd_bus_message* message, void* userdata,
                          sd_bus_error* error);
  static int onGetLayout(sd_bus_message* message, void* userdata,
                         sd_bus_error* error);
  static int onGetGroupProperties(sd_bus_message* message, void* userdata,
                                  sd_bus_error* error);
  static int onEvent(sd_bus_message* message, void* userdata,
                     sd_bus_error* error);
  static int onEventGroup(sd_bus_message* message, void* userdata,
                          sd_bus_error* error);
  static int onAboutToShow(sd_bus_message* message, void* userdata,
                           sd_bus_error* error);
  static int onAboutToShowGroup(sd_bus_message* message, void* userdata,
                                sd_bus_error* error);
  static int onNameOwnerChanged(sd_bus_message* message, void* userdata,
                                sd_bus_error* error);
  static int onMatchInstalled(sd_bus_message* message, void* userdata,
                              sd_bus_error* error);
  static int onNameRequested(sd_bus_message* message, void* userdata,
                             sd_bus_error* error);
  static int onRegistered(sd_bus_message* message, void* userdata,
                          sd_bus_error* error);

  static const sd_bus_vtable kItemVtable[];
  static const sd_bus_vtable kMenuVtable[];
};

// Every item property is const and served by itemProperty; all four methods go to onIconAction,
// which tells them apart by member name.
const sd_bus_vtable StatusNotifierItem::Impl::kItemVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("WindowId", "i", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconName", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconName", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconName", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("AttentionMovieName", "s", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", itemProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Menu", "o", itemProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("ContextMenu", "ii", "", onIconAction,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Activate", "ii", "", onIconAction,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onIconAction,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", onIconAction, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END};

// The menu interface; of its signals, only LayoutUpdated is emitted, after a label change.
const sd_bus_vtable StatusNotifierItem::Impl::kMenuVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Version", "u", menuProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", menuProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", menuProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", menuProperty, 0,
                    SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", onGetLayout,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})",
                  onGetGroupProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Event", "isvu", "", onEvent, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", onEventGroup,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShow", "i", "b", onAboutToShow,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", onAboutToShowGroup,
                  SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
    SD_BUS_VTABLE_END};

// Answers each item property by name; values come from the Appearance or are fixed, so nothing
// here changes while the item runs.
int StatusNotifierItem::Impl::itemProperty(sd_bus*, const char*, const char*,
                                           const char* property,
                                           sd_bus_message* reply,
                                           void* userdata, sd_bus_error*) {
  const Impl& self = *static_cast<const Impl*>(userdata);
  std::string_view name = property;
  if (name == "Category")
    return sd_bus_message_append(reply, "s", "ApplicationStatus");
  if (name == "Id")
    return sd_bus_message_append(reply, "s", self.appearance.id.c_str());
  if (name == "Title") {
    return sd_bus_message_append(reply, "s", self.appearance.title.c_str());
  }
  if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
  if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
  if (name == "IconName") {
    return sd_bus_message_append(reply, "s", self.appearance.icon_name.c_str());
  }
  if (name == "ToolTip") {
    // The tooltip tuple: an empty icon name, an empty pixmap array, the title as heading and an
    // empty body.
    return sd_bus_message_append(reply, "(sa(iiay)ss)", "", 0,
                                 self.appearance.title.c_str(), "");
  }
  if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
  if (name == "Menu") return sd_bus_message_append(reply, "o", kMenuPath);
  // Matches IconPixmap, OverlayIconPixmap and AttentionIconPixmap, each answered with an empty
  // array.
  if (name.ends_with("Pixmap"))
    return sd_bus_message_append(reply, "a(iiay)", 0);
  // IconThemePath and the overlay, attention and movie names: none.
  return sd_bus_message_append(reply, "s", "");
}

int StatusNotifierItem::Impl::menuProperty(sd_bus*, const char*, const char*,
                                           const char* property,
                                           sd_bus_message* reply, void*,
                                           sd_bus_error*) {
  std::string_view name = property;
  if (name == "Version") return sd_bus_message_append(reply, "u", 3u);
  if (name == "TextDirection") return sd_bus_message_append(reply, "s", "ltr");
  if (name == "Status") return sd_bus_message_append(reply, "s", "normal");
  // Only IconThemePath is left, answered with an empty string array.
  return sd_bus_message_append(reply, "as", 0);
}

// Maps the called member to an IconAction, with Scroll as the remaining case; the coordinate and
// scroll arguments are not read. The reply goes out before the handler runs.
int StatusNotifierItem::Impl::onIconAction(sd_bus_message* message,
                                           void* userdata, sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  std::string_view member = sd_bus_message_get_member(message);
  IconAction action = IconAction::kScroll;
  if (member == "Activate") action = IconAction::kActivate;
  if (member == "SecondaryActivate") action = IconAction::kSecondaryActivate;
  if (member == "ContextMenu") action = IconAction::kContextMenu;
  int result = sd_bus_reply_method_return(message, "");
  self.handler.iconAction(action);
  return result;
}

bool StatusNotifierItem::Impl::refreshLabel() {
  // Converts the handler's current text on each call and compares the converted form with the last
  // one.
  std::string now = dbusmenuLabel(handler.menuLabel());
  if (revision != 0 && now == label) return false;
  label = std::move(now);
  ++revision;
  return true;
}

// Writes one node's a{sv}: the root gets only children-display "submenu", and the item gets its
// label, enabled and visible, each only if the filter names it. Example: names ["label"] for the
// item give just {"label": label}.
int StatusNotifierItem::Impl::appendProperties(
    sd_bus_message* reply, int id, const std::vector<std::string>& names) {
  int r = sd_bus_message_open_container(reply, 'a', "{sv}");
  if (r < 0) return r;
  if (id == kRootId) {
    if (wanted(names, "children-display")) {
      r = sd_bus_message_append(reply, "{sv}", "children-display", "s",
                                "submenu");
    }
  } else {
    if (r >= 0 && wanted(names, "label")) {
      r = sd_bus_message_append(reply, "{sv}", "label", "s", label.c_str());
    }
    if (r >= 0 && wanted(names, "enabled")) {
      r = sd_bus_message_append(reply, "{sv}", "enabled", "b", 1);
    }
    if (r >= 0 && wanted(names, "visible")) {
      r = sd_bus_message_append(reply, "{sv}", "visible", "b", 1);
    }
  }
  if (r < 0) return r;
  return sd_bus_message_close_container(reply);
}

// One node as "(ia{sv}av)": the id, its properties and, while `depth` allows
// (-1: no limit), its children, each in a variant.
int StatusNotifierItem::Impl::appendLayout(
    sd_bus_message* reply, int id, int depth,
    const std::vector<std::string>& names) {
  int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
  if (r >= 0) r = sd_bus_message_append(reply, "i", id);
  if (r >= 0) r = appendProperties(reply, id, names);
  if (r >= 0) r = sd_bus_message_open_container(reply, 'a', "v");
  // Only the root has a child, the item, and the item's own child array stays empty. Example:
  // depth 0 gives the root with no children; depth 1 or -1 gives the root and the item, whose call
  // gets depth 0 or -2 and adds nothing.
  if (r >= 0 && id == kRootId && depth != 0) {
    r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
    if (r >= 0) {
      r = appendLayout(reply, appearance.menu_item_id, depth - 1, names);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  // Closes the children array, then the node struct.
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_message_close_container(reply);
  return r;
}

// Reads parentId and recursionDepth, then the property filter, and answers with the current
// revision and the layout from that node. The reply is built by hand because appendLayout writes
// into an open message; sd_bus_send with no bus sends on the message's own bus.
int StatusNotifierItem::Impl::onGetLayout(sd_bus_message* message,
                                          void* userdata, sd_bus_error* error) {
  Impl& self = *static_cast<Impl*>(userdata);
  int32_t parent = 0;
  int32_t depth = 0;
  int r = sd_bus_message_read(message, "ii", &parent, &depth);
  if (r < 0) return r;
  std::vector<std::string> names = readStrings(message);
  if (!self.knownId(parent)) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                             "no menu item %d", parent);
  }
  // Refreshed first so the revision in the reply matches the label in the layout.
  self.refreshLabel();
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r < 0) return r;
  r = sd_bus_message_append(reply, "u", self.revision);
  if (r >= 0) r = self.appendLayout(reply, parent, depth, names);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Answers a list of ids with each known node's properties, filtered by the names; an empty id list
// gives an empty array.
int StatusNotifierItem::Impl::onGetGroupProperties(sd_bus_message* message,
                                                   void* userdata,
                                                   sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  std::vector<int32_t> id_list;
  int r = readIds(message, id_list);
  if (r < 0) return r;
  std::vector<std::string> names = readStrings(message);
  self.refreshLabel();
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r < 0) return r;
  r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
  for (int32_t id : id_list) {
    // A failure in an earlier entry stops the loop, and its code is returned.
    if (r < 0) break;
    // Unknown ids are left out, as panels expect.
    if (!self.knownId(id)) continue;
    r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "i", id);
    if (r >= 0) r = self.appendProperties(reply, id, names);
    if (r >= 0) r = sd_bus_message_close_container(reply);
  }
  if (r >= 0) r = sd_bus_message_close_container(reply);
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  return r;
}

// Only a "clicked" event on the item reaches the handler; other event names and events on the root
// are acknowledged without effect, and the event's data and timestamp are not read.
int StatusNotifierItem::Impl::onEvent(sd_bus_message* message, void* userdata,
                                      sd_bus_error* error) {
  Impl& self = *static_cast<Impl*>(userdata);
  int32_t id = 0;
  const char* event = nullptr;
  int r = sd_bus_message_read(message, "is", &id, &event);
  if (r < 0) return r;
  if (!self.knownId(id)) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                             "no menu item %d", id);
  }
  bool clicked = std::string_view(event) == "clicked" &&
                 id == self.appearance.menu_item_id;
  // Answered before the handler runs: the click may end the program.
  r = sd_bus_reply_method_return(message, "");
  if (clicked) self.handler.menuItemClicked(id);
  return r;
}

// Reads every (isvu) entry, keeping only the id and event name, and replies with the unknown ids
// as the error list. Several clicks on the item in one group lead to a single menuItemClicked
// call, made after the reply is sent.
int StatusNotifierItem::Impl::onEventGroup(sd_bus_message* message,
                                           void* userdata, sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  std::vector<int32_t> clicked;
  std::vector<int32_t> unknown;
  int r = sd_bus_message_enter_container(message, 'a', "(isvu)");
  if (r < 0) return r;
  for (;;) {
    r = sd_bus_message_enter_container(message, 'r', "isvu");
    // Zero marks the end of the array, so an empty group ends here with r at zero.
    if (r <= 0) break;
    int32_t id = 0;
    const char* event = nullptr;
    r = sd_bus_message_read(message, "is", &id, &event);
    if (r >= 0) r = sd_bus_message_skip(message, "vu");
    if (r >= 0) r = sd_bus_message_exit_container(message);
    if (r < 0) break;
    if (!self.knownId(id)) {
      unknown.push_back(id);
    } else if (std::string_view(event) == "clicked" &&
               id == self.appearance.menu_item_id) {
      clicked.push_back(id);
    }
  }
  if (r < 0) return r;
  sd_bus_message_exit_container(message);
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r < 0) return r;
  r = sd_bus_message_append_array(reply, 'i', unknown.data(),
                                  unknown.size() * sizeof(int32_t));
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  // Called after the reply is sent, for the same reason as in onEvent.
  if (!clicked.empty()) self.handler.menuItemClicked(clicked.front());
  return r;
}

// Replies whether the panel should fetch the layout again, which is the case only when the label
// changed.
int StatusNotifierItem::Impl::onAboutToShow(sd_bus_message* message,
                                            void* userdata,
                                            sd_bus_error* error) {
  Impl& self = *static_cast<Impl*>(userdata);
  int32_t id = 0;
  int r = sd_bus_message_read(message, "i", &id);
  if (r < 0) return r;
  if (!self.knownId(id)) {
    return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS,
                             "no menu item %d", id);
  }
  // The text follows the language the user may have changed since the
  // panel last read the menu.
  bool changed = self.refreshLabel();
  r = sd_bus_reply_method_return(message, "b", changed ? 1 : 0);
  // Emitted after the reply, with the new revision and the root as parent, so panels that cached
  // the layout fetch it again.
  if (changed) {
    sd_bus_emit_signal(self.bus, kMenuPath, kMenuInterface, "LayoutUpdated",
                       "ui", self.revision, kRootId);
  }
  return r;
}

// Replies with two lists: the known ids that need an update and the unknown ids. Example: ids [0,
// 5, 9] with item id 5 after a label change give updates [0, 5] and unknown [9]; with no change,
// updates are empty.
int StatusNotifierItem::Impl::onAboutToShowGroup(sd_bus_message* message,
                                                 void* userdata,
                                                 sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  std::vector<int32_t> id_list;
  int r = readIds(message, id_list);
  if (r < 0) return r;
  std::vector<int32_t> updates;
  std::vector<int32_t> unknown;
  bool changed = self.refreshLabel();
  for (int32_t id : id_list) {
    if (!self.knownId(id)) {
      unknown.push_back(id);
    } else if (changed) {
      updates.push_back(id);
    }
  }
  sd_bus_message* reply = nullptr;
  r = sd_bus_message_new_method_return(message, &reply);
  if (r < 0) return r;
  r = sd_bus_message_append_array(reply, 'i', updates.data(),
                                  updates.size() * sizeof(int32_t));
  if (r >= 0) {
    r = sd_bus_message_append_array(reply, 'i', unknown.data(),
                                    unknown.size() * sizeof(int32_t));
  }
  if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
  sd_bus_message_unref(reply);
  if (changed) {
    sd_bus_emit_signal(self.bus, kMenuPath, kMenuInterface, "LayoutUpdated",
                       "ui", self.revision, kRootId);
  }
  return r;
}

// A non-empty new owner means a watcher has just taken the name, and the handler is told. A
// vanished watcher (empty new owner) is ignored. Returning 0 keeps dispatch going even for an
// unreadable signal.
int StatusNotifierItem::Impl::onNameOwnerChanged(sd_bus_message* message,
                                                 void* userdata,
                                                 sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(message, "sss", &name, &old_owner, &new_owner) < 0) {
    return 0;
  }
  if (std::string_view(name) == kWatcherName && new_owner[0] != '\0') {
    self.handler.watcherAppeared();
  }
  return 0;
}

// Only a failed AddMatch is reported; success needs no action.
int StatusNotifierItem::Impl::onMatchInstalled(sd_bus_message* message,
                                               void* userdata, sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  if (sd_bus_message_is_method_error(message, nullptr)) {
    self.handler.diagnostic(
        errorText("AddMatch", sd_bus_message_get_error(message)));
  }
  return 0;
}

// A reply that arrives after hide() has reset the state is ignored. On failure the name counts as
// taken and registration falls back to the unique name; either way, the item then registers with
// the watcher.
int StatusNotifierItem::Impl::onNameRequested(sd_bus_message* message,
                                              void* userdata, sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  if (self.name_state != NameState::kRequested) return 0;  // hidden meanwhile
  if (sd_bus_message_is_method_error(message, nullptr)) {
    self.handler.diagnostic(
        errorText("RequestName", sd_bus_message_get_error(message)));
    self.name_state = NameState::kTaken;
  } else {
    self.name_state = NameState::kOwned;
  }
  self.registerWithWatcher();
  return 0;
}

int StatusNotifierItem::Impl::onRegistered(sd_bus_message* message,
                                           void* userdata, sd_bus_error*) {
  Impl& self = *static_cast<Impl*>(userdata);
  if (sd_bus_message_is_method_error(message, nullptr)) {
    self.handler.diagnostic(errorText("RegisterStatusNotifierItem",
                                      sd_bus_message_get_error(message)));
  }
  return 0;
}

// Registers under the well-known name when it is owned and under the connection's unique name
// otherwise; if that name cannot be read, nothing is sent. The call is asynchronous, and its
// answer reaches onRegistered.
void StatusNotifierItem::Impl::registerWithWatcher() {
  std::string service = bus_name;
  if (name_state != NameState::kOwned) {
    const char* unique = nullptr;
    if (sd_bus_get_unique_name(bus, &unique) < 0) return;
    service = unique;
  }
  int r = sd_bus_call_method_async(bus, nullptr, kWatcherName, kWatcherPath,
                                   kWatcherName, "RegisterStatusNotifierItem",
                                   onRegistered, this, "s", service.c_str());
  if (r < 0) handler.diagnostic(errnoText("RegisterStatusNotifierItem", r));
}

// Acts on the name state: a first show requests the name, a show with a request in flight waits
// for it, and later ones register again straight away.
void StatusNotifierItem::Impl::show() {
  switch (name_state) {
    case NameState::kNone: {
      // The name first: the bus handles one connection's messages in order,
      // so the watcher is asked only once the name has an answer.
      int r = sd_bus_request_name_async(bus, nullptr, bus_name.c_str(), 0,
                                        onNameRequested, this);
      if (r < 0) {
        handler.diagnostic(errnoText("RequestName", r));
        // A request that could not even be sent is treated as taken, so the item still registers
        // under its unique name.
        name_state = NameState::kTaken;
        registerWithWatcher();
      } else {
        name_state = NameState::kRequested;
      }
      break;
    }
    case NameState::kRequested:
      break;  // onNameRequested registers
    case NameState::kOwned:
    case NameState::kTaken:
      registerWithWatcher();
      break;
  }
}

// Releases the name only when it is owned or requested, without waiting for the answer; once back
// at kNone, a late onNameRequested is ignored and the next show() asks for the name again. A
// kTaken item releases nothing.
void StatusNotifierItem::Impl::hide() {
  if (name_state == NameState::kOwned || name_state == NameState::kRequested) {
    sd_bus_release_name_async(bus, nullptr, bus_name.c_str(), nullptr, nullptr);
  }
  name_state = NameState::kNone;
}

// Calls created(), then loops: it dispatches with sd_bus_process until nothing is left, then polls
// the bus descriptor for the events sd-bus asks for together with the wake event. The loop ends
// when stop() signals or a bus or poll call fails, and destroyed() runs on this thread before the
// connection closes.
void StatusNotifierItem::Impl::run() {
  handler.created();
  for (;;) {
    // Checked before each dispatch so a signalled stop ends the loop even while messages keep
    // arriving.
    if (wake.isSignalled()) break;
    int r = sd_bus_process(bus, nullptr);
    if (r < 0) {
      handler.diagnostic(errnoText("sd_bus_process", r));
      break;
    }
    // A positive result means work was done and more may be queued, so the loop dispatches again
    // before sleeping.
    if (r > 0) continue;
    pollfd fds[2] = {{sd_bus_get_fd(bus), 0, 0}, {wake.fd(), POLLIN, 0}};
    int events = sd_bus_get_events(bus);
    if (events < 0) {
      handler.diagnostic(errnoText("sd_bus_get_events", events));
      break;
    }
    fds[0].events = static_cast<short>(events);
    // A poll interrupted by a signal just goes round again.
    if (::poll(fds, 2, pollTimeout(bus)) < 0 && errno != EINTR) {
      handler.diagnostic(errnoText("poll", -errno));
      break;
    }
  }
  handler.destroyed();
  // Whatever destroyed() sent leaves before the connection closes.
  sd_bus_flush(bus);
  sd_bus_close(bus);
}

// Only builds the state; no bus is opened until start().
StatusNotifierItem::StatusNotifierItem(Appearance appearance, Handler& handler)
    : impl_(std::make_unique<Impl>(std::move(appearance), handler)) {}

// Joins the thread before impl_ is destroyed; the Impl destructor then flushes and frees the bus.
StatusNotifierItem::~StatusNotifierItem() { stop(); }

bool StatusNotifierItem::supported() { return true; }

// Opens the user bus, installs both vtables with the Impl as userdata, asks for the watcher match,
// creates the wake event and then starts the thread. Any failure writes error, frees the bus and
// resets the pointer, so a later call is not refused as started twice. After stop() the bus stays
// set, so start() cannot be called again.
bool StatusNotifierItem::start(std::string& error) {
  Impl& impl = *impl_;
  if (impl.bus != nullptr) {
    error = "StatusNotifierItem: started twice";
    return false;
  }
  int r = sd_bus_open_user(&impl.bus);
  if (r < 0) {
    impl.bus = nullptr;
    error = errnoText("sd_bus_open_user", r);
    return false;
  }
  // Example: process id 4242 gives "org.kde.StatusNotifierItem-4242-1".
  impl.bus_name =
      "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
  r = sd_bus_add_object_vtable(impl.bus, nullptr, kItemPath, kItemInterface,
                               Impl::kItemVtable, &impl);
  if (r >= 0) {
    r = sd_bus_add_object_vtable(impl.bus, nullptr, kMenuPath, kMenuInterface,
                                 Impl::kMenuVtable, &impl);
  }
  if (r < 0) {
    error = errnoText("sd_bus_add_object_vtable", r);
  } else {
    // Before the first registration, so a watcher that comes up in between
    // is seen.
    r = sd_bus_add_match_async(impl.bus, nullptr, kWatcherMatch,
                               Impl::onNameOwnerChanged, Impl::onMatchInstalled,
                               &impl);
    if (r < 0) error = errnoText("sd_bus_add_match_async", r);
  }
  if (r >= 0 && !impl.wake.create()) {
    // Turned into sd-bus's negative form so errnoText reads it like the other failures.
    r = -errno;
    error = errnoText("eventfd", r);
  }
  if (r < 0) {
    // The vtables and the match were added without slot pointers, so the bus owns them and they go
    // away with it.
    sd_bus_flush_close_unref(impl.bus);
    impl.bus = nullptr;
    return false;
  }
  // The thread holds a reference to the Impl, which lives in impl_ until the destructor has joined
  // the thread.
  impl.thread = std::thread([&impl] { impl.run(); });
  return true;
}

// Does nothing when no thread runs; a second call finds the joined thread no longer joinable and
// returns.
void StatusNotifierItem::stop() {
  if (!impl_->thread.joinable()) return;
  impl_->wake.signal();
  impl_->thread.join();
}

void StatusNotifierItem::show() { impl_->show(); }

void StatusNotifierItem::hide() { impl_->hide(); }

#else  // !DODURA_WITH_SD_BUS

// Without sd-bus, the item reports itself unsupported, start() fails with a message and the other
// calls do nothing.
struct StatusNotifierItem::Impl {};

StatusNotifierItem::StatusNotifierItem(Appearance, Handler&) {}

StatusNotifierItem::~StatusNotifierItem() = default;

bool StatusNotifierItem::supported() { return false; }

bool StatusNotifierItem::start(std::string& error) {
  error = "StatusNotifierItem: built without D-Bus (libsystemd)";
  return false;
}

void StatusNotifierItem::stop() {}

void StatusNotifierItem::show() {}

void StatusNotifierItem::hide() {}

#endif  // DODURA_WITH_SD_BUS

}  // namespace dodura
