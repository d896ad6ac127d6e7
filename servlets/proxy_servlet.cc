#include "servlets/proxy_servlet.h"

#include <chrono>
#include <new>
#include <random>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/child_feed.h"
#include "proxy/repeat_guard.h"
#include "fetch/http_exchange.h"
#include "server/http_types.h"
#include "text/charset.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {

namespace {

constexpr int kMaxRedirects = 10;
// Body bytes are taken in pieces that fit an 8192-byte buffer with its
// terminating zero.
constexpr size_t kReadPiece = 8191;
// Log lines are cut as a 1000-byte line buffer would cut them.
constexpr size_t kLogLineMax = 999;

const TimeLimits kProxyLimits{std::chrono::milliseconds(20000),
                              std::chrono::seconds(20)};

constexpr std::string_view kUtf8Suffix = "; charset=UTF-8";

// What a C "%s" shows of a text: up to its first zero byte.
std::string cText(std::string_view text) {
  return std::string(text.substr(0, text.find('\0')));
}

std::string cut(std::string line) {
  if (line.size() > kLogLineMax) line.resize(kLogLineMax);
  return line;
}

void errorLine(std::string line) {
  if (isDebugWriting()) logError(cut(std::move(line)));
}

void eventLine(std::string line) {
  if (isDebugWriting()) logEvent(cut(std::move(line)));
}

void progressLine(int line, int request_id) {
  if (isDebugWriting()) {
    debugPrint("%d: %d|%d\n", line, request_id, processorClock());
  }
}

int drawRequestId() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  // The range of the platform's rand().
  return static_cast<int>(generator() % 32768);
}

bool isSizeLimitedEngine(std::string_view engine) {
  return engine == "yahoo" || engine == "google" || engine == "digger";
}

// The received url lands inside an attribute of our own page; these would end
// the attribute or open a tag there.
std::string attributeSafe(std::string_view url) {
  std::string safe;
  safe.reserve(url.size());
  for (char c : url) {
    switch (c) {
      case '"':
        safe += "&quot;";
        break;
      case '<':
        safe += "&lt;";
        break;
      case '>':
        safe += "&gt;";
        break;
      default:
        safe += c;
    }
  }
  return safe;
}

// The child feed page builder's place in the flow, for engines "rss" and
// "book" with an `intval`. Returns false when the builder answered the request
// itself (its page in `body`); true to go on with the proxy view, with a
// non-empty `page_url` replacing the URL and `fragment` to show at the top of
// the page while debug writing is on.
bool handOverToChildFeed(std::string_view url, std::string_view intval,
                         std::string_view lastview, std::string_view child,
                         std::string_view user_agent, std::string& page_url,
                         std::string& body, std::string& fragment) {
  return parseChildRss(std::string(url), std::string(intval),
                       std::string(lastview), std::string(child),
                       std::string(user_agent), page_url, body, fragment);
}

}  // namespace

MediaDecision decideMedia(std::string_view media_type, std::string_view url) {
  constexpr auto npos = std::string_view::npos;
  if (media_type.find("image/") != npos) return MediaDecision::kImage;
  const bool plain = media_type.find("text/plain") != npos;
  if (media_type.find("text/html") == npos && !plain &&
      media_type.find("text/css") == npos) {
    return MediaDecision::kNotHtml;
  }
  if (plain) {
    size_t scheme = url.find("://");
    size_t path = scheme == npos ? npos : url.find('/', scheme + 3);
    if (path != npos) {
      size_t query = url.find('?', path);
      std::string_view path_text =
          url.substr(path, query == npos ? npos : query - path);
      if (path_text.find('.') == npos) {
        return MediaDecision::kPlainWithoutExtension;
      }
    }
  }
  return MediaDecision::kRead;
}

std::string charsetOfSuffix(std::string_view suffix) {
  constexpr std::string_view kName = "charset=";
  size_t at = suffix.find(kName);
  if (at == std::string_view::npos) return std::string();
  return std::string(suffix.substr(at + kName.size()));
}

std::string settleHtmlCharset(std::string& body, std::string& lowered,
                              std::string& suffix) {
  std::string charset;
  if (suffix.empty()) {
    charsetParse1(body, lowered, charset);
    suffix = "; charset=" + charset;
  } else {
    charset = charsetOfSuffix(suffix);
  }
  if (lowerCopy(charset) == "iso-2022-jp") {
    charset = "Shift_JIS";
    suffix = ";charset=Shift_JIS";
    jisSjis(body);
    stringLower(body, lowered);
    eventLine("ProxyServlet: convert from iso-2022-jp to sjis\n");
  }
  return charset;
}

void ProxyServlet::service(const std::string& path, std::string& body,
                           const std::string& user_agent,
                           std::string& content_type,
                           std::string& content_type_suffix,
                           std::string& extra_headers) {
  try {
    extra_headers.assign(kProxyReplyHeaders);
    body.clear();
    serve(path, body, user_agent, content_type, content_type_suffix);
  } catch (const std::bad_alloc&) {
    logError("ProxyServlet: not allocated\n");
    try {
      body = makeErrorPage("500", " -");
      content_type = "text/html";
    } catch (const std::bad_alloc&) {
      body.clear();
    }
  }
}

void ProxyServlet::serve(const std::string& path, std::string& body,
                         const std::string& user_agent,
                         std::string& content_type, std::string& suffix) {
  ProxyContext& context = inputs_.context;
  context.requestId = drawRequestId();
  context.engine = getParameter(path, "engine", 1);
  key_ = getParameter(path, "key", 1);
  type_ = getParameter(path, "type", 1);
  // The url comes last in every proxy link, carrying its own query.
  url_received_ = getParameter(path, "url", 2);
  url_ = url_received_;
  unescapeLink(url_);
  urlDecode(url_);

  if (url_received_.empty()) {
    errorLine("ProxyServlet: empty url " + std::to_string(context.requestId) +
              "\n");
    return;
  }
  if (!proxyRepeatGuard().admit(url_)) {
    errorLine("ProxyServlet: exit at recusive call " +
              std::to_string(context.requestId) + "|" + cText(url_) + "\n");
    return;
  }
  if (url_ == "about:blank") {
    content_type = "text/html";
    body = "<html><body></body></html>";
    return;
  }

  if (context.engine == "rss" || context.engine == "book") {
    std::string intval = getParameter(path, "intval", 1);
    if (!intval.empty()) {
      std::string page_url;
      if (!handOverToChildFeed(url_, intval, getParameter(path, "lastview", 1),
                               getParameter(path, "child", 1), user_agent,
                               page_url, body, fragment_)) {
        content_type = "text/html";
        return;
      }
      if (!page_url.empty()) url_ = page_url;
    }
  }

  start_clock_ = std::clock();
  eventLine("ProxyServlet: start " + std::to_string(context.requestId) + "|" +
            cText(context.engine) + "|" + cText(url_received_) + "|" +
            cText(url_) + "\n");
  progressLine(1, context.requestId);

  Fetched fetched = fetch(user_agent, body, content_type, suffix);
  if (fetched != Fetched::kRead) return;

  body_length_read_ = body.size();
  if (isDebugWriting()) {
    logAccess(url_);
    logAccess(body);
  }
  // Relative references of the page resolve against the URL that answered,
  // which after a redirect is not the one asked for.
  context.url = final_url_;
  context.proxyLinkPrefix = localBaseUrl() +
                            "/ProxyServlet?engine=" + context.engine +
                            "&key=" + key_ + "&url=";
  context.cssLinkPrefix = localBaseUrl() +
                          "/ProxyServlet?engine=" + context.engine +
                          "&type=css&url=";
  Settings& current = settings();
  context.popup = current.popup();
  context.zigzag = current.zigzag();
  context.width = current.width();

  if (content_type_value_.find("text/html") != std::string::npos &&
      type_.empty()) {
    std::string lowered = lowerCopy(body);
    charset_ = settleHtmlCharset(body, lowered, suffix);
    inputs_.charset = charset_;
    inputs_.highlight = current.highlight();
    inputs_.highlightKey = key_;
    replaceAll(inputs_.highlightKey, "+", " ");
    convertKeyStr(inputs_.highlightKey);
    progressLine(11, context.requestId);
    // The charset step left the lowered copy in step with the body.
    PageText page(std::move(body), std::move(lowered));
    runPasses(htmlPasses(), page, inputs_);
    if (isDebugWriting() && !fragment_.empty()) {
      if (std::optional<TextSpan> tag = tagParse1(page.lowered(), "body", 0)) {
        page.insert(tag->end, fragment_);
      }
    }
    body = page.takeBody();
  } else if (type_ == "css") {
    context.pageBase = context.url;
    PageText page(std::move(body));
    runPasses(stylesheetPasses(), page, inputs_);
    body = page.takeBody();
  }
  writeEndLine();
}

ProxyServlet::Fetched ProxyServlet::fail(std::string_view code,
                                         std::string_view marker,
                                         std::string line, std::string& body,
                                         std::string& content_type) {
  body = makeErrorPage(code, marker);
  content_type = "text/html";
  errorLine(std::move(line));
  return Fetched::kFailed;
}

ProxyServlet::Fetched ProxyServlet::fetch(const std::string& user_agent,
                                          std::string& body,
                                          std::string& content_type,
                                          std::string& suffix) {
  const int request_id = inputs_.context.requestId;
  final_url_ = url_;
  int redirects = 0;

  HttpExchange exchange(user_agent);
  if (exchange.initCode() != CURLE_OK) {
    return fail("500", " -",
                "ProxyServlet: InternetOpen " +
                    std::to_string(exchange.initCode()) + "\n",
                body, content_type);
  }
  CURLoption refused{};
  if (CURLcode code = exchange.setTimeLimits(kProxyLimits, &refused);
      code != CURLE_OK) {
    return fail("500", " -",
                "ProxyServlet: InternetSetOption (" + std::to_string(refused) +
                    ") " + std::to_string(code) + "\n",
                body, content_type);
  }
  progressLine(2, request_id);

  const int64_t limit = isSizeLimitedEngine(inputs_.context.engine)
                            ? kPreviewSizeLimit
                            : kBodySizeCap;
  for (;;) {
    std::string status;
    std::string server_suffix;
    MediaDecision decision = MediaDecision::kRead;
    const HttpExchange::HeaderHandler on_headers =
        [&](std::string_view raw_headers) {
          if (isDebugWriting()) {
            debugPrint("HTTP_QUERY_RAW_HEADERS_CRLF: %s\n",
                       cText(raw_headers).c_str());
          }
          status = rawStatusCode(raw_headers);
          if (status != "200") return false;
          content_type_value_ = rawHeaderValue(raw_headers, "content-type: ");
          content_length_ = rawHeaderValue(raw_headers, "content-length: ");
          size_t semicolon = content_type_value_.find(';');
          media_type_ = content_type_value_.substr(0, semicolon);
          if (semicolon != std::string::npos) {
            server_suffix = content_type_value_.substr(semicolon);
          }
          decision = decideMedia(media_type_, url_);
          if (decision != MediaDecision::kRead) return false;
          std::string encoding =
              rawHeaderValue(raw_headers, "content-encoding: ");
          if (!encoding.empty()) {
            errorLine("ProxyServlet: content-encode " + cText(encoding) + "|" +
                      cText(url_received_) + "\n");
          }
          progressLine(3, request_id);
          body_start_clock_ = std::clock();
          return true;
        };
    int64_t received = 0;
    const HttpExchange::BodySink on_body = [&](std::string_view data) {
      for (size_t at = 0; at < data.size(); at += kReadPiece) {
        std::string_view piece = data.substr(at, kReadPiece);
        body.append(piece.substr(0, piece.find('\0')));
        received += static_cast<int64_t>(piece.size());
        if (received > limit) {
          errorLine("ProxyServlet: too large content " +
                    cText(content_length_) + "|" + cText(final_url_) + "\n");
          return false;
        }
      }
      return true;
    };

    HttpExchange::Result result = exchange.get(final_url_, on_headers, on_body);
    const std::string shown_url = cText(final_url_);

    if (result.header_overflow) {
      return fail("500", " -",
                  "ProxyServlet: HttpQueryInfo " + std::to_string(result.code) +
                      "|" + shown_url + "\n",
                  body, content_type);
    }
    if (!result.headers_complete && result.code != CURLE_OK) {
      return fail(failureStatus(result.code), " -",
                  "ProxyServlet: InternetOpenUrl " +
                      std::to_string(result.code) + "|" + shown_url + "\n",
                  body, content_type);
    }
    if (status.empty()) {
      return fail("204", " -",
                  "ProxyServlet: No Content " + shown_url + "|" +
                      cText(result.raw_headers) + "\n",
                  body, content_type);
    }
    if (status == "200") {
      if (decision != MediaDecision::kRead) {
        answerDecision(decision, body, content_type, suffix);
        return Fetched::kDecided;
      }
      if (result.code != CURLE_OK) {
        suffix.assign(kUtf8Suffix);
        return fail("500", " -",
                    "ProxyServlet: InternetReadFile " +
                        std::to_string(result.code) + "|" + shown_url + "\n",
                    body, content_type);
      }
      body_end_clock_ = std::clock();
      progressLine(4, request_id);
      content_type = media_type_;
      suffix = server_suffix;
      return Fetched::kRead;
    }

    const std::string location =
        rawHeaderValue(result.raw_headers, "location: ");
    if (location.empty()) {
      suffix.assign(kUtf8Suffix);
      // The code is the server's text up to a blank and lands in our own
      // page: "404<script>" must stay text.
      std::string shown_status = status;
      htmlEscape(shown_status);
      return fail(shown_status, "",
                  "ProxyServlet: error code " + status + "|" + shown_url + "\n",
                  body, content_type);
    }
    final_url_ = absolutePath(location, final_url_);
    errorLine("ProxyServlet: redirect " + cText(url_received_) + "->" +
              cText(final_url_) + "|" + status + "\n");
    if (++redirects > kMaxRedirects) {
      suffix.assign(kUtf8Suffix);
      return fail(
          "500", " -",
          "ProxyServlet: max reload exceeded " + cText(final_url_) + "\n", body,
          content_type);
    }
  }
}

void ProxyServlet::answerDecision(MediaDecision decision, std::string& body,
                                  std::string& content_type,
                                  std::string& suffix) {
  const std::string id = std::to_string(inputs_.context.requestId);
  // The media type is the server's text and lands in our own page.
  std::string shown_type = media_type_;
  htmlEscape(shown_type);
  switch (decision) {
    case MediaDecision::kImage:
      body = "<html><head><meta http-equiv=\"Refresh\" content=\"0;URL=" +
             attributeSafe(url_received_) + "\"></head></html>";
      break;
    case MediaDecision::kNotHtml:
      errorLine("ProxyServlet: unexpected mime type " + id + "|" +
                cText(media_type_) + "|" + cText(url_received_) + "\n");
      body = makeMessagePage(
          "No HTML" + (media_type_.empty() ? "" : "(" + shown_type + ")"));
      break;
    case MediaDecision::kPlainWithoutExtension:
      errorLine("ProxyServlet: text/plain has no extension " + id + "|" +
                cText(media_type_) + "|" + cText(url_received_) + "\n");
      body = makeMessagePage("No HTML  (" + shown_type + ")");
      break;
    case MediaDecision::kRead:
      return;
  }
  content_type = "text/html";
  suffix.assign(kUtf8Suffix);
}

void ProxyServlet::writeEndLine() {
  if (!isDebugWriting()) return;
  eventLine(
      "ProxyServlet: end " + std::to_string(inputs_.context.requestId) + "|" +
      std::to_string(static_cast<int>(body_start_clock_ - start_clock_)) + "|" +
      std::to_string(static_cast<int>(body_end_clock_ - body_start_clock_)) +
      "|" + std::to_string(static_cast<int>(body_length_read_)) + "|" +
      cText(content_length_) + "|" + cText(media_type_) + "|" +
      cText(charset_) + "|" + cText(url_received_) + "\n");
}

}  // namespace dodura
