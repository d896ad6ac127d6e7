#include "fetch/fetch_stop.h"

#include <chrono>
#include <string>

#include "fetch/http_exchange.h"
#include "fetch/page_fetcher.h"
#include "gtest/gtest.h"
#include "tests/fixtures/site_fixture.h"

namespace dodura {
namespace {

using fixtures::RawAnswer;
using fixtures::SiteAnswer;
using fixtures::SiteFixture;

// A stall limit far above what an abort takes, so a transfer that ignores the
// stop ends as a time-out instead and tells itself apart.
const TimeLimits kLimits{std::chrono::milliseconds(5000),
                         std::chrono::seconds(10)};

// A page that promises more body than it sends and then stays silent.
const RawAnswer kHangingPage{
    "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nfirst bytes", true};

class FetchStopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site_.ok());
    site_.answerRaw("/hang", kHangingPage);
    site_.answer("/page", SiteAnswer{200, {}, "whole page", {}});
  }
  void TearDown() override { setFetchesStopped(false); }

  SiteFixture site_;
};

TEST_F(FetchStopTest, StopDuringATransferAbortsIt) {
  HttpExchange exchange("agent");
  ASSERT_EQ(CURLE_OK, exchange.setTimeLimits(kLimits, nullptr));
  std::string body;
  // The stop arrives once the answer has begun, while the transfer waits for
  // body bytes that never come.
  HttpExchange::Result result = exchange.get(
      site_.rawUrl("/hang"),
      [](std::string_view) {
        setFetchesStopped(true);
        return true;
      },
      [&body](std::string_view piece) {
        body.append(piece);
        return true;
      });
  EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, result.code);
  EXPECT_TRUE(result.headers_complete);
  EXPECT_FALSE(result.stopped);
  EXPECT_EQ("first bytes", body);
}

TEST_F(FetchStopTest, StoppedFetchesFailBeforeConnectingUntilResumed) {
  setFetchesStopped(true);
  HttpExchange exchange("agent");
  HttpExchange::Result result = exchange.get(site_.url("/page"), {}, {});
  EXPECT_EQ(CURLE_ABORTED_BY_CALLBACK, result.code);
  EXPECT_FALSE(result.headers_complete);
  EXPECT_EQ("500", failureStatus(result.code));
  EXPECT_TRUE(site_.requests().empty());

  // A page fetch meets it as any other failed transfer.
  PageFetcher fetcher;
  std::string body;
  EXPECT_FALSE(fetcher.fetchPage(site_.url("/page"), "agent", body, "test"));
  EXPECT_NE(std::string::npos, fetcher.errorPage().find("500")) << body;

  setFetchesStopped(false);
  std::string page;
  result = exchange.get(site_.url("/page"), {}, [&page](std::string_view p) {
    page.append(p);
    return true;
  });
  EXPECT_EQ(CURLE_OK, result.code);
  EXPECT_EQ("whole page", page);
}

}  // namespace
}  // namespace dodura
