#include "text/highlight.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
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
        std::string line = "insertHighlight: highlight exceeded ";
        line.append(cText(url_));
        line += '\n';
        logError(line);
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
    int limit = kHighlightsPerWord * static_cast<int>(words.size());
    int total = 0;
    for (size_t n = 0; n < words.size(); ++n) {
      const std::string& word = words[n];
      printWord(word);
      if (word.empty()) continue;
      WordPass pass(lowered, word, charset, url, total, limit);
      bool go_on = pass.scan();
      if (!pass.hits().empty()) {
        std::string_view opener = kOpeners[n % 6];
        std::string new_body =
            withSpans(body, pass.hits(), word.size(), opener);
        // The lowered copy gets the lowered opener, so it stays the exact
        // lowered copy of the body.
        std::string new_lowered =
            withSpans(lowered, pass.hits(), word.size(), lowerCopy(opener));
        body.swap(new_body);
        lowered.swap(new_lowered);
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
