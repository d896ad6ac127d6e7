/*
 * Serves one proxy request. It reads the engine, key, type and url parameters from the path,
 * refuses an empty URL or one asked for too often, and lets the child feed builder either answer
 * the request or replace the URL. It then fetches through followRedirects, whose header callback
 * decides from the media type whether the body is read at all. A read HTML page gets its charset
 * settled and runs, with a lowered copy, through the HTML passes; a type=css request runs through
 * the stylesheet passes; anything else passes through with the server's type and suffix. Members
 * carry the parsed request and the answer's headers from fetch to the passes and the closing log
 * line, so serve calls the steps in a fixed order.
 */
#include "servlets/proxy_servlet.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <random>

#include "config/logs.h"
#include "config/settings.h"
#include "feeds/child_feed.h"
#include "fetch/http_exchange.h"
#include "fetch/redirect_loop.h"
#include "proxy/repeat_guard.h"
#include "search/engine.h"
#include "server/http_types.h"
#include "servlets/engine_table.h"
#include "text/charset.h"
#include "text/highlight.h"
#include "text/html_escape.h"
#include "text/scanners.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {

namespace {

// Two minutes in all: a page that trickles without end would otherwise hold
// its request, and the browser's, for ever.
const TimeLimits kProxyLimits{std::chrono::milliseconds(20000),
                              std::chrono::seconds(20),
                              std::chrono::seconds(120)};

constexpr std::string_view kUtf8Suffix = "; charset=UTF-8";

// Both log helpers write nothing unless debug writing is on; the caller still builds the string
// either way.
void errorLine(std::string line) {
  if (isDebugWriting()) logError(cutLogLine(std::move(line)));
}

void eventLine(std::string line) {
  if (isDebugWriting()) logEvent(cutLogLine(std::move(line)));
}

// Writes the step number, the request id and the processor clock, so the steps of one request can
// be matched and timed in the debug output.
void progressLine(int line, int request_id) {
  if (isDebugWriting()) {
    debugPrint("%d: %d|%d\n", line, request_id, processorClock());
  }
}

// Each thread seeds its own generator once from std::random_device, so threads never share
// generator state; the modulo keeps ids in 0..32767.
int drawRequestId() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  // The range of the platform's rand().
  return static_cast<int>(generator() % 32768);
}

// The received url lands inside an attribute of our own page; these would end
// the attribute or open a tag there.
std::string attributeSafe(std::string_view url) {
  // Only these three characters change: "a?b=1" comes out as it went in, while "\"><b>" becomes
  // "&quot;&gt;&lt;b&gt;".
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

// The lowered copy of `body`, both with an eighth more room than the text:
// PageText's edits then move the texts within their own buffers rather than
// sweep them into two more page-sized ones (the page would otherwise be held
// four times at once). Growing the body first, before the copy exists, keeps
// its one reallocation from overlapping the copy.
std::string loweredWithRoom(std::string& body) {
  // For an 800-byte page, room = 800 + 100 = 900 bytes, reserved for both the body and its lowered
  // copy.
  const size_t room = body.size() + body.size() / 8;
  if (body.capacity() < room) body.reserve(room);
  std::string lowered;
  lowered.reserve(room);
  lowered.append(body);
  lowerBytes(lowered.data(), lowered.size());
  return lowered;
}

// The body's room for what the answer announces, so that a big page is not
// copied at every doubling of its buffer while it arrives; capped by the read
// limit, since the announcement is the server's word. Only reserved address
// space until bytes arrive.
void reserveAnnounced(std::string_view content_length, int64_t limit,
                      std::string& body) {
  // Digits only: any other character, a space included, returns with the body's capacity
  // unchanged; an empty value ends the loop at 0 and reserves nothing.
  int64_t announced = 0;
  for (char c : content_length) {
    if (c < '0' || c > '9') return;
    announced = announced * 10 + (c - '0');
    // Stopping once past the limit keeps a long digit string from overflowing: with limit 100000,
    // "99999999999999" stops at 999999.
    if (announced > limit) break;
  }
  // Reading stops after the piece that crosses the limit, so no more than limit plus one piece
  // arrives; "5000" gives room 5000 + 625 = 5625.
  announced = std::min(announced, limit + static_cast<int64_t>(kReadPiece));
  const size_t room = static_cast<size_t>(announced + announced / 8);
  if (body.capacity() < room) body.reserve(room);
}

}  // namespace

MediaDecision decideMedia(std::string_view media_type, std::string_view url) {
  constexpr auto npos = std::string_view::npos;
  // The image test comes first, so a value holding both "image/" and a text type counts as an
  // image; every test is a case-sensitive substring search.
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
  // Without a server suffix the page itself names the charset, and the suffix built from that name
  // is what the reply carries.
  if (suffix.empty()) {
    charsetParse1(body, lowered, charset);
    suffix = "; charset=" + charset;
  } else {
    charset = charsetOfSuffix(suffix);
  }
  // lowerCopy makes the match ignore case. The suffix written here has no space after ";", unlike
  // the one built above.
  if (lowerCopy(charset) == "iso-2022-jp") {
    charset = "Shift_JIS";
    suffix = ";charset=Shift_JIS";
    jisSjis(body);
    // jisSjis changes the body's bytes, so the lowered copy is rebuilt to keep the two in step for
    // the passes.
    stringLower(body, lowered);
    eventLine("ProxyServlet: convert from iso-2022-jp to sjis\n");
  }
  return charset;
}

void ProxyServlet::service(const HttpRequest& request, HttpResponse& response) {
  try {
    // Set before anything else, so refused requests, error pages and pass-through replies all
    // carry the policy header line.
    response.extra_headers.assign(kProxyReplyHeaders);
    response.body.clear();
    serve(request, response);
  } catch (const std::bad_alloc&) {
    // Written to the error log whether or not debug writing is on.
    logError("ProxyServlet: not allocated\n");
    // Building the error page can itself run out of memory; the reply then goes out with an empty
    // body.
    try {
      response.body = makeErrorPage("500", " -");
      response.content_type = "text/html";
    } catch (const std::bad_alloc&) {
      response.body.clear();
    }
  }
}

void ProxyServlet::serve(const HttpRequest& request, HttpResponse& response) {
  const std::string& path = request.path;
  ProxyContext& context = inputs_.context;
  // The id ties together every log line this request writes.
  context.requestId = drawRequestId();
  context.engine = getParameter(path, "engine", 1);
  engine_ = &findEngine(context.engine);
  key_ = getParameter(path, "key", 1);
  type_ = getParameter(path, "type", 1);
  // The url comes last in every proxy link, carrying its own query.
  url_received_ = getParameter(path, "url", 2);
  url_ = url_received_;
  // The escaped link form is undone first, then the percent-decoding. url_received_ keeps the form
  // as it came, for the logs and the image refresh.
  unescapeLink(url_);
  urlDecode(url_);

  // The guard runs before the about:blank answer, so repeated about:blank requests are counted and
  // refused like any other URL.
  if (!admit()) return;
  if (url_ == "about:blank") {
    response.content_type = "text/html";
    response.body = "<html><body></body></html>";
    return;
  }
  // handOver either fills the response itself and returns false, or swaps url_ for the page the
  // feed builder chose.
  if (!handOver(request, response)) return;

  // The clock starts after admission and hand-over, so the end line's first duration covers the
  // fetch up to the answer's headers.
  start_clock_ = std::clock();
  eventLine("ProxyServlet: start " + std::to_string(context.requestId) + "|" +
            cText(context.engine) + "|" + cText(url_received_) + "|" +
            cText(url_) + "\n");
  progressLine(1, context.requestId);

  Fetched fetched = fetch(request.user_agent, response);
  // On kDecided and kFailed the response already holds its page.
  if (fetched != Fetched::kRead) return;

  std::string& body = response.body;
  body_length_read_ = body.size();
  if (isDebugWriting()) {
    logAccess(url_);
    logAccess(body);
  }
  // Needs final_url_, which only a read fetch sets.
  setUpPasses();

  // Only a text/html answer without a type parameter is rewritten as HTML. text/plain answers, and
  // text/css answers without type=css, leave with the bytes as read.
  if (content_type_value_.find("text/html") != std::string::npos &&
      type_.empty()) {
    std::string lowered = loweredWithRoom(body);
    charset_ = settleHtmlCharset(body, lowered, response.content_type_suffix);
    inputs_.charset = charset_;
    inputs_.highlight = settings().highlight();
    inputs_.highlightKey = key_;
    // The key's "+" separators become spaces before convertKeyStr sees it.
    replaceAll(inputs_.highlightKey, "+", " ");
    convertKeyStr(inputs_.highlightKey);
    progressLine(11, context.requestId);
    // The charset step left the lowered copy in step with the body.
    PageText page(std::move(body), std::move(lowered));
    runPasses(htmlPasses(), page, inputs_);
    // The feed builder's debug fragment goes right after the body start tag; a page without a body
    // tag gets none.
    if (isDebugWriting() && !fragment_.empty()) {
      if (std::optional<TextSpan> tag = tagParse1(page.lowered(), "body", 0)) {
        page.insert(tag->end, fragment_);
      }
    }
    body = page.takeBody();
  } else if (type_ == "css") {
    // context.url is the stylesheet's own final URL, so its references resolve against the
    // stylesheet rather than the page that linked it.
    context.pageBase = context.url;
    PageText page(std::move(body));
    runPasses(stylesheetPasses(), page, inputs_);
    body = page.takeBody();
  }
  // Reached by rewritten and pass-through pages alike, but never after a refused, decided or
  // failed request.
  writeEndLine();
}

bool ProxyServlet::admit() {
  const int request_id = inputs_.context.requestId;
  // Checked before the guard, so an empty url is never counted.
  if (url_received_.empty()) {
    errorLine("ProxyServlet: empty url " + std::to_string(request_id) + "\n");
    return false;
  }
  // The guard sees the decoded url_, so two escapings of one URL count as the same URL.
  if (!proxyRepeatGuard().admit(url_)) {
    errorLine("ProxyServlet: exit at recusive call " +
              std::to_string(request_id) + "|" + cText(url_) + "\n");
    return false;
  }
  return true;
}

bool ProxyServlet::handOver(const HttpRequest& request,
                            HttpResponse& response) {
  // Only feed-kind engines with an intval parameter reach the builder; any other request goes on
  // unchanged.
  if (!isFeedKind(*engine_)) return true;
  const std::string& path = request.path;
  std::string intval = getParameter(path, "intval", 1);
  if (intval.empty()) return true;
  std::string page_url;
  if (!parseChildRss(url_, intval, getParameter(path, "lastview", 1),
                     getParameter(path, "child", 1), request.user_agent,
                     page_url, response.body, fragment_)) {
    // The builder's body stays in the response and goes out as HTML.
    response.content_type = "text/html";
    return false;
  }
  if (!page_url.empty()) url_ = page_url;
  return true;
}

void ProxyServlet::setUpPasses() {
  ProxyContext& context = inputs_.context;
  // Relative references of the page resolve against the URL that answered,
  // which after a redirect is not the one asked for.
  context.url = final_url_;
  // The page's links are rewritten to these prefixes followed by the target URL; the stylesheet
  // prefix carries no key.
  context.proxyLinkPrefix = localBaseUrl() +
                            "/ProxyServlet?engine=" + context.engine +
                            "&key=" + key_ + "&url=";
  context.cssLinkPrefix = localBaseUrl() +
                          "/ProxyServlet?engine=" + context.engine +
                          "&type=css&url=";
  context.diggerPage = engine_->kind == EngineKind::kDigger;
  // Feed kinds never highlight the key, whatever the highlight setting says.
  inputs_.engineHighlights = !isFeedKind(*engine_);
  Settings& current = settings();
  context.popup = current.popup();
  context.zigzag = current.zigzag();
  context.width = current.width();
}

ProxyServlet::Fetched ProxyServlet::fetch(const std::string& user_agent,
                                          HttpResponse& response) {
  const int request_id = inputs_.context.requestId;
  std::string server_suffix;
  MediaDecision decision = MediaDecision::kRead;

  FetchRules rules;
  rules.caller = "ProxyServlet";
  rules.marker = " -";
  rules.limits = kProxyLimits;
  // Limited-preview engines stop after the piece that crosses kPreviewSizeLimit; every other
  // engine stops at kBodySizeCap.
  rules.size_limit = engine_->limitedPreview ? kPreviewSizeLimit : kBodySizeCap;
  rules.shown_request = url_received_;
  rules.too_large_shows_content_length = true;
  rules.error_code_status_first = true;
  rules.on_ready = [request_id] { progressLine(2, request_id); };
  // Runs on the headers of the 200 answer before its body is read. Returning false declines the
  // body, which is how images and non-text answers skip their download. It captures server_suffix
  // and decision by reference, and both outlive the followRedirects call.
  rules.on_ok_headers = [&](std::string_view raw_headers) {
    content_type_value_ = rawHeaderValue(raw_headers, "content-type: ");
    content_length_ = rawHeaderValue(raw_headers, "content-length: ");
    // Without ";" the media type is the whole value and the suffix stays empty; "text/plain;
    // charset=EUC-JP" gives the suffix "; charset=EUC-JP".
    size_t semicolon = content_type_value_.find(';');
    media_type_ = content_type_value_.substr(0, semicolon);
    if (semicolon != std::string::npos) {
      server_suffix = content_type_value_.substr(semicolon);
    }
    decision = decideMedia(media_type_, url_);
    if (decision != MediaDecision::kRead) return false;
    // An encoded body is only logged; it is still read and handled as it arrives.
    std::string encoding = rawHeaderValue(raw_headers, "content-encoding: ");
    if (!encoding.empty()) {
      errorLine("ProxyServlet: content-encode " + cText(encoding) + "|" +
                cText(url_received_) + "\n");
    }
    // Reserved only once the body is known to be read.
    reserveAnnounced(content_length_, rules.size_limit, response.body);
    progressLine(3, request_id);
    body_start_clock_ = std::clock();
    return true;
  };

  FetchOutcome outcome =
      followRedirects(url_, user_agent, rules, response.body);
  switch (outcome.end) {
    case FetchEnd::kRead:
      final_url_ = std::move(outcome.final_url);
      body_end_clock_ = std::clock();
      progressLine(4, request_id);
      // The reply keeps the server's media type and suffix unless the HTML charset step replaces
      // the suffix.
      response.content_type = media_type_;
      response.content_type_suffix = server_suffix;
      return Fetched::kRead;
    case FetchEnd::kDeclined:
      answerDecision(decision, response);
      return Fetched::kDecided;
    // These error pages go out marked UTF-8; the others keep the suffix as
    // it came.
    case FetchEnd::kReadFailed:
    case FetchEnd::kErrorStatus:
    case FetchEnd::kTooManyRedirects:
      response.content_type_suffix.assign(kUtf8Suffix);
      break;
    case FetchEnd::kNoExchange:
    case FetchEnd::kLimitsRefused:
    case FetchEnd::kHeaderOverflow:
    case FetchEnd::kNotAnswered:
    case FetchEnd::kNoStatus:
      break;
  }
  // Every failure end answers with the error page followRedirects built for it.
  response.body = std::move(outcome.error_page);
  response.content_type = "text/html";
  return Fetched::kFailed;
}

void ProxyServlet::answerDecision(MediaDecision decision,
                                  HttpResponse& response) {
  std::string& body = response.body;
  const std::string id = std::to_string(inputs_.context.requestId);
  // The media type is the server's text and lands in our own page.
  std::string shown_type = media_type_;
  htmlEscape(shown_type);
  switch (decision) {
    case MediaDecision::kImage:
      // The refresh points at the URL as received, escaped link form included, so the browser
      // fetches the image itself.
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
  // Every decided page goes out as HTML marked UTF-8, whatever the server sent.
  response.content_type = "text/html";
  response.content_type_suffix.assign(kUtf8Suffix);
}

void ProxyServlet::writeEndLine() {
  if (!isDebugWriting()) return;
  // The fields are: request id, processor time to the headers, processor time reading the body,
  // bytes read, the announced Content-Length, media type, charset and the url as received. The
  // times are std::clock ticks, not wall time.
  eventLine(
      "ProxyServlet: end " + std::to_string(inputs_.context.requestId) + "|" +
      std::to_string(static_cast<int>(body_start_clock_ - start_clock_)) + "|" +
      std::to_string(static_cast<int>(body_end_clock_ - body_start_clock_)) +
      "|" + std::to_string(static_cast<int>(body_length_read_)) + "|" +
      cText(content_length_) + "|" + cText(media_type_) + "|" +
      cText(charset_) + "|" + cText(url_received_) + "\n");
}

}  // namespace dodura
