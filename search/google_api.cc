/*
 * Runs a Google search through the service's SOAP doGoogleSearch call and turns its answer into
 * result rows. googleSoapRequest builds the call's parts from the settings. search opens a gSOAP
 * context with time-outs and a size limit, makes the call, and hands either the answer to
 * readAnswer or the fault to reportFault. readGoogleSoapReply does the same but reads the reply
 * from memory. A SoapContext owns each context, so what gSOAP allocated is freed however a call
 * ends.
 */
#include "search/google_api.h"

#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>

#include "GoogleSearch.nsmap"
#include "config/logs.h"
#include "config/messages.h"
#include "config/settings.h"
#include "fetch/service_hosts.h"
#include "server/http_types.h"
#include "soapH.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/strings.h"

namespace dodura {
namespace {

// Settings values and the service's names for them, by position.
constexpr std::string_view kLocales[] = {"us", "jp", "de", "es", "fr", "it"};
constexpr std::string_view kCountries[] = {"countryUS", "countryJP",
                                           "countryDE", "countryES",
                                           "countryFR", "countryIT"};
constexpr std::string_view kLanguages[] = {"en", "ja", "de", "es", "fr", "it"};
constexpr std::string_view kLanguageRestrictions[] = {
    "lang_en", "lang_ja", "lang_de", "lang_es", "lang_fr", "lang_it"};

// Returns the name at the same position as `value`. A value not in the list, such as locale "uk",
// gives an empty string, which restricts nothing. Both arrays are taken by reference to size N, so
// the compiler makes their lengths match.
template <size_t N>
std::string nameFor(std::string_view value, const std::string_view (&values)[N],
                    const std::string_view (&names)[N]) {
  for (size_t i = 0; i < N; ++i) {
    if (values[i] == value) return std::string(names[i]);
  }
  return std::string();
}

// One gSOAP context with everything it allocated, released on every way out
// of a call (the deserialised answer and fault live in the context).
struct SoapContextDeleter {
  // gSOAP's teardown order: soap_destroy deletes the deserialised objects and soap_end frees the
  // temporary data. Only then does soap_free release the context, which the first two still use.
  void operator()(struct soap* context) const {
    soap_destroy(context);
    soap_end(context);
    soap_free(context);
  }
};
using SoapContext = std::unique_ptr<struct soap, SoapContextDeleter>;

std::string textOrEmpty(const char* text) {
  return text == nullptr ? std::string() : std::string(text);
}

// soap_new2 gives null when it cannot allocate. That null becomes bad_alloc, which the two public
// entry points catch.
SoapContext newContext() {
  SoapContext context(
      soap_new2(SOAP_C_UTFSTRING, SOAP_C_UTFSTRING | SOAP_XML_TREE));
  if (!context) throw std::bad_alloc();
  return context;
}

// The failure page and the log lines of a call that did not bring an answer.
void reportFault(struct soap* context, SearchResults& results,
                 std::string_view key, int page) {
  soap_print_fault(context, stderr);
  const char** code = soap_faultcode(context);
  // Either the code pointer or the text it points to may be missing.
  if (code == nullptr || *code == nullptr) {
    // A transport failure has no fault until it is made from the error.
    soap_set_fault(context);
    code = soap_faultcode(context);
  }
  std::string fault_code = code == nullptr ? "" : textOrEmpty(*code);
  std::string fault_string = textOrEmpty(soap_fault_string(context));
  std::string detail = textOrEmpty(soap_fault_detail(context));

  // The log gets the raw code and string, because escaping happens only after this line.
  logError("parseGoogleApi: doGoogleSearch " + std::string(key) + "|" +
           std::to_string(page) + "|" + fault_code + "|" + fault_string + "\n");
  if (!detail.empty()) {
    // Keeps the log entry bounded: a 5000-character detail is logged as its first 999.
    if (detail.size() > 999) detail.resize(999);
    logError(detail + "\n");
  }
  // Escaped for the page because the fault texts come from the service.
  htmlEscape(fault_code);
  htmlEscape(fault_string);
  results.failurePage =
      makeErrorPage("500", "<br>[" + fault_code + " | " + fault_string +
                               "]<br>" + message(24));
}

// Fills the rows, totalCount and pageNumbers from a deserialised answer.
void readAnswer(const gs__GoogleSearchResult& answer,
                const GoogleSoapRequest& request, std::string_view highlight,
                int page, SearchResults& results) {
  results.totalCount = answer.estimatedTotalResultsCount;
  debugPrint("maxresults: %d\n", results.totalCount);

  // Every row is reset first, so a row the caller left used never shows beside this answer's rows.
  for (ResultRow& row : results.rows) row = ResultRow{};
  const gs__ResultElementArray* elements = answer.resultElements;
  size_t count = 0;
  // A missing array, a null element pointer, or a size of zero or below leaves count at 0, so no
  // row is filled.
  if (elements != nullptr && elements->__ptr != nullptr &&
      elements->__size > 0) {
    count = static_cast<size_t>(elements->__size);
  }
  // The count is capped three ways. Example: 10 elements sent, perpage 2 and 10 rows sized gives
  // 2; the other rows stay cleared.
  count = std::min(
      {count, static_cast<size_t>(request.maxResults), results.rows.size()});
  for (size_t i = 0; i < count; ++i) {
    const gs__ResultElement& element = elements->__ptr[i];
    ResultRow& row = results.rows[i];
    row.used = true;
    row.url = element.URL;
    row.title = element.title;
    row.summary = element.summary.empty() ? element.snippet : element.summary;
    escapeElementTextKeepingBold(row.title);
    escapeElementTextKeepingBold(row.summary);
    if (highlight == "on") {
      std::string lowered_title = lowerCopy(row.title);
      insertHighlight(request.q, row.title, lowered_title, "utf-8", "google");
      std::string lowered_summary = lowerCopy(row.summary);
      insertHighlight(request.q, row.summary, lowered_summary, "utf-8",
                      "google");
    }
    debugPrint("%s|%s\n", row.url.c_str(), row.title.c_str());
  }

  fillPageNumbers(results, page);
}

bool search(SearchResults& results, std::string_view key, int page,
            std::string_view web, std::string_view highlight,
            const GoogleSoapLimits& limits) {
  debugPrint("parseGoogleApi: %s|%d|%s\n", std::string(key).c_str(), page,
             std::string(web).c_str());
  results.totalCount = 0;
  const GoogleSoapRequest request = googleSoapRequest(key, page, web);
  debugPrint("keycode: %s\n", request.q.c_str());

  // UTF-8 in and out: the words go out as they are and the answer's texts
  // (character references included) come back as UTF-8 bytes for the page.
  // The request goes out as a plain tree; an answer may still use
  // multi-references.
  SoapContext context = newContext();
  struct soap* soap = context.get();
  // Each time-out is at least one second. gSOAP reads 0 as no time-out and a negative value as
  // microseconds, and either would undo the limit.
  soap->connect_timeout = std::max(1, limits.connectSeconds);
  soap->send_timeout = std::max(1, limits.sendSeconds);
  soap->recv_timeout = std::max(1, limits.receiveSeconds);
  soap->transfer_timeout = std::max(1, limits.transferSeconds);
  soap->recv_maxlength = limits.maxAnswerBytes;
  // A service that hangs up mid-request must not stop the process.
  soap->socket_flags = MSG_NOSIGNAL;

  static constexpr char kEncoding[] = "UTF-8";
  // Event log line, for example "20|UTF-8|UTF-8|lang_en|" for page 3, perpage 10 and web "lang".
  logEvent("parseGoogleApi: " + std::to_string(request.start) + "|" +
           kEncoding + "|" + kEncoding + "|" + request.lr + "|" +
           request.restrict + "\n");

  const std::string endpoint = googleSoapHost() + "/search/beta2";
  gs__doGoogleSearchResponse response;
  // Parts go in the service's order, with filter sent as true and safeSearch as false. Any result
  // other than SOAP_OK, including time-outs and refused connections, goes to reportFault.
  if (soap_call_gs__doGoogleSearch(
          soap, endpoint.c_str(), "urn:GoogleSearchAction", request.key,
          request.q, request.start, request.maxResults, true, request.restrict,
          false, request.lr, kEncoding, kEncoding, response) != SOAP_OK) {
    reportFault(soap, results, key, page);
    return false;
  }
  readAnswer(response.return_, request, highlight, page, results);
  return true;
}

}  // namespace

// The start is computed in 64 bits so a huge page cannot overflow. Perpage 100 with page INT_MAX
// gives about 2.1e11, clamped to INT_MAX; page 0 gives -perpage, clamped to 0. Perpage 0 counts as
// 6, so page 2 starts at 6.
GoogleSoapRequest googleSoapRequest(std::string_view key, int page,
                                    std::string_view web) {
  const Settings& s = settings();
  GoogleSoapRequest request;
  request.key = s.google();
  request.q = std::string(key);
  // Plus signs become blanks before convertKeyStr decodes the escapes. An encoded plus ("%2B")
  // that decoding turns into "+" is therefore not taken for a blank.
  replaceAll(request.q, "+", " ");
  convertKeyStr(request.q);
  const int64_t perpage = s.effectivePerpage();
  const int64_t start = perpage * (static_cast<int64_t>(page) - 1);
  request.start = static_cast<int>(std::clamp<int64_t>(start, 0, INT_MAX));
  request.maxResults = static_cast<int>(perpage);
  // At most one restriction is set per call; "all" or any other value leaves both empty.
  if (web == "locale") {
    request.restrict = nameFor(s.locale(), kLocales, kCountries);
  } else if (web == "lang") {
    request.lr = nameFor(s.language(), kLanguages, kLanguageRestrictions);
  }
  return request;
}

// Reads the reply from an in-memory stream through soap->is, so no time-outs are set. bad_alloc
// from the context, the strings or the reader is caught here.
bool readGoogleSoapReply(std::string_view reply, SearchResults& results,
                         std::string_view key, int page, std::string_view web,
                         std::string_view highlight) {
  try {
    results.totalCount = 0;
    const GoogleSoapRequest request = googleSoapRequest(key, page, web);
    SoapContext context = newContext();
    struct soap* soap = context.get();
    soap->recv_maxlength = GoogleSoapLimits{}.maxAnswerBytes;
    std::istringstream in{std::string(reply)};
    soap->is = &in;
    gs__doGoogleSearchResponse response;
    if (soap_recv_gs__doGoogleSearch(soap, response) != SOAP_OK) {
      reportFault(soap, results, key, page);
      return false;
    }
    readAnswer(response.return_, request, highlight, page, results);
    return true;
  } catch (const std::bad_alloc&) {
    logError("parseGoogleApi: not allocated\n");
    return false;
  }
}

// Wraps search so that an allocation failure is logged and returned as false instead of leaving
// the call.
bool parseGoogleApi(SearchResults& results, std::string_view key, int page,
                    std::string_view web, std::string_view user_agent,
                    std::string_view highlight,
                    const GoogleSoapLimits& limits) {
  try {
    return search(results, key, page, web, highlight, limits);
  } catch (const std::bad_alloc&) {
    logError("parseGoogleApi: not allocated\n");
    return false;
  }
}

}  // namespace dodura
