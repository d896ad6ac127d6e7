// Costs of the text layer on large inputs: charset detection plus Shift_JIS
// conversion against a bare iconv conversion of the same bytes, and search-word
// highlighting, each on 1 MB and 8 MB texts built from real documents.
#include <iconv.h>

#include <string>

#include "benchmark/benchmark.h"
#include "config/settings.h"
#include "platform/files.h"
#include "text/charset.h"
#include "text/highlight.h"
#include "text/strings.h"

namespace dodura {
namespace {

// `path` repeated until the text is about `bytes` long, cut right after the
// last `end` byte: a line end, so that a Shift_JIS pair is never split, or a
// ">", so that a page never ends inside a tag (a tag without its ">" ends the
// highlighting after the first word, and the sizes would do unequal work).
std::string repeatedText(const std::string& path, size_t bytes, char end) {
  std::string unit;
  if (!readWholeFile(path, &unit) || unit.empty()) return std::string();
  std::string text;
  text.reserve(bytes + unit.size());
  while (text.size() < bytes) text += unit;
  size_t cut = text.rfind(end, bytes);
  text.resize(cut == std::string::npos ? bytes : cut + 1);
  return text;
}

const std::string& sjisText(size_t megabytes) {
  static std::string one = repeatedText(
      DODURA_CORPUS_DIR "/japanese/shift_jis/kojiki.txt", 1 << 20, '\n');
  static std::string eight = repeatedText(
      DODURA_CORPUS_DIR "/japanese/shift_jis/kojiki.txt", 8 << 20, '\n');
  return megabytes == 1 ? one : eight;
}

const std::string& pageText(size_t megabytes) {
  static std::string one =
      repeatedText(DODURA_CORPUS_DIR "/pages/wikipedia-2.html", 1 << 20, '>');
  static std::string eight =
      repeatedText(DODURA_CORPUS_DIR "/pages/wikipedia-2.html", 8 << 20, '>');
  return megabytes == 1 ? one : eight;
}

void BM_DetectAndSjisUtf8(benchmark::State& state) {
  settings().setLanguage("ja");
  const std::string& source = sjisText(state.range(0));
  std::string text;
  for (auto _ : state) {
    // The copy is the bench's, not the charset step's: the servlet converts
    // the text it has.
    state.PauseTiming();
    text = source;
    state.ResumeTiming();
    std::string charset;
    detectCharset(text, charset);
    sjisUtf8(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_DetectAndSjisUtf8)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_BareIconvCp932(benchmark::State& state) {
  const std::string& source = sjisText(state.range(0));
  for (auto _ : state) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out(source.size() * 3 + 16, '\0');
    char* in = const_cast<char*>(source.data());
    size_t in_left = source.size();
    char* to = out.data();
    size_t to_left = out.size();
    iconv(cd, &in, &in_left, &to, &to_left);
    iconv_close(cd);
    out.resize(out.size() - to_left);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_BareIconvCp932)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// UTF-8 text whose every other character code page 932 cannot hold, back to
// Shift_JIS (search words and pages reverted to the page's charset): each
// rejected character is replaced, and the time stays linear in the text.
void BM_Utf8SjisHalfUnmappable(benchmark::State& state) {
  std::string source;
  while (source.size() < (static_cast<size_t>(state.range(0)) << 20)) {
    source += "\xC3\xA9\xE3\x81\x82";  // e-acute (unmappable), then a kana
  }
  for (auto _ : state) {
    std::string text = source;
    utf8Sjis(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_Utf8SjisHalfUnmappable)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

// Words that never occur make every word scan the whole page; common words
// stop at the highlight ceiling.
void highlightBench(benchmark::State& state, const char* key) {
  settings().setLanguage("en");
  const std::string& source = pageText(state.range(0));
  std::string lowered_source = lowerCopy(source);
  std::string body;
  std::string lowered;
  for (auto _ : state) {
    // Fresh copies of the page into the same buffers, untimed: a copy into
    // new memory would time the kernel handing out pages, at 8 MB each time.
    state.PauseTiming();
    body = source;
    lowered = lowered_source;
    state.ResumeTiming();
    insertHighlight(key, body, lowered, "utf-8", "bench");
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(state.iterations() * source.size());
}

void BM_InsertHighlightThreeRareWords(benchmark::State& state) {
  highlightBench(state, "mozilla xyzzy quokka");
}
BENCHMARK(BM_InsertHighlightThreeRareWords)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

void BM_InsertHighlightThreeCommonWords(benchmark::State& state) {
  highlightBench(state, "wikipedia encyclopedia page");
}
BENCHMARK(BM_InsertHighlightThreeCommonWords)
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace dodura

BENCHMARK_MAIN();
