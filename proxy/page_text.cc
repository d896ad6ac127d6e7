#include "proxy/page_text.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "text/strings.h"

namespace dodura {
namespace {

int32_t clampOffset(int64_t at, size_t size) {
  if (at < 0) return 0;
  return static_cast<int32_t>(
      std::min<int64_t>(at, static_cast<int64_t>(size)));
}

// Writes `text` at `out` with A to Z lowered, as lowerCopy would give it.
void lowerInto(std::string_view text, char* out) {
  if (text.empty()) return;
  std::memcpy(out, text.data(), text.size());
  lowerBytes(out, text.size());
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

PageText::PageText(std::string body, std::string lowered) {
  if (lowered.size() != body.size()) {
    reset(std::move(body));
    return;
  }
  body_ = std::move(body);
  lowered_ = std::move(lowered);
}

void PageText::reset(std::string body) {
  body_ = std::move(body);
  try {
    // Lowered through a small buffer, so the body is read once and the copy
    // written once. The copy gets the room a sweep would give it, so that
    // the first pass that adds text can work in place.
    lowered_.clear();
    lowered_.reserve(body_.size() + body_.size() / 8);
    char chunk[4096];
    for (size_t at = 0; at < body_.size(); at += sizeof chunk) {
      size_t count = std::min(sizeof chunk, body_.size() - at);
      lowerInto(std::string_view(body_).substr(at, count), chunk);
      lowered_.append(chunk, count);
    }
  } catch (const std::bad_alloc&) {
    // lowerCopy logs the failure and keeps what it can.
    lowered_ = lowerCopy(body_);
  }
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
  const size_t old_size = page.body_.size();
  int64_t cursor = 0;
  size_t size = old_size;
  for (const Edit& edit : edits_) {
    if (edit.at < cursor || edit.count < 0 ||
        static_cast<int64_t>(edit.at) + edit.count >
            static_cast<int64_t>(old_size)) {
      edits_.clear();
      return false;
    }
    cursor = static_cast<int64_t>(edit.at) + edit.count;
    size += edit.text.size() - static_cast<size_t>(edit.count);
  }
  // Nothing to change: no need to copy the page.
  if (edits_.empty()) return true;
  if (size <= page.body_.capacity() && size <= page.lowered_.capacity()) {
    applyInPlace(page, size);
  } else {
    applyBySweep(page, size);
  }
  edits_.clear();
  return true;
}

// The texts move within their own buffers: each stretch between two edits
// moves once, by the change in length of the edits before it. Stretches that
// move left go first, from the front, and those that move right next, from
// the back, so that no stretch is overwritten before it has moved; the edit
// texts go into the gaps last. Nothing is allocated, and the bytes before the
// first change of length are not touched.
void PageEdits::applyInPlace(PageText& page, size_t size) {
  std::string& body = page.body_;
  std::string& lowered = page.lowered_;
  const int64_t old_size = static_cast<int64_t>(body.size());
  if (size > body.size()) {
    body.resize(size);
    lowered.resize(size);
  }
  char* body_data = body.data();
  char* lowered_data = lowered.data();
  auto move = [&](size_t i, int64_t shift) {
    const Edit& edit = edits_[i];
    int64_t from = static_cast<int64_t>(edit.at) + edit.count;
    int64_t to = i + 1 < edits_.size() ? edits_[i + 1].at : old_size;
    if (shift == 0 || from == to) return;
    std::memmove(body_data + from + shift, body_data + from, to - from);
    std::memmove(lowered_data + from + shift, lowered_data + from, to - from);
  };
  auto growth = [](const Edit& edit) {
    return static_cast<int64_t>(edit.text.size()) - edit.count;
  };
  int64_t shift = 0;
  for (size_t i = 0; i < edits_.size(); ++i) {
    shift += growth(edits_[i]);
    if (shift < 0) move(i, shift);
  }
  for (size_t i = edits_.size(); i-- > 0;) {
    if (shift > 0) move(i, shift);
    shift -= growth(edits_[i]);
  }
  for (const Edit& edit : edits_) {
    int64_t at = edit.at + shift;
    std::memcpy(body_data + at, edit.text.data(), edit.text.size());
    lowerInto(edit.text, lowered_data + at);
    shift += growth(edit);
  }
  if (size < body.size()) {
    body.resize(size);
    lowered.resize(size);
  }
}

// The sweep writes into the page's spare buffers, which keep their memory
// from the previous sweep, so a run of passes does not map fresh pages for
// every pass.
void PageEdits::applyBySweep(PageText& page, size_t size) {
  const std::string& body = page.body_;
  const std::string& lowered = page.lowered_;
  std::string& new_body = page.spare_body_;
  std::string& new_lowered = page.spare_lowered_;
  reserveFor(new_body, size);
  reserveFor(new_lowered, size);
  size_t from = 0;
  for (const Edit& edit : edits_) {
    new_body.append(body, from, edit.at - from);
    new_lowered.append(lowered, from, edit.at - from);
    new_body += edit.text;
    size_t end = new_lowered.size();
    new_lowered.resize(end + edit.text.size());
    lowerInto(edit.text, new_lowered.data() + end);
    from = static_cast<size_t>(edit.at) + edit.count;
  }
  new_body.append(body, from, std::string::npos);
  new_lowered.append(lowered, from, std::string::npos);
  // Both texts were built in step; no need to lower the body again.
  page.body_.swap(new_body);
  page.lowered_.swap(new_lowered);
}

}  // namespace dodura
