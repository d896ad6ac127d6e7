#include "text/dates.h"

#include <new>
#include <string>

#include "config/logs.h"

namespace dodura {
namespace {

struct Zone {
  const char* name;
  int hours;
};

// Searched in this order. The military letters carry the signs RFC 822
// prints (A is -1, N is +1); there is no J.
const Zone kZones[] = {
    {"ut", 0},   {"gmt", 0},  {"est", -5}, {"edt", -4}, {"cst", -6},
    {"cdt", -5}, {"mst", -7}, {"mdt", -6}, {"pst", -8}, {"pdt", -7},
    {"z", 0},    {"a", -1},   {"b", -2},   {"c", -3},   {"d", -4},
    {"e", -5},   {"f", -6},   {"g", -7},   {"h", -8},   {"i", -9},
    {"k", -10},  {"l", -11},  {"m", -12},  {"n", 1},    {"o", 2},
    {"p", 3},    {"q", 4},    {"r", 5},    {"s", 6},    {"t", 7},
    {"u", 8},    {"v", 9},    {"w", 10},   {"x", 11},   {"y", 12},
};

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// The lowered date text with positions past its end reading as nothing.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  size_t size() const { return text_.size(); }

  char at(size_t pos) const { return pos < text_.size() ? text_[pos] : '\0'; }

  // The k characters at `pos` (fewer at the end) as text.
  std::string_view piece(size_t pos, size_t k) const {
    if (pos >= text_.size()) return {};
    return text_.substr(pos, k);
  }

  // Leading-decimal conversion of the k characters at `pos`: blanks, an
  // optional sign and digits; 0 when there are no digits.
  int number(size_t pos, size_t k) const { return leadingInt(piece(pos, k)); }

  static int leadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
      negative = s[i] == '-';
      ++i;
    }
    int value = 0;
    // Callers read at most four characters, so this cannot overflow.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
  }

 private:
  std::string_view text_;
};

int monthNumber(std::string_view name) {
  for (int i = 0; i < 12; ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return 0;
}

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::string_view zone;
};

// Each field of one or two digits is told apart by the character after its
// first digit: a separator there means a one-digit field.
void readW3c(const Cursor& c, size_t q, Fields& f) {
  f.year = c.number(q, 4);
  q += 5;
  if (c.at(q + 1) == '-') {
    f.month = c.number(q, 1);
    q += 2;
  } else {
    f.month = c.number(q, 2);
    q += 3;
  }
  if (c.at(q + 1) == ' ' || c.at(q + 1) == 't') {
    f.day = c.number(q, 1);
    q += 2;
  } else {
    f.day = c.number(q, 2);
    q += 3;
  }
  for (int* field : {&f.hour, &f.minute}) {
    if (c.at(q + 1) == ':') {
      *field = c.number(q, 1);
      q += 2;
    } else {
      *field = c.number(q, 2);
      q += 3;
    }
  }
  char after = c.at(q + 1);
  if (after == ' ' || after == '+' || after == '-') {
    f.second = c.number(q, 1);
    q += 1;
  } else {
    f.second = c.number(q, 2);
    q += 2;
  }
  if (c.at(q) == ' ') q += 1;
  f.zone = c.piece(q, std::string_view::npos);
}

void readRfc822(const Cursor& c, std::string_view text, size_t q, Fields& f) {
  if (c.at(q + 2) != ' ' && c.at(q + 3) == ',') q += 5;  // weekday
  if (c.at(q + 1) == ' ') {
    f.day = c.number(q, 1);
    q += 2;
  } else {
    f.day = c.number(q, 2);
    q += 3;
  }
  f.month = monthNumber(c.piece(q, 3));
  size_t r = q + 4;
  if (c.at(q + 3) != ' ') {
    // A longer month name: the year follows the next blank.
    size_t blank =
        q + 4 < text.size() ? text.find(' ', q + 4) : std::string_view::npos;
    r = blank == std::string_view::npos ? text.size() : blank + 1;
  }
  f.year = c.number(r, 4);
  if (c.at(r + 6) == ':') {
    f.hour = c.number(r + 5, 1);
    r += 7;
  } else {
    f.hour = c.number(r + 5, 2);
    r += 8;
  }
  if (c.at(r + 1) == ':') {
    f.minute = c.number(r, 1);
    r += 2;
  } else {
    f.minute = c.number(r, 2);
    r += 3;
  }
  if (c.at(r + 1) == ' ') {
    f.second = c.number(r, 1);
    q = r + 2;
  } else {
    f.second = c.number(r, 2);
    q = r + 3;
  }
  f.zone = c.piece(q, std::string_view::npos);
}

void readUnixDate(const Cursor& c, size_t p, Fields& f) {
  f.month = monthNumber(c.piece(p + 4, 3));
  size_t q;
  if (c.at(p + 9) == ' ') {
    f.day = c.number(p + 8, 1);
    q = p + 10;
  } else {
    f.day = c.number(p + 8, 2);
    q = p + 11;
  }
  for (int* field : {&f.hour, &f.minute}) {
    if (c.at(q + 1) == ':') {
      *field = c.number(q, 1);
      q += 2;
    } else {
      *field = c.number(q, 2);
      q += 3;
    }
  }
  if (c.at(q + 1) == ' ') {
    f.second = c.number(q, 1);
    q += 2;
  } else {
    f.second = c.number(q, 2);
    q += 3;
  }
  f.zone = c.piece(q, 3);
  f.year = c.number(q + 4, 4);
}

// Seconds east of UTC.
int64_t zoneOffset(std::string_view zone) {
  int64_t offset = 0;
  for (const Zone& z : kZones) {
    if (zone == z.name) {
      offset = int64_t{z.hours} * 3600;
      break;
    }
  }
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    Cursor c(zone);
    int hh = c.number(1, 2);
    size_t at = 3;
    if (c.at(at) == ':') ++at;
    int mm = c.number(at, 2);
    offset = int64_t{hh} * 3600 + int64_t{mm} * 60;
    if (zone[0] == '-') offset = -offset;
  }
  return offset;
}

// Days from 1970-01-01 to the given date; days past the month's end run on
// into the next month.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool fieldsValid(const Fields& f) {
  return f.year >= 2000 && f.month >= 1 && f.month <= 12 && f.day >= 1 &&
         f.day <= 31 && f.hour >= 0 && f.hour <= 24 && f.minute >= 0 &&
         f.minute <= 60 && f.second >= 0 && f.second <= 60;
}

void logRejected(std::string_view context, std::string_view date,
                 const Fields& f) {
  std::string line = "unexpected timestamp: ";
  line.append(context);
  line += '|';
  line.append(date);
  line += '|';
  line += std::to_string(f.year) + "-" + std::to_string(f.month) + "-" +
          std::to_string(f.day) + " " + std::to_string(f.hour) + ":" +
          std::to_string(f.minute) + ":" + std::to_string(f.second) + "\n";
  logError(line);
}

}  // namespace

int64_t convertDateTime(std::string_view context, std::string_view date) {
  // A zero byte ends a text here as everywhere else.
  date = date.substr(0, date.find('\0'));
  context = context.substr(0, context.find('\0'));
  size_t begin = 0;
  size_t end = date.size();
  while (begin < end && isSpace(date[begin])) ++begin;
  while (end > begin && isSpace(date[end - 1])) --end;

  std::string lowered;
  try {
    lowered.assign(date.substr(begin, end - begin));
  } catch (const std::bad_alloc&) {
    logError("convertDateTime: not allocated\n");
    return 0;
  }
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }

  Cursor c(lowered);
  Fields f;
  if (c.at(4) == '-') {
    readW3c(c, 0, f);
  } else if (c.at(3) == ' ') {
    readUnixDate(c, 0, f);
  } else {
    readRfc822(c, lowered, 0, f);
  }

  int64_t time = -1;
  if (fieldsValid(f)) {
    time = daysFromCivil(f.year, f.month, f.day) * 86400 +
           int64_t{f.hour} * 3600 + int64_t{f.minute} * 60 + f.second -
           zoneOffset(f.zone);
  }
  if (time < 0) {
    logRejected(context, date, f);
    return 0;
  }
  return time;
}

}  // namespace dodura
