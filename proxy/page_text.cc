#include "proxy/page_text.h"

#include <algorithm>

#include "text/strings.h"

namespace dodura {
namespace {

int32_t clampOffset(int64_t at, size_t size) {
  if (at < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(at, static_cast<int64_t>(size)));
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
  size_t grow = 0;
  for (const Edit& edit : edits_) {
    if (edit.at < cursor || edit.count < 0 ||
        static_cast<int64_t>(edit.at) + edit.count >
            static_cast<int64_t>(body.size())) {
      edits_.clear();
      return false;
    }
    cursor = static_cast<int64_t>(edit.at) + edit.count;
    grow += edit.text.size();
  }
  // The sweep writes into the page's spare buffers, which keep their memory
  // from the previous sweep, so a run of passes does not map fresh pages for
  // every pass.
  std::string& new_body = page.spare_body_;
  std::string& new_lowered = page.spare_lowered_;
  new_body.clear();
  new_lowered.clear();
  new_body.reserve(body.size() + grow);
  new_lowered.reserve(body.size() + grow);
  size_t from = 0;
  for (const Edit& edit : edits_) {
    new_body.append(body, from, edit.at - from);
    new_lowered.append(lowered, from, edit.at - from);
    new_body += edit.text;
    new_lowered += lowerCopy(edit.text);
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
