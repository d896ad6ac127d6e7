// A proxied page as the rewriting passes see it: the body and its lowered
// copy (A-Z mapped to a-z, nothing else changed), always the same length, so
// an offset found in the lowered copy addresses the same byte of the body.
// Every edit goes through this class and is made to both texts.
//
// A pass that makes many edits collects them in a PageEdits and applies them
// in one sweep, so its cost stays linear in the page size.
//
// Not thread-safe; one request owns its PageText.
#ifndef DODURA_PROXY_PAGE_TEXT_H_
#define DODURA_PROXY_PAGE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dodura {

class PageEdits;

class PageText {
 public:
  PageText() = default;
  // Takes the body and builds its lowered copy.
  explicit PageText(std::string body);
  // Takes the body and the lowered copy the caller already has (as the
  // charset step leaves them), which saves a page-sized copy; `lowered` must
  // be the body with A-Z lowered. One of another length is rebuilt.
  PageText(std::string body, std::string lowered);
  PageText(const PageText&) = delete;
  PageText& operator=(const PageText&) = delete;
  PageText(PageText&&) = default;
  PageText& operator=(PageText&&) = default;

  const std::string& body() const { return body_; }
  const std::string& lowered() const { return lowered_; }
  int32_t size() const { return static_cast<int32_t>(body_.size()); }

  // Replaces the body and rebuilds the lowered copy (after a whole-text
  // conversion such as ISO-2022-JP to Shift_JIS).
  void reset(std::string body);

  // Single edits, each O(size of the rest of the text). Offsets are clamped
  // to the text.
  //   insert(3, "//") on "<a><b>" -> "<a>//<b>"
  void insert(int32_t at, std::string_view text);
  //   erase(0, 3) on "<a><b>" -> "<b>"
  void erase(int32_t at, int32_t count);
  //   replace(1, 1, "br") on "<a>" -> "<br>"
  void replace(int32_t at, int32_t count, std::string_view text);

  // Hands both texts to `edit(body, lowered)`, a routine that changes them in
  // step and leaves the second the exact lowered copy of the first, at the
  // same length (as insertHighlight does). The page is not lowered again and
  // keeps the buffers of its last sweep.
  template <typename Edit>
  void editInStep(Edit&& edit) {
    edit(body_, lowered_);
  }

  // Gives the body up (the lowered copy is dropped).
  std::string takeBody();

 private:
  friend class PageEdits;

  std::string body_;
  std::string lowered_;
  // Buffers of the previous PageEdits sweep, reused by the next one.
  std::string spare_body_;
  std::string spare_lowered_;
};

// Edits against one state of a PageText, applied together in one sweep.
// Offsets refer to the text as it was when the edits were collected; edits
// must not overlap and must be added in increasing offset order (an insert
// at the same offset as an earlier edit's end is fine).
class PageEdits {
 public:
  //   replace(1, 1, "br") then insert(3, "x") on "<a>" -> "<br>x"
  void replace(int32_t at, int32_t count, std::string text);
  void insert(int32_t at, std::string text) { replace(at, 0, std::move(text)); }
  void erase(int32_t at, int32_t count) { replace(at, count, std::string()); }

  bool empty() const { return edits_.empty(); }

  // Applies every edit to the body and the lowered copy in one pass and
  // forgets them: inside the page's own buffers when they have room for the
  // result, else into its spare ones; nothing is copied when there is no
  // edit. Returns false (and changes nothing) when the edits are out of order
  // or out of range. Never allocates in the first way; in the second, may
  // throw std::bad_alloc and then leaves the page as it was.
  bool applyTo(PageText& page);

 private:
  struct Edit {
    int32_t at;
    int32_t count;
    std::string text;
  };
  // The two ways of applyTo, given checked edits and the result's size.
  void applyInPlace(PageText& page, size_t size);
  void applyBySweep(PageText& page, size_t size);

  std::vector<Edit> edits_;
};

}  // namespace dodura

#endif  // DODURA_PROXY_PAGE_TEXT_H_
