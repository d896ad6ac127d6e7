#include "fetch/http_exchange.h"

#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <new>

#include "fetch/fetch_stop.h"
#include "fetch/own_server.h"
#include "text/strings.h"
#include "text/url.h"

namespace dodura {

namespace {

constexpr size_t kNone = std::string_view::npos;

void initialiseCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasWebSchemePrefix(std::string_view url) {
  std::string head = lowerCopy(url.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

}  // namespace

// curl refuses a URL with a blank and sends bytes above 0x7F as they are;
// servers expect both escaped.
std::string wireUrl(std::string_view url) {
  return escapeBlanksAndHighBytes(url);
}

// The state of one get(), reached from curl's callbacks.
struct HttpExchange::Transfer {
  CURL* handle;
  const HeaderHandler* on_headers;
  const BodySink* on_body;
  Result result;
  // The previous block was an interim (1xx) one: the next line starts anew.
  bool block_ended = false;
  bool out_of_memory = false;
  // A connection to the program's own server was refused.
  bool own_server = false;

  // Returns whether the body is wanted.
  bool headersDone() {
    result.headers_complete = true;
    if (*on_headers && !(*on_headers)(result.raw_headers)) {
      result.stopped = true;
      return false;
    }
    return true;
  }
};

HttpExchange::HttpExchange(std::string_view user_agent) {
  initialiseCurlOnce();
  handle_ = curl_easy_init();
  if (handle_ == nullptr) {
    init_code_ = CURLE_FAILED_INIT;
    return;
  }
  CURLcode code = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (code == CURLE_OK) code = curl_easy_setopt(handle_, option, value);
  };
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  // An empty proxy name also overrides the http_proxy variables: fetches go
  // straight to the host.
  set(CURLOPT_PROXY, "");
  // A server that answers without a status line is ours to judge, not curl's.
  set(CURLOPT_HTTP09_ALLOWED, 1L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_BUFFERSIZE, static_cast<long>(kPieceLimit));
  set(CURLOPT_HEADERFUNCTION, &HttpExchange::onHeaderLine);
  set(CURLOPT_WRITEFUNCTION, &HttpExchange::onBodyData);
  // curl calls the progress function about once a second even while the
  // peer is silent: the one place where a waiting transfer can learn of a
  // shutdown.
  set(CURLOPT_XFERINFOFUNCTION, &HttpExchange::onProgress);
  set(CURLOPT_NOPROGRESS, 0L);
  // The one place that sees the address a host name resolved to.
  set(CURLOPT_OPENSOCKETFUNCTION, &HttpExchange::onOpenSocket);
  // A line break would start a header of the agent's making.
  std::string agent(user_agent.substr(
      0, user_agent.find_first_of(std::string_view("\0\r\n", 3))));
  // curl copies the text.
  if (!agent.empty()) set(CURLOPT_USERAGENT, agent.c_str());
  if (code == CURLE_OK) {
    CURLoption ignored;
    code = setTimeLimits(TimeLimits{}, &ignored);
  }
  init_code_ = code;
}

HttpExchange::~HttpExchange() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
  curl_slist_free_all(extra_headers_);
}

CURLcode HttpExchange::setTimeLimits(const TimeLimits& limits,
                                     CURLoption* refused) {
  if (handle_ == nullptr) return init_code_;
  const long stall_seconds =
      std::max<long>(1, static_cast<long>(limits.stall.count()));
  const struct {
    CURLoption option;
    long value;
  } options[] = {
      {CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count())},
      {CURLOPT_LOW_SPEED_LIMIT, 1L},
      {CURLOPT_LOW_SPEED_TIME, stall_seconds},
      {CURLOPT_TIMEOUT,
       std::max<long>(0, static_cast<long>(limits.total.count()))},
  };
  for (const auto& entry : options) {
    CURLcode code = curl_easy_setopt(handle_, entry.option, entry.value);
    if (code != CURLE_OK) {
      if (refused != nullptr) *refused = entry.option;
      return code;
    }
  }
  return CURLE_OK;
}

CURLcode HttpExchange::setExtraHeaders(const std::vector<std::string>& lines) {
  if (handle_ == nullptr) return init_code_;
  curl_slist* list = nullptr;
  for (const std::string& line : lines) {
    if (line.find_first_of("\r\n") != std::string::npos ||
        line.find('\0') != std::string::npos) {
      curl_slist_free_all(list);
      return CURLE_BAD_FUNCTION_ARGUMENT;
    }
    curl_slist* longer = curl_slist_append(list, line.c_str());
    if (longer == nullptr) {
      curl_slist_free_all(list);
      return CURLE_OUT_OF_MEMORY;
    }
    list = longer;
  }
  CURLcode code = curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, list);
  if (code != CURLE_OK) {
    curl_slist_free_all(list);
    return code;
  }
  curl_slist_free_all(extra_headers_);
  extra_headers_ = list;
  return CURLE_OK;
}

HttpExchange::Result HttpExchange::get(std::string_view url,
                                       const HeaderHandler& on_headers,
                                       const BodySink& on_body) {
  Result failed;
  if (handle_ == nullptr || init_code_ != CURLE_OK) {
    failed.code = init_code_ != CURLE_OK ? init_code_ : CURLE_FAILED_INIT;
    return failed;
  }
  // Checked here because curl would guess a scheme for a bare host name.
  if (!hasWebSchemePrefix(url)) {
    failed.code = CURLE_UNSUPPORTED_PROTOCOL;
    return failed;
  }
  if (url.find('\0') != kNone) {
    failed.code = CURLE_URL_MALFORMAT;
    return failed;
  }
  // The progress function would only stop it after connecting.
  if (fetchesStopped()) {
    failed.code = CURLE_ABORTED_BY_CALLBACK;
    return failed;
  }
  Transfer transfer{handle_, &on_headers, &on_body, {}};
  try {
    std::string wire = wireUrl(url);
    CURLcode code = curl_easy_setopt(handle_, CURLOPT_URL, wire.c_str());
    if (code == CURLE_OK) {
      code = curl_easy_setopt(handle_, CURLOPT_HEADERDATA, &transfer);
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(handle_, CURLOPT_WRITEDATA, &transfer);
    }
    if (code == CURLE_OK) {
      code = curl_easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, &transfer);
    }
    if (code == CURLE_OK) code = curl_easy_perform(handle_);
    // The handle must not keep pointing at this frame.
    forgetTransfer();
    if (transfer.out_of_memory) {
      code = CURLE_OUT_OF_MEMORY;
    } else if (transfer.result.stopped) {
      code = CURLE_OK;
    } else if (transfer.own_server && code == CURLE_COULDNT_CONNECT) {
      code = CURLE_UNSUPPORTED_PROTOCOL;
    }
    transfer.result.code = code;
    return std::move(transfer.result);
  } catch (const std::bad_alloc&) {
    forgetTransfer();
    failed.code = CURLE_OUT_OF_MEMORY;
    return failed;
  }
}

size_t HttpExchange::onHeaderLine(char* data, size_t size, size_t count,
                                  void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer == nullptr) return 0;
  // Trailer lines of a chunked body come after the block was handed over.
  if (transfer->result.headers_complete) return length;
  try {
    Result& result = transfer->result;
    if (transfer->block_ended) {
      result.raw_headers.clear();
      transfer->block_ended = false;
    }
    result.raw_headers.append(data, length);
    if (result.raw_headers.size() > kHeaderBlockLimit) {
      result.header_overflow = true;
      return 0;
    }
    std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") return length;
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 100 && status < 200) {
      transfer->block_ended = true;
      return length;
    }
    return transfer->headersDone() ? length : 0;
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
}

size_t HttpExchange::onBodyData(char* data, size_t size, size_t count,
                                void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer == nullptr) return 0;
  try {
    if (!transfer->result.headers_complete) {
      // Body bytes before any header block: an answer without a status line.
      transfer->result.raw_headers.clear();
      if (!transfer->headersDone()) return 0;
    }
    const BodySink& sink = *transfer->on_body;
    if (!sink) return length;
    for (size_t at = 0; at < length; at += kPieceLimit) {
      std::string_view piece(data + at, std::min(kPieceLimit, length - at));
      if (!sink(piece)) {
        transfer->result.stopped = true;
        return 0;
      }
    }
    return length;
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
}

void HttpExchange::forgetTransfer() {
  curl_easy_setopt(handle_, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(handle_, CURLOPT_OPENSOCKETDATA, nullptr);
}

curl_socket_t HttpExchange::onOpenSocket(void* user, curlsocktype purpose,
                                         curl_sockaddr* address) {
  if (isOwnServerAddress(&address->addr, address->addrlen)) {
    if (auto* transfer = static_cast<Transfer*>(user)) {
      transfer->own_server = true;
    }
    // curl goes on with the host's next address, if it has one.
    return CURL_SOCKET_BAD;
  }
  // A browser the program spawns must not inherit the connection.
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC,
                  address->protocol);
}

int HttpExchange::onProgress(void* user, curl_off_t download_total,
                             curl_off_t downloaded, curl_off_t upload_total,
                             curl_off_t uploaded) {
  return fetchesStopped() ? 1 : 0;
}

std::string rawStatusCode(std::string_view raw_headers) {
  size_t start = raw_headers.find("HTTP/1");
  if (start == kNone) return std::string();
  size_t end = raw_headers.find('\n', start);
  if (end == kNone) return std::string();
  std::string line(raw_headers.substr(start, end - start));
  line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
  size_t first = line.find(' ');
  if (first == std::string::npos) return std::string();
  size_t second = line.find(' ', first + 1);
  if (second == std::string::npos) return line.substr(first + 1);
  return line.substr(first + 1, second - first - 1);
}

std::string rawHeaderValue(std::string_view raw_headers,
                           std::string_view name) {
  if (name.empty()) return std::string();
  const std::string lowered = lowerCopy(raw_headers);
  size_t at = lowered.find(name);
  if (at == std::string::npos) return std::string();
  size_t start = at + name.size();
  size_t end = raw_headers.find('\n', start);
  if (end == kNone) end = raw_headers.size();
  std::string value(raw_headers.substr(start, end - start));
  value.erase(std::remove(value.begin(), value.end(), '\r'), value.end());
  return value;
}

void splitContentType(std::string_view value, std::string& type,
                      std::string& charset) {
  size_t semicolon = value.find(';');
  if (semicolon == kNone) {
    type.assign(value);
    charset.clear();
    return;
  }
  type.assign(value.substr(0, semicolon));
  charset.assign(value.substr(semicolon));
  charset.erase(std::remove(charset.begin(), charset.end(), ' '),
                charset.end());
  replaceAll(charset, ";charset=", "");
}

std::string_view failureStatus(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "408";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "404";
    default:
      return "500";
  }
}

}  // namespace dodura
