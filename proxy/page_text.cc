#include "proxy/page_text.h"

#include <algorithm>

#include "text/strings.h"

namespace dodura {
namespace {

int32_t clampOffset(int64_t at, size_t size) {
  if (at < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(at, static_cast<int64_t>(size)));
}

// Appends `text` to `out` with A to Z lowered, as lowerCopy would give it,
// without a string of its own.
void lowerAppend(std::string_view text, std::string& out) {
  size_t start = out.size();
  out += text;
  for (size_t i = start; i < out.size(); ++i) {
    char c = out[i];
    if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c - 'A' + 'a');
  }
}

// Room for `size` bytes in the emptied `buffer`. A buffer that has to grow
// gets an eighth more, as the passes after this one mostly add a little text
// and would otherwise each map a fresh buffer.
void reserveFor(std::string& buffer, size_t size) {
  buffer.clear();
  if (buffer.capacity() >= size) return;
  buffer = std::string();
  buffer.reserve(size + size / 8);
}

}  // namespace

PageText::PageText(std::string body) { reset(std::move(body)); }

void PageText::reset(std::string body) {
  body_ = std::move(body);
  lowered_ = lowerCopy(body_);
}

void PageText::insert(int32_t at, std::string_view text) {
  replace(at, 0, text);
}

void PageText::erase(int32_t at, int32_t count) { replace(at, count, {}); }

void PageText::replace(int32_t at, int32_t count, std::string_view text) {
  int32_t start = clampOffset(at, body_.size());
  int32_t end = clampOffset(static_cast<int64_t>(start) + std::max(count, 0),
                            body_.size());
  body_.replace(start, end - start, text);
  lowered_.replace(start, end - start, lowerCopy(text));
}

std::string PageText::takeBody() {
  lowered_.clear();
  spare_body_ = std::string();
  spare_lowered_ = std::string();
  return std::move(body_);
}

void PageEdits::replace(int32_t at, int32_t count, std::string text) {
  edits_.push_back({at, count, std::move(text)});
}

bool PageEdits::applyTo(PageText& page) {
  const std::string& body = page.body();
  const std::string& lowered = page.lowered();
  int64_t cursor = 0;
  size_t size = body.size();
  for (const Edit& edit : edits_) {
    if (edit.at < cursor || edit.count < 0 ||
        static_cast<int64_t>(edit.at) + edit.count >
            static_cast<int64_t>(body.size())) {
      edits_.clear();
      return false;
    }
    cursor = static_cast<int64_t>(edit.at) + edit.count;
    size += edit.text.size() - static_cast<size_t>(edit.count);
  }
  // Nothing to change: no need to copy the page.
  if (edits_.empty()) return true;
  // The sweep writes into the page's spare buffers, which keep their memory
  // from the previous sweep, so a run of passes does not map fresh pages for
  // every pass.
  std::string& new_body = page.spare_body_;
  std::string& new_lowered = page.spare_lowered_;
  reserveFor(new_body, size);
  reserveFor(new_lowered, size);
  size_t from = 0;
  for (const Edit& edit : edits_) {
    new_body.append(body, from, edit.at - from);
    new_lowered.append(lowered, from, edit.at - from);
    new_body += edit.text;
    lowerAppend(edit.text, new_lowered);
    from = static_cast<size_t>(edit.at) + edit.count;
  }
  new_body.append(body, from, std::string::npos);
  new_lowered.append(lowered, from, std::string::npos);
  edits_.clear();
  // Both texts were built in step; no need to lower the body again.
  page.body_.swap(new_body);
  page.lowered_.swap(new_lowered);
  return true;
}

}  // namespace dodura
