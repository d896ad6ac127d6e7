// Costs of the proxy view's rewriting, as the servlet runs it once a page is
// fetched (charset step, page text, the fourteen passes in order; no
// network): over each large real page, over a 1 MB mix of those pages
// repeated to 1, 2, 4 and 8 MB, and for each pass alone on the text as the
// passes before it left it. Every figure is reported as bytes of the page
// per second; linear passes keep the 8 MB time near 8 times the 1 MB time.
//
// Run from anywhere: bench reads the corpus through DODURA_CORPUS_DIR.
//   build/proxy_bench --benchmark_filter='all/'
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "config/settings.h"
#include "platform/files.h"
#include "proxy/page_text.h"
#include "proxy/pass_list.h"
#include "servlets/proxy_servlet.h"
#include "text/strings.h"

namespace dodura {
namespace {

// The corpus pages of 100 KB and more.
const char* const kLargePages[] = {
    "bbc-1.html",  "blogger.html", "cnn.html",         "msn.html",
    "pixnet.html", "wapo-2.html",  "wikipedia-2.html", "yahoo-2.html"};

std::string corpusPage(const std::string& name) {
  std::string text;
  readWholeFile(std::string(DODURA_CORPUS_DIR "/pages/") + name, &text);
  return text;
}

// `text` repeated until it is about `bytes` long, cut at a line end.
std::string repeatedText(const std::string& text, size_t bytes) {
  if (text.empty()) return text;
  std::string repeated;
  repeated.reserve(bytes + text.size());
  while (repeated.size() < bytes) repeated += text;
  size_t cut = repeated.rfind('\n', bytes);
  repeated.resize(cut == std::string::npos ? bytes : cut + 1);
  return repeated;
}

// The first eighth of a megabyte of each large page, one after another (cut
// at line ends), repeated to `bytes`: every size is the same 1 MB mix over
// again, so each pass meets the same kinds of markup in the same proportions
// at every size. (Shares that grew with the size would bring in the parts of
// pages that the smaller sizes leave out, such as the plug-in objects late
// in some pages, and the sizes would not do comparable work.)
std::string repeatedPages(size_t bytes) {
  static const std::string mix = [] {
    const size_t share = (size_t{1} << 20) / std::size(kLargePages);
    std::string text;
    for (const char* name : kLargePages) {
      text += repeatedText(corpusPage(name), share);
    }
    return text;
  }();
  return repeatedText(mix, bytes);
}

// What the servlet would have for a page fetched by a search under the
// default settings: two-column mode, highlighting and pop-up links on.
PassInputs benchInputs() {
  PassInputs inputs;
  ProxyContext& context = inputs.context;
  context.requestId = 1;
  context.engine = "icerocket";
  context.diggerPage = false;
  context.url = "http://www.example.com/news/today/page.html";
  context.proxyLinkPrefix =
      "http://localhost/ProxyServlet?engine=icerocket&key=news+page&url=";
  context.cssLinkPrefix =
      "http://localhost/ProxyServlet?engine=icerocket&type=css&url=";
  context.popup = "on";
  context.zigzag = "on";
  context.width = "800";
  inputs.highlight = "on";
  inputs.engineHighlights = true;
  inputs.highlightKey = "news page";
  return inputs;
}

// The servlet's steps after the fetch, for a text/html answer without a
// charset parameter.
void rewriteLikeTheServlet(std::string body) {
  std::string suffix;
  // The servlet gives the lowered copy, like the body it read, an eighth
  // more room than the text, so that the passes edit within the buffers.
  std::string lowered;
  lowered.reserve(body.size() + body.size() / 8);
  lowered.append(body);
  lowerBytes(lowered.data(), lowered.size());
  PassInputs inputs = benchInputs();
  inputs.charset = settleHtmlCharset(body, lowered, suffix);
  // As the servlet does: the charset step left the lowered copy in step.
  PageText page(std::move(body), std::move(lowered));
  runPasses(htmlPasses(), page, inputs);
  std::string result = page.takeBody();
  benchmark::DoNotOptimize(result.data());
}

void wholeSequence(benchmark::State& state, const std::string& source) {
  if (source.empty()) {
    state.SkipWithError("corpus pages missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // The body as the servlet reads it: into room for the announced length
    // and an eighth more.
    std::string body;
    body.reserve(source.size() + source.size() / 8);
    body = source;
    state.ResumeTiming();
    rewriteLikeTheServlet(std::move(body));
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(source.size()));
  state.counters["page_MB"] = static_cast<double>(source.size()) / (1 << 20);
}

// The text before each pass of the sequence, for one size at a time (the
// benchmarks of one size are registered together).
struct Stages {
  size_t megabytes = 0;
  std::vector<std::string> bodies;
  std::vector<PassInputs> inputs;
};

const Stages& stagesFor(size_t megabytes) {
  static Stages stages;
  if (stages.megabytes == megabytes) return stages;
  stages = Stages();
  stages.megabytes = megabytes;
  std::string body = repeatedPages(megabytes << 20);
  std::string suffix;
  std::string lowered = lowerCopy(body);
  PassInputs inputs = benchInputs();
  inputs.charset = settleHtmlCharset(body, lowered, suffix);
  PageText page(std::move(body));
  for (const ProxyPass& pass : htmlPasses()) {
    stages.bodies.push_back(page.body());
    stages.inputs.push_back(inputs);
    if (passApplies(pass, inputs)) pass.run(page, inputs);
  }
  return stages;
}

void singlePass(benchmark::State& state, size_t megabytes, size_t index) {
  const Stages& stages = stagesFor(megabytes);
  const std::string& source = stages.bodies[index];
  if (source.empty()) {
    state.SkipWithError("corpus pages missing");
    return;
  }
  const ProxyPass& pass = htmlPasses()[index];
  for (auto _ : state) {
    state.PauseTiming();
    // In the sequence the passes before this one leave the texts with room
    // to grow in place; a copy of the exact size would make the timed pass
    // map fresh buffers instead.
    std::string body;
    body.reserve(source.size() + source.size() / 8);
    body = source;
    PageText page{std::move(body)};
    PassInputs inputs = stages.inputs[index];
    state.ResumeTiming();
    pass.run(page, inputs);
    benchmark::DoNotOptimize(page.body().data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(source.size()));
}

// What the memory alone costs at each size: one sweep that reads the page
// (a search for a byte it does not hold) and the move of body and lowered
// copy that an insertion near the front makes. A pass that sweeps the page
// can scale no better from 1 MB to 8 MB than these do on the machine; the
// 1 MB texts stay in the core's own cache and the 8 MB ones do not.
void baseline(benchmark::State& state, size_t megabytes, bool move) {
  const std::string& source = stagesFor(megabytes).bodies.front();
  if (source.empty()) {
    state.SkipWithError("corpus pages missing");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    std::string body;
    body.reserve(source.size() + source.size() / 8);
    body = source;
    PageText page{std::move(body)};
    state.ResumeTiming();
    page.editInStep([move](std::string& body, std::string& lowered) {
      for (std::string* text : {&body, &lowered}) {
        if (move) {
          text->insert(16, 16, ' ');
        } else {
          benchmark::DoNotOptimize(std::memchr(text->data(), 1, text->size()));
        }
      }
    });
    benchmark::DoNotOptimize(page.body().data());
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(source.size()));
}

std::string benchName(std::string_view text) {
  std::string name(text);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

void registerBenchmarks() {
  settings().setLanguage("en");
  for (const char* name : kLargePages) {
    std::string page = corpusPage(name);
    benchmark::RegisterBenchmark(
        ("page/" + std::string(name)).c_str(),
        [page](benchmark::State& state) { wholeSequence(state, page); })
        ->Unit(benchmark::kMillisecond);
  }
  for (size_t megabytes : {1, 2, 4, 8}) {
    std::string text = repeatedPages(megabytes << 20);
    benchmark::RegisterBenchmark(
        ("all/" + std::to_string(megabytes) + "MB").c_str(),
        [text](benchmark::State& state) { wholeSequence(state, text); })
        ->Unit(benchmark::kMillisecond);
  }
  for (size_t megabytes : {1, 2, 4, 8}) {
    for (bool move : {false, true}) {
      benchmark::RegisterBenchmark(
          ((move ? "baseline/move_both/" : "baseline/scan_both/") +
           std::to_string(megabytes) + "MB")
              .c_str(),
          [megabytes, move](benchmark::State& state) {
            baseline(state, megabytes, move);
          })
          ->Unit(benchmark::kMillisecond);
    }
    for (size_t index = 0; index < htmlPasses().size(); ++index) {
      const ProxyPass& pass = htmlPasses()[index];
      benchmark::RegisterBenchmark(
          ("pass/" + std::to_string(pass.progressLine) + "_" +
           benchName(pass.name) + "/" + std::to_string(megabytes) + "MB")
              .c_str(),
          [megabytes, index](benchmark::State& state) {
            singlePass(state, megabytes, index);
          })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace
}  // namespace dodura

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dodura::registerBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
