#include "text/highlight.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "config/logs.h"
#include "text/charset.h"
#include "text/scanners.h"
#include "text/strings.h"

namespace dodura {
namespace {

const char* const kOpeners[6] = {
    "<span id=\"zudovoza-highlight\" style=\"background:#F6FF00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#00FFE4\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#5AFF00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#0087FF\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#FFCC00\">",
    "<span id=\"zudovoza-highlight\" style=\"background:#FF00F0\">",
};
const char kCloser[] = "</span>";

// Turned into blanks before the key is split.
constexpr std::string_view kSeparators = "`~!@#$%^&*()-+={}[]|\\:;\"<>,.?/";
// U+3000 in UTF-8.
constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";

constexpr int kMaxWords = 10;
constexpr int kHighlightsPerWord = 50;

// What a C "%s" would print of the text: up to its first zero byte.
std::string_view cText(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// Up to `count` bytes of `text` from `at`.
std::string_view bytesFrom(std::string_view text, int at, size_t count) {
  if (at < 0 || static_cast<size_t>(at) >= text.size()) return {};
  return cText(text.substr(at, count));
}

void logTagProblem(std::string_view what, std::string_view charset,
                   std::string_view url, std::string_view excerpt) {
  std::string line = "insertHighlight: ";
  line.append(what);
  line += ' ';
  line.append(cText(charset));
  line += '|';
  line.append(cText(url));
  line += '|';
  line.append(excerpt);
  line += '\n';
  logError(line);
}

void logLimit(std::string_view url) {
  std::string line = "insertHighlight: highlight exceeded ";
  line.append(cText(url));
  line += '\n';
  logError(line);
}

// The key's words, at most kMaxWords, each converted into the body's charset
// and lower-cased. Also returns the key as it was split.
std::vector<std::string> splitKey(std::string_view key,
                                  std::string_view charset,
                                  std::string& spaced) {
  spaced.assign(cText(key));
  for (char& c : spaced) {
    if (kSeparators.find(c) != std::string_view::npos) c = ' ';
  }
  std::vector<std::string> words;
  std::string_view rest = spaced;
  size_t start = 0;
  size_t i = 0;
  auto take = [&](size_t end) {
    if (end > start && static_cast<int>(words.size()) < kMaxWords) {
      words.emplace_back(rest.substr(start, end - start));
    }
  };
  while (i < rest.size()) {
    if (rest[i] == ' ') {
      take(i);
      start = ++i;
    } else if (rest.substr(i, kIdeographicSpace.size()) == kIdeographicSpace) {
      take(i);
      i += kIdeographicSpace.size();
      start = i;
    } else {
      ++i;
    }
  }
  take(rest.size());
  for (std::string& word : words) {
    revertTextCode(charset, word);
    // A zero byte would end the word in every search.
    word.resize(cText(word).size());
    stringLower(word, word);
  }
  return words;
}

void printWord(const std::string& word) {
  if (!isDebugWriting()) return;
  debugPrint("insertHighlight: %d|%s|", static_cast<int>(word.size()),
             word.c_str());
  // In pieces, as one print is cut at 1023 characters.
  std::string hex;
  for (unsigned char byte : word) {
    char two[8];
    std::snprintf(two, sizeof two, "%2x", byte);
    hex += two;
    if (hex.size() >= 512) {
      debugPrint("%s", hex.c_str());
      hex.clear();
    }
  }
  hex += '\n';
  debugPrint("%s", hex.c_str());
}

// One word's pass over the page. Occurrences are collected first and all
// spans inserted in one sweep afterwards; every decision of the scan depends
// only on bytes at or after the scan position, which no earlier insertion of
// this pass has moved, so the result is the same as inserting as we go.
class WordPass {
 public:
  WordPass(std::string_view lowered, std::string_view word,
           std::string_view charset, std::string_view url, int& total,
           int limit)
      : low_(lowered),
        word_(word),
        charset_(charset),
        url_(url),
        total_(total),
        limit_(limit) {}

  // Scans the page; returns false when the whole operation has to end after
  // this word's spans are inserted.
  bool scan() {
    int pos = 0;
    // Start of a stretch known to hold no "-->", so unclosed comments do not
    // each search to the end of the page.
    int no_comment_end_from = INT_MAX;
    for (;;) {
      int open = findFrom(low_, "<", pos);
      if (open < 0) break;
      int comment_end = -1;
      if (low_.substr(open, 4) == "<!--" && open + 4 < no_comment_end_from) {
        comment_end = findFrom(low_, "-->", open + 4);
        if (comment_end < 0) no_comment_end_from = open + 4;
      }
      int stray = findBefore(low_, ">", pos, open);
      if (stray >= 0) {
        logTagProblem("unexpected > tag", charset_, url_,
                      bytesFrom(low_, pos, 100));
        pos = stray + 1;
      }
      if (!highlightSegment(pos, open)) return false;
      if (comment_end >= 0) {
        pos = comment_end + 3;
        continue;
      }
      int close = findFrom(low_, ">", open);
      if (close < 0) {
        logTagProblem("> not found", charset_, url_, bytesFrom(low_, open, 10));
        return false;
      }
      if (findBefore(low_, "<", open + 1, close) >= 0) {
        logTagProblem("unexpected < tag", charset_, url_,
                      bytesFrom(low_, open, 100));
      }
      pos = close + 1;
    }
    return highlightSegment(pos, static_cast<int>(low_.size()));
  }

  const std::vector<int>& hits() const { return hits_; }

 private:
  // Marks the occurrences that lie wholly inside [from, to). Returns false
  // once the limit is reached.
  bool highlightSegment(int from, int to) {
    int length = static_cast<int>(word_.size());
    for (;;) {
      int at = findBefore(low_, word_, from, to - length + 1);
      if (at < 0) return true;
      hits_.push_back(at);
      from = at + length;
      if (++total_ >= limit_) {
        logLimit(url_);
        return false;
      }
    }
  }

  std::string_view low_;
  std::string_view word_;
  std::string_view charset_;
  std::string_view url_;
  int& total_;
  int limit_;
  std::vector<int> hits_;
};

// The walk of a word pass over a page without zero bytes, which does not
// depend on the word: the stretches of text between tags, where words are
// looked for, and the log lines about broken tags, in the order the walk
// meets them. It is made once and replayed for every word until a word's
// spans change the page. (A zero byte ends every search, which this walk
// does not model; such a page goes through WordPass.)
class TagWalk {
 public:
  explicit TagWalk(std::string_view low) {
    const char* data = low.data();
    const int size = static_cast<int>(low.size());
    // The first `c` in [from, to), or -1.
    auto first = [&](char c, int from, int to) -> int {
      if (from >= to) return -1;
      const void* at = std::memchr(data + from, c, to - from);
      return at ? static_cast<int>(static_cast<const char*>(at) - data) : -1;
    };
    int pos = 0;
    int no_comment_end_from = INT_MAX;
    for (;;) {
      int open = first('<', pos, size);
      if (open < 0) break;
      int comment_end = -1;
      if (low.substr(open, 4) == "<!--" && open + 4 < no_comment_end_from) {
        size_t end = open + 4 < size ? findText(low, "-->", open + 4)
                                     : std::string_view::npos;
        if (end == std::string_view::npos) {
          no_comment_end_from = open + 4;
        } else {
          comment_end = static_cast<int>(end);
        }
      }
      int stray = first('>', pos, open);
      if (stray >= 0) {
        steps_.push_back({Step::kStray, pos, 0});
        pos = stray + 1;
      }
      steps_.push_back({Step::kStretch, pos, open});
      if (comment_end >= 0) {
        pos = comment_end + 3;
        continue;
      }
      int close = first('>', open, size);
      if (close < 0) {
        steps_.push_back({Step::kNoClose, open, 0});
        return;
      }
      if (first('<', open + 1, close) >= 0) {
        steps_.push_back({Step::kLess, open, 0});
      }
      pos = close + 1;
    }
    steps_.push_back({Step::kStretch, pos, size});
  }

  // What WordPass(low, word, ...).scan() does on the page the walk was made
  // from: the same log lines, `hits` the same occurrences. Each stretch is
  // searched as highlightSegment searches it, for occurrences wholly inside;
  // one search from a stretch's start finds the next occurrence anywhere,
  // which stays good for the stretches before it.
  bool scan(std::string_view low, std::string_view word,
            std::string_view charset, std::string_view url, int& total,
            int limit, std::vector<int>& hits) const {
    const size_t length = word.size();
    size_t next = 0;
    bool searched = false;
    for (const Step& step : steps_) {
      switch (step.kind) {
        case Step::kStray:
          logTagProblem("unexpected > tag", charset, url,
                        bytesFrom(low, step.from, 100));
          break;
        case Step::kLess:
          logTagProblem("unexpected < tag", charset, url,
                        bytesFrom(low, step.from, 100));
          break;
        case Step::kNoClose:
          logTagProblem("> not found", charset, url,
                        bytesFrom(low, step.from, 10));
          return false;
        case Step::kStretch: {
          const size_t from = static_cast<size_t>(step.from);
          const size_t to = static_cast<size_t>(step.to);
          if (!searched || next < from) {
            next = findText(low, word, from);
            searched = true;
          }
          while (next != std::string_view::npos && next + length <= to) {
            hits.push_back(static_cast<int>(next));
            if (++total >= limit) {
              logLimit(url);
              return false;
            }
            next = findText(low, word, next + length);
          }
          break;
        }
      }
    }
    return true;
  }

  // Brings the walk up to the page with `hits` (this walk's, in increasing
  // order) wrapped in spans of `opener_length` + `length` + the closer: each
  // stretch splits around its spans, which are tags without a fault, and
  // every later offset moves on. Returns false, and then the walk must be
  // made anew, when a stretch with a span holds a ">": walking the new page,
  // that ">" would stand right after a span and be reported as stray there.
  bool wrap(std::string_view low, const std::vector<int>& hits,
            int opener_length, int length) {
    // What each span adds to the page: the word itself was there before.
    const int added = opener_length + static_cast<int>(sizeof kCloser) - 1;
    std::vector<Step> steps;
    steps.reserve(steps_.size() + 2 * hits.size());
    size_t next = 0;
    int shift = 0;
    for (const Step& step : steps_) {
      if (step.kind != Step::kStretch) {
        steps.push_back({step.kind, step.from + shift, 0});
        continue;
      }
      int from = step.from;
      if (next < hits.size() && hits[next] < step.to) {
        if (std::memchr(low.data() + step.from, '>', step.to - step.from)) {
          return false;
        }
        for (; next < hits.size() && hits[next] < step.to; ++next) {
          int hit = hits[next];
          steps.push_back({Step::kStretch, from + shift, hit + shift});
          steps.push_back({Step::kStretch, hit + shift + opener_length,
                           hit + shift + opener_length + length});
          from = hit + length;
          shift += added;
        }
      }
      steps.push_back({Step::kStretch, from + shift, step.to + shift});
    }
    steps_.swap(steps);
    return true;
  }

 private:
  struct Step {
    enum Kind { kStray, kStretch, kLess, kNoClose } kind;
    // A stretch [from, to); for a log line, where its excerpt starts.
    int from;
    int to;
  };

  std::vector<Step> steps_;
};

// Whether any non-empty word occurs in `text`. The words are looked for a
// stretch of the text at a time, so that a long page is read from memory
// once, and from the cache for every word after the first.
bool anyOccurs(std::string_view text, const std::vector<std::string>& words) {
  constexpr size_t kStretch = 64 * 1024;
  size_t longest = 0;
  for (const std::string& word : words)
    longest = std::max(longest, word.size());
  if (longest == 0) return false;
  for (size_t from = 0; from < text.size(); from += kStretch) {
    // Every occurrence that starts in the stretch lies whole in `part`.
    std::string_view part = text.substr(from, kStretch + longest - 1);
    for (const std::string& word : words) {
      if (!word.empty() && findText(part, word, 0) != std::string_view::npos) {
        return true;
      }
    }
  }
  return false;
}

// `text` with `opener` before and "</span>" after each word occurrence.
std::string withSpans(const std::string& text, const std::vector<int>& hits,
                      size_t length, std::string_view opener) {
  std::string out;
  out.reserve(text.size() + hits.size() * (opener.size() + sizeof kCloser));
  size_t copied = 0;
  for (int hit : hits) {
    size_t at = static_cast<size_t>(hit);
    out.append(text, copied, at - copied);
    out.append(opener);
    out.append(text, at, length);
    out.append(kCloser);
    copied = at + length;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

// withSpans in place, for a `text` whose capacity holds the result: no new
// buffer, and each stretch moves once, from the back, so that no byte is
// overwritten before it has moved. Never allocates.
void insertSpans(std::string& text, const std::vector<int>& hits, size_t length,
                 std::string_view opener) {
  const size_t closer = sizeof kCloser - 1;
  const size_t span = opener.size() + closer;
  const size_t old_size = text.size();
  const size_t new_size = old_size + hits.size() * span;
  text.resize(new_size);
  char* data = text.data();
  size_t tail = old_size;  // the end of what is still to move
  for (size_t k = hits.size(); k-- > 0;) {
    const size_t at = static_cast<size_t>(hits[k]);
    const size_t shift = k * span;
    std::memmove(data + at + length + shift + span, data + at + length,
                 tail - (at + length));
    std::memcpy(data + at + length + shift + opener.size(), kCloser, closer);
    std::memmove(data + at + shift + opener.size(), data + at, length);
    std::memcpy(data + at + shift, opener.data(), opener.size());
    tail = at;
  }
}

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
         (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

void insertHighlight(std::string_view key, std::string& body,
                     std::string& lowered, std::string_view charset,
                     std::string_view url) {
  if (body.empty()) return;
  try {
    if (lowered.size() != body.size()) stringLower(body, lowered);
    std::string spaced;
    std::vector<std::string> words = splitKey(key, charset, spaced);
    debugPrint("insertHighlight: %d|%s|%s\n", static_cast<int>(words.size()),
               spaced.c_str(), std::string(charset).c_str());
    // Without debug writing the walks write nothing, so when no word occurs
    // anywhere in the page there is nothing to do.
    if (!isDebugWriting() && !anyOccurs(lowered, words)) return;
    int limit = kHighlightsPerWord * static_cast<int>(words.size());
    int total = 0;
    // Spans never bring a zero byte in, so this holds for every word. (Past
    // INT_MAX bytes the plain walk's offsets stop, so such a page takes it.)
    const bool zero_free =
        lowered.size() <= INT_MAX && lowered.find('\0') == std::string::npos;
    std::optional<TagWalk> walk;
    std::vector<int> hits;
    for (size_t n = 0; n < words.size(); ++n) {
      const std::string& word = words[n];
      printWord(word);
      if (word.empty()) continue;
      bool go_on;
      hits.clear();
      if (zero_free) {
        if (!walk) walk.emplace(lowered);
        go_on = walk->scan(lowered, word, charset, url, total, limit, hits);
      } else {
        WordPass pass(lowered, word, charset, url, total, limit);
        go_on = pass.scan();
        hits = pass.hits();
      }
      if (!hits.empty()) {
        std::string_view opener = kOpeners[n % 6];
        if (walk && !walk->wrap(lowered, hits, static_cast<int>(opener.size()),
                                static_cast<int>(word.size()))) {
          walk.reset();
        }
        // The lowered copy gets the lowered opener, so it stays the exact
        // lowered copy of the body.
        const std::string lowered_opener = lowerCopy(opener);
        const size_t grown =
            body.size() + hits.size() * (opener.size() + sizeof kCloser - 1);
        if (body.capacity() >= grown && lowered.capacity() >= grown) {
          // A page has some room from the steps before it, and fifty spans
          // a word are little: page-sized buffers for every word that is
          // found would be fresh memory, page by page.
          insertSpans(body, hits, word.size(), opener);
          insertSpans(lowered, hits, word.size(), lowered_opener);
        } else {
          // Both new texts first, so that a failure leaves both as they were.
          std::string new_body = withSpans(body, hits, word.size(), opener);
          std::string new_lowered =
              withSpans(lowered, hits, word.size(), lowered_opener);
          body.swap(new_body);
          lowered.swap(new_lowered);
        }
      }
      if (!go_on) return;
    }
  } catch (const std::bad_alloc&) {
    // The texts hold the result of the last whole word.
    logError("insertHighlight: not allocated\n");
  }
}

void convertKeyStr(std::string& text) {
  if (text.empty() || text.find('%') == std::string::npos) return;
  std::string out;
  try {
    out.reserve(text.size());
  } catch (const std::bad_alloc&) {
    logError("convertKeyStr: not allocated\n");
    return;
  }
  std::string_view in = text;
  // The pieces between runs of "%"; the first one is taken as it is unless
  // the text starts with "%".
  size_t at = 0;
  bool first = true;
  while (at < in.size()) {
    bool escaped = in[at] == '%';
    while (at < in.size() && in[at] == '%') ++at;
    if (at >= in.size()) break;
    size_t end = in.find('%', at);
    if (end == std::string_view::npos) end = in.size();
    std::string_view piece = in.substr(at, end - at);
    at = end;
    if (isDebugWriting()) {
      debugPrint("%s ", std::string(cText(piece)).c_str());
    }
    std::string decoded;
    if (first && !escaped) {
      decoded.assign(piece);
    } else if (!isHexDigit(piece[0])) {
      // Not an escape after all: keep it as it came.
      decoded = "%";
      decoded.append(piece);
    } else if (piece.size() < 2 || !isHexDigit(piece[1])) {
      decoded = static_cast<char>(hexValue(piece[0]));
      decoded.append(piece.substr(1));
    } else {
      decoded = static_cast<char>(hexValue(piece[0]) * 16 + hexValue(piece[1]));
      decoded.append(piece.substr(2));
    }
    first = false;
    if (out.size() + decoded.size() > text.size()) {
      logError("convertKeyStr: overflow\n");
      break;
    }
    out += decoded;
  }
  if (isDebugWriting()) {
    debugPrint("\n");
    for (unsigned char byte : out) debugPrint("%02x %c ", byte, byte);
    debugPrint("\n");
  }
  text.swap(out);
}

namespace {

// Length of the character reference ("&amp;", "&#39;") starting at `at`, or 0.
size_t entityLength(std::string_view text, size_t at) {
  if (text[at] != '&') return 0;
  for (size_t i = at + 1; i < text.size() && i <= at + 10; ++i) {
    char c = text[i];
    if (c == ';') return i > at + 1 ? i - at + 1 : 0;
    bool name_byte = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                     (c >= '0' && c <= '9') || c == '#';
    if (!name_byte) return 0;
  }
  return 0;
}

}  // namespace

std::string insertWordBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 30 * 5);
  int run = 0;
  // A break due inside a character reference waits until its ";", so the
  // reference still reads as one character.
  size_t entity_end = 0;
  bool pending = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    out += c;
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte >= 0x21 && byte <= 0x7E) {
      if (i >= entity_end) {
        size_t length = entityLength(text, i);
        if (length > 0) entity_end = i + length;
      }
      if (++run == 30) pending = true;
      if (pending && i + 1 >= entity_end) {
        out += "<wbr>";
        run = 0;
        pending = false;
      }
    } else {
      run = 0;
      pending = false;
    }
  }
  return out;
}

}  // namespace dodura
