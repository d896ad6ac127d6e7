#include "fetch/page_fetcher.h"

#include <chrono>
#include <new>

#include "fetch/redirect_loop.h"
#include "server/http_types.h"

namespace dodura {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const TimeLimits kLongLimits{milliseconds(30000), seconds(60), seconds(300)};
const TimeLimits kShortLimits{milliseconds(20000), seconds(20), seconds(60)};

}  // namespace

PageFetcher::PageFetcher() = default;
PageFetcher::~PageFetcher() = default;

void PageFetcher::setTimeouts(bool use_timeouts) {
  use_timeouts_ = use_timeouts;
}

void PageFetcher::setSizeLimit(int32_t limit) {
  size_limit_ = limit >= 1 ? limit : kDefaultFetchSizeLimit;
}

void PageFetcher::setTimeLimitsForTest(const TimeLimits& limits) {
  test_limits_ = limits;
}

std::string PageFetcher::finalUrl() const { return final_url_; }
std::string PageFetcher::errorPage() const { return error_page_; }
std::string PageFetcher::charset() const { return charset_; }
std::string PageFetcher::contentType() const { return content_type_; }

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
  FetchRules rules;
  rules.caller = caller_name;
  rules.marker = " =";
  rules.limits = test_limits_ ? *test_limits_
                              : (use_timeouts_ ? kShortLimits : kLongLimits);
  rules.size_limit = size_limit_;
  rules.shown_request = url;
  rules.trace_names_url = true;

  FetchOutcome outcome = followRedirects(url, user_agent, rules, body);
  final_url_ = std::move(outcome.final_url);
  // A 200 answer names its type even when its body broke off.
  if (outcome.end == FetchEnd::kRead || outcome.end == FetchEnd::kReadFailed) {
    splitContentType(rawHeaderValue(outcome.raw_headers, "content-type: "),
                     content_type_, charset_);
  }
  if (!outcome.ok()) {
    error_page_ = std::move(outcome.error_page);
    return false;
  }
  return true;
}

}  // namespace dodura
