// The user's settings, read from "dodura.properties" in the program folder.
//
// One process-wide record, reached through settings(). Every getter returns a
// copy, every setter stores a copy; both and saveSettings() may run on any
// thread at once (one lock guards the record, saves are serialised so the
// last save in time wins).
#ifndef DODURA_CONFIG_SETTINGS_H_
#define DODURA_CONFIG_SETTINGS_H_

#include <mutex>
#include <string>

namespace dodura {

class Settings {
 public:
  Settings() = default;
  Settings(const Settings&) = delete;
  Settings& operator=(const Settings&) = delete;

  std::string width() const;
  std::string height() const;
  std::string port() const;
  std::string locale() const;
  std::string language() const;
  std::string google() const;
  std::string technorati() const;
  std::string yahoo() const;
  std::string primary() const;
  std::string browser() const;
  std::string folder() const;
  std::string highlight() const;
  std::string zigzag() const;
  std::string popup() const;
  // The OpenSearch engine: the address of its description, of a page that
  // links to one, or a result template holding {searchTerms}; empty when
  // none is set.
  std::string openSearch() const;
  int perpage() const;
  // perpage() where it divides or sizes something: values below 1 count as 6.
  int effectivePerpage() const;
  // The engine the entry and search pages work with; not saved.
  std::string currentEngine() const;

  void setWidth(const std::string& value);
  void setHeight(const std::string& value);
  void setPort(const std::string& value);
  void setLocale(const std::string& value);
  void setLanguage(const std::string& value);
  void setGoogle(const std::string& value);
  void setTechnorati(const std::string& value);
  void setYahoo(const std::string& value);
  void setPrimary(const std::string& value);
  void setBrowser(const std::string& value);
  void setFolder(const std::string& value);
  void setHighlight(const std::string& value);
  void setZigzag(const std::string& value);
  void setPopup(const std::string& value);
  // The caller keeps line breaks out: the value runs to the end of its line
  // in the file.
  void setOpenSearch(const std::string& value);
  void setPerpage(int value);
  void setCurrentEngine(const std::string& value);

  // Empties every text and sets perpage to 0, as before the first load.
  void clear();

  // Reads "dodura.properties": for each line the first matching key prefix
  // takes the rest of the line; the last line of a key wins; lines of no key
  // are ignored. Only a missing file gives the defaults; a file without a
  // port line still gets the default port "8080", other missing keys stay
  // empty (perpage 0). Sets the current engine to primary. Loads nothing
  // else: start-up loads the tables that depend on the settings right after
  // (shell/startup). Returns whether the file was there.
  bool load();

  // Rewrites "dodura.properties" whole, one "key=value\n" line per key,
  // atomically; "opensearch" follows the others, and only when it is set.
  // Returns false (and leaves the old file whole) when it cannot be written;
  // the values in memory stay either way.
  bool save() const;

  // The settings text as save() writes it.
  std::string fileText() const;

 private:
  struct Values {
    std::string width, height, port, locale, language, google, technorati,
        yahoo, primary, browser, folder, highlight, zigzag, popup, opensearch;
    int perpage = 0;
    std::string current_engine;
  };

  mutable std::mutex mu_;
  Values values_;               // guarded by mu_
  mutable std::mutex save_mu_;  // serialises file writes
};

// The process-wide record.
Settings& settings();

// settings().load() and settings().save().
bool loadSettings();
bool saveSettings();

// "http://localhost", plus ":" and the port setting unless it is exactly "80".
std::string localBaseUrl();
// "<a href=\"" followed by localBaseUrl(); callers add the path and the quote.
std::string localLinkPrefix();

}  // namespace dodura

#endif  // DODURA_CONFIG_SETTINGS_H_
