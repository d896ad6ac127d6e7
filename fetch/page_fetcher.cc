#include "fetch/page_fetcher.h"

#include <chrono>
#include <new>

#include "config/logs.h"
#include "server/http_types.h"
#include "text/html_escape.h"
#include "text/url.h"

namespace dodura {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kMaxRedirects = 10;
// Body bytes are taken in pieces that fit an 8192-byte buffer with its
// terminating zero, so reading stops at most 8191 bytes past the size limit.
constexpr size_t kReadPiece = 8191;
// Log lines are cut as a 1000-byte line buffer would cut them.
constexpr size_t kLogLineMax = 999;

const TimeLimits kLongLimits{milliseconds(30000), seconds(60)};
const TimeLimits kShortLimits{milliseconds(20000), seconds(20)};

// What a C "%s" shows of a text: up to its first zero byte.
std::string_view cText(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

void logLine(std::string line) {
  if (!isDebugWriting()) return;
  if (line.size() > kLogLineMax) line.resize(kLogLineMax);
  logError(line);
}

// "<caller>: <what>"
std::string lineStart(std::string_view caller_name, std::string_view what) {
  std::string line(cText(caller_name));
  line += ": ";
  line += what;
  return line;
}

}  // namespace

PageFetcher::PageFetcher() = default;
PageFetcher::~PageFetcher() = default;

void PageFetcher::setTimeouts(bool use_timeouts) {
  use_timeouts_ = use_timeouts;
}

void PageFetcher::setSizeLimit(int32_t limit) { size_limit_ = limit; }

void PageFetcher::setTimeLimitsForTest(const TimeLimits& limits) {
  test_limits_ = limits;
}

std::string PageFetcher::finalUrl() const { return final_url_; }
std::string PageFetcher::errorPage() const { return error_page_; }
std::string PageFetcher::charset() const { return charset_; }
std::string PageFetcher::contentType() const { return content_type_; }

bool PageFetcher::fail(std::string_view code, std::string_view marker,
                       std::string line) {
  error_page_ = makeErrorPage(code, marker);
  logLine(std::move(line));
  return false;
}

bool PageFetcher::fetchPage(std::string_view url, std::string_view user_agent,
                            std::string& body, std::string_view caller_name) {
  try {
    return fetch(url, user_agent, body, caller_name);
  } catch (const std::bad_alloc&) {
    try {
      error_page_ = makeErrorPage("500", " =");
    } catch (const std::bad_alloc&) {
      error_page_.clear();
    }
    return false;
  }
}

bool PageFetcher::fetch(std::string_view url, std::string_view user_agent,
                        std::string& body, std::string_view caller_name) {
  final_url_.assign(url);
  int redirects = 0;

  HttpExchange exchange(user_agent);
  if (exchange.initCode() != CURLE_OK) {
    return fail("500", " =",
                lineStart(caller_name, "InternetOpen ") +
                    std::to_string(exchange.initCode()) + "\n");
  }
  const TimeLimits limits = test_limits_
                                ? *test_limits_
                                : (use_timeouts_ ? kShortLimits : kLongLimits);
  CURLoption refused{};
  if (CURLcode code = exchange.setTimeLimits(limits, &refused);
      code != CURLE_OK) {
    return fail("500", " =",
                lineStart(caller_name, "InternetSetOption (") +
                    std::to_string(refused) + ") " + std::to_string(code) +
                    "\n");
  }

  for (;;) {
    std::string status;
    const HttpExchange::HeaderHandler on_headers =
        [&](std::string_view raw_headers) {
          debugPrint("HTTP_QUERY_RAW_HEADERS_CRLF: %s\n%s\n",
                     std::string(cText(final_url_)).c_str(),
                     std::string(cText(raw_headers)).c_str());
          status = rawStatusCode(raw_headers);
          // Only a 200 answer's body is wanted.
          return status == "200";
        };
    int64_t received = 0;
    const HttpExchange::BodySink on_body = [&](std::string_view data) {
      for (size_t at = 0; at < data.size(); at += kReadPiece) {
        std::string_view piece = data.substr(at, kReadPiece);
        body.append(piece.substr(0, piece.find('\0')));
        received += static_cast<int64_t>(piece.size());
        if (size_limit_ >= 1 && received > size_limit_) {
          logLine(lineStart(caller_name, "too large content ") +
                  std::to_string(received) + "|" +
                  std::string(cText(final_url_)) + "\n");
          return false;
        }
      }
      return true;
    };

    HttpExchange::Result result = exchange.get(final_url_, on_headers, on_body);
    const std::string shown_url(cText(final_url_));

    if (result.header_overflow) {
      return fail("500", " =",
                  lineStart(caller_name, "HttpQueryInfo ") +
                      std::to_string(result.code) + "|" + shown_url + "\n");
    }
    if (!result.headers_complete && result.code != CURLE_OK) {
      return fail(failureStatus(result.code), " =",
                  lineStart(caller_name, "InternetOpenUrl ") +
                      std::to_string(result.code) + "|" + shown_url + "\n");
    }
    if (status.empty()) {
      return fail("204", " =",
                  lineStart(caller_name, "No Content ") + shown_url + "|" +
                      std::string(cText(result.raw_headers)) + "\n");
    }

    if (status == "200") {
      splitContentType(rawHeaderValue(result.raw_headers, "content-type: "),
                       content_type_, charset_);
      if (result.code != CURLE_OK) {
        return fail("500", " =",
                    lineStart(caller_name, "InternetReadFile ") +
                        std::to_string(result.code) + "|" + shown_url + "\n");
      }
      return true;
    }

    const std::string location =
        rawHeaderValue(result.raw_headers, "location: ");
    if (location.empty()) {
      // The code is the server's text up to a blank and lands in our own
      // page: "404<script>" must stay text.
      std::string shown_status = status;
      htmlEscape(shown_status);
      return fail(shown_status, "",
                  lineStart(caller_name, "error code ") + shown_url + "|" +
                      status + "\n");
    }
    final_url_ = absolutePath(location, final_url_);
    logLine(lineStart(caller_name, "redirect ") + std::string(cText(url)) +
            "->" + std::string(cText(final_url_)) + "|" + status + "\n");
    if (++redirects > kMaxRedirects) {
      return fail("500", " =",
                  lineStart(caller_name, "max reload exceeded ") +
                      std::string(cText(final_url_)) + "\n");
    }
  }
}

}  // namespace dodura
