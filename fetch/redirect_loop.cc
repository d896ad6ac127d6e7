/*
 * Runs one remote fetch. followRedirects builds a RedirectLoop over the caller's rules and body
 * and calls run once. run sets up an HttpExchange, then handles one hop at a time: it resets the
 * per-answer state, GETs final_url unless that URL is the program's own server, and lets onHeaders
 * judge the header block and onBody append a 200 body. The result code and status then pick one
 * FetchEnd. onHeaders, onBody and run all share outcome_, which fail and finish move out, so a
 * RedirectLoop serves a single run.
 */
#include "fetch/redirect_loop.h"

#include <utility>

#include "config/logs.h"
#include "fetch/own_server.h"
#include "server/http_types.h"
#include "text/html_escape.h"
#include "text/url.h"

namespace dodura {

namespace {

// One fetch: its rules, what it has found so far and the lines it writes.
class RedirectLoop {
 public:
  RedirectLoop(const FetchRules& rules, std::string& body)
      : rules_(rules), body_(body) {}
  // Not copyable: the members refer to the caller's rules and body, and run hands the exchange
  // handlers that capture this.
  RedirectLoop(const RedirectLoop&) = delete;
  RedirectLoop& operator=(const RedirectLoop&) = delete;

  FetchOutcome run(std::string_view url, std::string_view user_agent);

 private:
  // Returns whether the body is wanted.
  bool onHeaders(std::string_view raw_headers);
  // Returns false to stop reading once the size limit is passed.
  bool onBody(std::string_view data);

  // "<caller>: <what>"
  std::string lineStart(std::string_view what) const {
    // The caller name is cut at its first zero byte, so a caller of "lo\0op" with what "x " gives
    // "lo: x ".
    return cText(rules_.caller) + ": " + std::string(what);
  }
  void logLine(std::string line) const {
    // Written only while debug writing is on, and cut to kLogLineMax bytes first, so an overlong
    // line loses its closing "\n".
    if (isDebugWriting()) logError(cutLogLine(std::move(line)));
  }
  FetchOutcome fail(FetchEnd how, std::string_view code,
                    std::string_view marker, std::string line) {
    outcome_.end = how;
    outcome_.error_page = makeErrorPage(code, marker);
    logLine(std::move(line));
    // outcome_ is left moved-from, so nothing may read it after a fail or finish returns.
    return std::move(outcome_);
  }
  // A failure of the loop's own, with the caller's marker.
  FetchOutcome failOwn(FetchEnd how, std::string_view code, std::string line) {
    // Only kErrorStatus calls fail directly, with an empty marker; every other failure goes
    // through here.
    return fail(how, code, rules_.marker, std::move(line));
  }
  FetchOutcome finish(FetchEnd how) {
    outcome_.end = how;
    return std::move(outcome_);
  }

  const FetchRules& rules_;
  std::string& body_;
  FetchOutcome outcome_;
  // Of the answer being read.
  bool declined_ = false;
  // Set only for a 200 answer and only when too_large_shows_content_length; it holds the raw
  // header value that the too-large line shows.
  std::string content_length_;
  // Counts whole pieces, zero bytes included, so it can exceed what body_ gained; run zeroes it
  // for each hop.
  int64_t received_ = 0;
};

}  // namespace

std::string cText(std::string_view text) {
  // find gives npos when there is no zero byte, and substr(0, npos) keeps the whole text.
  return std::string(text.substr(0, text.find('\0')));
}

std::string cutLogLine(std::string line) {
  // A 1200-byte line keeps its first 999 bytes and loses its line break.
  if (line.size() > kLogLineMax) line.resize(kLogLineMax);
  return line;
}

FetchOutcome followRedirects(std::string_view url, std::string_view user_agent,
                             const FetchRules& rules, std::string& body) {
  // The temporary lives until run returns, so its references and the handlers that capture this
  // stay valid throughout.
  return RedirectLoop(rules, body).run(url, user_agent);
}

bool RedirectLoop::onHeaders(std::string_view raw_headers) {
  if (isDebugWriting()) {
    if (rules_.trace_names_url) {
      debugPrint("HTTP_QUERY_RAW_HEADERS_CRLF: %s\n%s\n",
                 cText(outcome_.final_url).c_str(), cText(raw_headers).c_str());
    } else {
      debugPrint("HTTP_QUERY_RAW_HEADERS_CRLF: %s\n",
                 cText(raw_headers).c_str());
    }
  }
  // The status is set before any check, so run sees it even when the body is not wanted or is
  // refused.
  outcome_.status = rawStatusCode(raw_headers);
  // Only a 200 answer's body is wanted.
  if (outcome_.status != "200") return false;
  // Only a 200 body is read, so only a 200 answer can pass the size limit whose line shows this
  // value.
  if (rules_.too_large_shows_content_length) {
    content_length_ = rawHeaderValue(raw_headers, "content-length: ");
  }
  // Redirects never reach the hook, because the status check comes first; declined_ lets run end
  // as kDeclined rather than kRead.
  if (rules_.on_ok_headers && !rules_.on_ok_headers(raw_headers)) {
    declined_ = true;
    return false;
  }
  return true;
}

bool RedirectLoop::onBody(std::string_view data) {
  // A 20000-byte call gives pieces of 8191, 8191 and 3618 bytes; only the bytes before a piece's
  // first zero are appended, yet received_ counts the whole piece.
  for (size_t at = 0; at < data.size(); at += kReadPiece) {
    std::string_view piece = data.substr(at, kReadPiece);
    body_.append(piece.substr(0, piece.find('\0')));
    received_ += static_cast<int64_t>(piece.size());
    // Checked after each piece: with a limit of 10000, reading stops after the second piece at
    // 16382 bytes, never more than kReadPiece past the limit.
    if (rules_.size_limit >= 1 && received_ > rules_.size_limit) {
      const std::string figure = rules_.too_large_shows_content_length
                                     ? cText(content_length_)
                                     : std::to_string(received_);
      logLine(lineStart("too large content ") + figure + "|" +
              cText(outcome_.final_url) + "\n");
      return false;
    }
  }
  return true;
}

FetchOutcome RedirectLoop::run(std::string_view url,
                               std::string_view user_agent) {
  // A reference into outcome_: each redirect rewrites the outcome's URL, so failure lines and the
  // outcome name the latest target.
  std::string& final_url = outcome_.final_url;
  final_url.assign(url);

  HttpExchange exchange(user_agent);
  if (exchange.initCode() != CURLE_OK) {
    return failOwn(FetchEnd::kNoExchange, "500",
                   lineStart("InternetOpen ") +
                       std::to_string(exchange.initCode()) + "\n");
  }
  // Filled with the option the exchange refused, which is logged as its number.
  CURLoption refused{};
  if (CURLcode code = exchange.setTimeLimits(rules_.limits, &refused);
      code != CURLE_OK) {
    return failOwn(FetchEnd::kLimitsRefused, "500",
                   lineStart("InternetSetOption (") + std::to_string(refused) +
                       ") " + std::to_string(code) + "\n");
  }
  // Called only after setup succeeded and before any request.
  if (rules_.on_ready) rules_.on_ready();

  // Built once and reused for every hop.
  const HttpExchange::HeaderHandler on_headers = [this](std::string_view raw) {
    return onHeaders(raw);
  };
  const HttpExchange::BodySink on_body = [this](std::string_view data) {
    return onBody(data);
  };
  for (int redirects = 0;;) {
    // Reset on each hop, so an answer whose headers never arrive leaves status empty rather than
    // holding the previous hop's value.
    outcome_.status.clear();
    declined_ = false;
    received_ = 0;
    HttpExchange::Result result;
    if (isOwnServerUrl(final_url)) {
      // A page could make the program ask itself for a page that acts (one
      // that switches the language or adds a book): refused as a scheme
      // other than http and https would be, whoever named the URL.
      result.code = CURLE_UNSUPPORTED_PROTOCOL;
    } else {
      result = exchange.get(final_url, on_headers, on_body);
    }
    // Replaces the previous hop's block; for the own server it stays the default Result's, which
    // the tests expect to be empty.
    outcome_.raw_headers = std::move(result.raw_headers);
    const std::string& status = outcome_.status;
    const std::string shown_url = cText(final_url);

    // The checks run in order: overflow, incomplete headers with an error, no status, then the
    // status itself. A body that breaks off after complete headers therefore reaches kReadFailed.
    if (result.header_overflow) {
      return failOwn(FetchEnd::kHeaderOverflow, "500",
                     lineStart("HttpQueryInfo ") + std::to_string(result.code) +
                         "|" + shown_url + "\n");
    }
    // failureStatus picks the page's status from the curl code; the tests expect 500 for code 7
    // and 404 for code 1.
    if (!result.headers_complete && result.code != CURLE_OK) {
      return failOwn(FetchEnd::kNotAnswered, failureStatus(result.code),
                     lineStart("InternetOpenUrl ") +
                         std::to_string(result.code) + "|" + shown_url + "\n");
    }
    if (status.empty()) {
      return failOwn(FetchEnd::kNoStatus, "204",
                     lineStart("No Content ") + shown_url + "|" +
                         cText(outcome_.raw_headers) + "\n");
    }

    if (status == "200") {
      // declined_ is checked before the code, so a refused body ends as kDeclined whatever code
      // the transfer ended with.
      if (declined_) return finish(FetchEnd::kDeclined);
      if (result.code != CURLE_OK) {
        return failOwn(FetchEnd::kReadFailed, "500",
                       lineStart("InternetReadFile ") +
                           std::to_string(result.code) + "|" + shown_url +
                           "\n");
      }
      return finish(FetchEnd::kRead);
    }

    // Any non-200 status that carries a Location is followed, including a 404.
    const std::string location =
        rawHeaderValue(outcome_.raw_headers, "location: ");
    if (location.empty()) {
      // The code is the server's text up to a blank and lands in our own
      // page: "404<script>" must stay text.
      std::string shown_status = status;
      htmlEscape(shown_status);
      // The log line keeps the status unescaped; only the page gets the escaped form.
      return fail(
          FetchEnd::kErrorStatus, shown_status, "",
          lineStart("error code ") +
              (rules_.error_code_status_first ? status + "|" + shown_url
                                              : shown_url + "|" + status) +
              "\n");
    }
    // Resolved against the URL that answered: "c?x=1" from /a/b becomes /a/c?x=1, and "../d" from
    // /a/c becomes /d.
    final_url = absolutePath(location, final_url);
    logLine(lineStart("redirect ") + cText(rules_.shown_request) + "->" +
            cText(final_url) + "|" + status + "\n");
    // Counted after final_url moves, so the failure names a target never requested: ten redirects
    // succeed, and an eleventh ends the fetch after eleven requests.
    if (++redirects > kMaxRedirects) {
      return failOwn(
          FetchEnd::kTooManyRedirects, "500",
          lineStart("max reload exceeded ") + cText(final_url) + "\n");
    }
  }
}

}  // namespace dodura
