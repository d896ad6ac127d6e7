/*
 * Keeps the user's settings in one mutex-guarded record and moves it to and from
 * "dodura.properties" in the current directory. load() parses the whole file into a local Values
 * without holding the lock, then replaces the record in one step under mu_. fileText() copies the
 * record under mu_ and formats the copy. save() writes that text while holding save_mu_, so writes
 * do not overlap and setters and getters are not held up by the file write. localBaseUrl() builds
 * the local address from the port setting.
 */
#include "config/settings.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "platform/files.h"

namespace dodura {
namespace {

const char kSettingsFile[] = "dodura.properties";
// Ports below 1024 need privileges that a desktop user does not have.
const char kDefaultPort[] = "8080";

// Leading-decimal conversion: optional blanks and sign, then digits; 0 when
// there are none.
int leadingInt(const std::string& text) {
  // strtol skips leading blanks and stops at the first non-digit, so "8 " gives 8 and "abc" gives
  // 0.
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

}  // namespace

// Expands to a getter that returns a copy of one field under mu_, and a setter that replaces that
// field under mu_.
#define DODURA_TEXT_ACCESSORS(Name, setName, field)  \
  std::string Settings::Name() const {               \
    std::lock_guard<std::mutex> guard(mu_);          \
    return values_.field;                            \
  }                                                  \
  void Settings::setName(const std::string& value) { \
    std::lock_guard<std::mutex> guard(mu_);          \
    values_.field = value;                           \
  }

// Most names match their fields; openSearch uses the field opensearch and currentEngine uses
// current_engine.
DODURA_TEXT_ACCESSORS(width, setWidth, width)
DODURA_TEXT_ACCESSORS(height, setHeight, height)
DODURA_TEXT_ACCESSORS(port, setPort, port)
DODURA_TEXT_ACCESSORS(locale, setLocale, locale)
DODURA_TEXT_ACCESSORS(language, setLanguage, language)
DODURA_TEXT_ACCESSORS(google, setGoogle, google)
DODURA_TEXT_ACCESSORS(technorati, setTechnorati, technorati)
DODURA_TEXT_ACCESSORS(yahoo, setYahoo, yahoo)
DODURA_TEXT_ACCESSORS(primary, setPrimary, primary)
DODURA_TEXT_ACCESSORS(browser, setBrowser, browser)
DODURA_TEXT_ACCESSORS(folder, setFolder, folder)
DODURA_TEXT_ACCESSORS(highlight, setHighlight, highlight)
DODURA_TEXT_ACCESSORS(zigzag, setZigzag, zigzag)
DODURA_TEXT_ACCESSORS(popup, setPopup, popup)
DODURA_TEXT_ACCESSORS(openSearch, setOpenSearch, opensearch)
DODURA_TEXT_ACCESSORS(currentEngine, setCurrentEngine, current_engine)
#undef DODURA_TEXT_ACCESSORS

int Settings::perpage() const {
  std::lock_guard<std::mutex> guard(mu_);
  return values_.perpage;
}

// This goes through perpage(), which takes mu_ itself; doing the same read while already holding
// the non-recursive mu_ would deadlock. For example, 0 or -3 gives 6, and 8 stays 8.
int Settings::effectivePerpage() const {
  int value = perpage();
  return value < 1 ? 6 : value;
}

void Settings::setPerpage(int value) {
  std::lock_guard<std::mutex> guard(mu_);
  values_.perpage = value;
}

void Settings::clear() {
  std::lock_guard<std::mutex> guard(mu_);
  values_ = Values();
}

// The file is parsed into a local record, and the shared record changes only once at the end, so a
// reader never sees a half-loaded record.
bool Settings::load() {
  Values loaded;
  std::ifstream in(kSettingsFile, std::ios::binary);
  const bool found = static_cast<bool>(in);
  if (found) {
    struct Key {
      std::string_view prefix;
      std::string Values::*field;
    };
    // Keys are case-sensitive and each ends in "=", and no prefix begins another, so at most one
    // entry matches a line. "Port=81" matches none and is ignored.
    static const Key kKeys[] = {
        {"width=", &Values::width},
        {"height=", &Values::height},
        {"port=", &Values::port},
        {"locale=", &Values::locale},
        {"language=", &Values::language},
        {"google=", &Values::google},
        {"yahoo=", &Values::yahoo},
        {"technorati=", &Values::technorati},
        {"primary=", &Values::primary},
        {"browser=", &Values::browser},
        {"folder=", &Values::folder},
        {"highlight=", &Values::highlight},
        {"zigzag=", &Values::zigzag},
        {"popup=", &Values::popup},
        {"opensearch=", &Values::opensearch},
    };
    bool port_given = false;
    std::string line;
    while (std::getline(in, line)) {
      // Every line is cut to 999 characters before any key is matched.
      if (line.size() > 999) line.resize(999);
      // Text mode on the original platform dropped the CR of a CRLF line end.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::string_view view(line);
      bool matched = false;
      for (const Key& key : kKeys) {
        if (view.starts_with(key.prefix)) {
          // The value is the whole rest of the line, blanks and further "=" included: "width=1=2"
          // gives "1=2" and "port= 80" gives " 80".
          loaded.*key.field = std::string(view.substr(key.prefix.size()));
          if (key.field == &Values::port) port_given = true;
          matched = true;
          break;
        }
      }
      // perpage is an int field, so it cannot go in the string member table and is converted here;
      // "perpage=abc" stores 0.
      if (!matched && view.starts_with("perpage=")) {
        loaded.perpage = leadingInt(std::string(view.substr(8)));
      }
    }
    // An install action on a fresh folder leaves a file with only a browser
    // line; the program must still find a port it can listen on.
    if (!port_given) loaded.port = kDefaultPort;
  } else {
    // With no file, only these fields get defaults; google, technorati and opensearch stay empty.
    loaded.width = "800";
    loaded.height = "300";
    loaded.port = kDefaultPort;
    loaded.locale = "us";
    loaded.language = "en";
    loaded.yahoo = "tarwex47";
    loaded.primary = "yahoo";
    loaded.browser = "explorer";
    loaded.folder = "open";
    loaded.highlight = "on";
    loaded.zigzag = "on";
    loaded.popup = "on";
    loaded.perpage = 6;
  }
  // current_engine never comes from the file; each load resets it to the primary engine.
  loaded.current_engine = loaded.primary;
  std::lock_guard<std::mutex> guard(mu_);
  values_ = std::move(loaded);
  return found;
}

std::string Settings::fileText() const {
  // The copy is taken under the lock, so every line comes from one snapshot and the formatting
  // runs unlocked.
  Values v;
  {
    std::lock_guard<std::mutex> guard(mu_);
    v = values_;
  }
  std::string text;
  auto line = [&text](const char* key, const std::string& value) {
    text += key;
    text += '=';
    text += value;
    text += '\n';
  };
  line("width", v.width);
  line("height", v.height);
  line("port", v.port);
  line("locale", v.locale);
  line("language", v.language);
  line("google", v.google);
  line("technorati", v.technorati);
  line("yahoo", v.yahoo);
  line("primary", v.primary);
  line("browser", v.browser);
  line("folder", v.folder);
  line("highlight", v.highlight);
  line("zigzag", v.zigzag);
  line("popup", v.popup);
  // perpage is written in decimal; a stored 0 is saved as "perpage=0".
  text += "perpage=" + std::to_string(v.perpage) + "\n";
  // Files of users without an engine of their own stay as they were.
  if (!v.opensearch.empty()) line("opensearch", v.opensearch);
  return text;
}

bool Settings::save() const {
  // save_mu_ is separate from mu_, which fileText() takes only briefly, so setters keep working
  // while a file is written.
  std::lock_guard<std::mutex> guard(save_mu_);
  // Taken under save_mu_ so the file written last holds the latest values.
  return writeFileAtomic(kSettingsFile, fileText());
}

Settings& settings() {
  // Function-local static initialisation runs once even when several threads call settings()
  // first.
  static Settings* instance =
      new Settings();  // never destroyed: threads may outlive main
  return *instance;
}

bool loadSettings() { return settings().load(); }
bool saveSettings() { return settings().save(); }

std::string localBaseUrl() {
  std::string port = settings().port();
  std::string url = "http://localhost";
  if (port != "80") url += ":" + port;
  return url;
}

std::string localLinkPrefix() { return "<a href=\"" + localBaseUrl(); }

}  // namespace dodura
