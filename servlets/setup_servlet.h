// The setup pages that edit the settings, books and folders.
#ifndef DODURA_SERVLETS_SETUP_SERVLET_H_
#define DODURA_SERVLETS_SETUP_SERVLET_H_

#include <functional>
#include <string>

namespace dodura {

// The startup entry (what starts the program at logon) is made and removed
// by the install actions of the program's shell; start-up hands the two
// operations in here before the server starts. Each returns whether it
// succeeded. Until they are handed in (or when one is empty), the "startup"
// page changes nothing and logs "SetupServlet: no startup entry actions\n".
// May be called on any thread; a call replaces the previous pair.
void setStartupEntryActions(std::function<bool()> create,
                            std::function<bool()> remove);

// One object per request: made by the router, called once, destroyed.
//
// `mode` names the setup group. Without a value for the group's own
// parameter the page is the group's form inside the setup frame
// (servlets/setup_page.h); with one the change is made and saved and the
// page sends the browser to the current engine's entry page:
//   frame      width, height   each clamped to 100..1000 and stored as
//                              decimal (a non-number counts as 0)
//   width      width           the same clamping; the body stays empty
//   link       link            popup "on" for "on", otherwise "off"
//   items      items           perpage, the value's leading decimal
//   port       port            only a decimal 1..65535 is stored; any other
//                              value shows the port form again
//   startup    startup         "entry" makes the startup entry, any other
//                              value removes it
//   primary    primary         stored as given (the form offers yahoo,
//                              google and opensearch)
//   google     google          urlDecode'd and stored
//   technorati technorati      urlDecode'd and stored
//   opensearch opensearch      "+" as blank, urlDecode'd and trimmed: the
//                              address of an OpenSearch description, of a
//                              page linking to one, or a result template;
//                              stored only when the engine it names can be
//                              read (the engine is kept in memory too),
//                              otherwise the form again with the reason
//                              why. The form shows the current engine's
//                              ShortName and Description, escaped.
//   book       sub, action, no, title, and per row title%d, description%d,
//              remove%d, seq%d: the books page and its update, the folder
//              page, folder updates and new folders
//   other      the setup frame with an empty content area
// Book updates match each row to the bookmark entry with the row's `seq`;
// a row whose book is gone changes nothing, a missing title%d or
// description%d keeps that text, and a removed book's own file is deleted
// only when its link is a book file name (otherwise the file is left alone
// and "SetupServlet: remove error at <path>\n" logged). A new folder past
// the tenth is refused with the 500 page. A failed read or write of the
// bookmark file or a book file gives the 500 page. Every value shown in a
// form is escaped for its place.
//
// Thread safety: any number of requests may run at once. Each
// read-edit-write of the bookmark file or a book file runs under that file's
// lock (feeds/book_files.h) and is written atomically, so a setup change and
// a book page edit at the same moment both keep their changes.
class SetupServlet {
 public:
  SetupServlet() = default;
  SetupServlet(const SetupServlet&) = delete;
  SetupServlet& operator=(const SetupServlet&) = delete;

  // Fills `body` with the page for `path` (the request path with its
  // query, undecoded). Failures show as page content.
  void service(const std::string& path, std::string& body);

 private:
  std::string frame(const std::string& path);
  std::string width(const std::string& path);
  std::string link(const std::string& path);
  std::string items(const std::string& path);
  std::string port(const std::string& path);
  std::string startup(const std::string& path);
  std::string primary(const std::string& path);
  std::string serviceKey(const std::string& path, const std::string& mode);
  std::string openSearch(const std::string& path);
  std::string book(const std::string& path);
  std::string updateBooks(const std::string& path);
  std::string updateFolders(const std::string& path);
  std::string newFolder(const std::string& path);
};

}  // namespace dodura

#endif  // DODURA_SERVLETS_SETUP_SERVLET_H_
