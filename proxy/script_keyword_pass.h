// The second rewriting pass of a proxied page: the JavaScript comment mark
// "//" goes in front of every script keyword left after the script elements
// are gone, which disarms event handlers, "javascript:" addresses and
// frame-breaking link targets without parsing them.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread. Debug lines appear only while debug writing is on.
#ifndef DODURA_PROXY_SCRIPT_KEYWORD_PASS_H_
#define DODURA_PROXY_SCRIPT_KEYWORD_PASS_H_

#include <array>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"

namespace dodura {

// One keyword and when an occurrence of it is commented out. An occurrence is
// marked when one of `before` ends right where it starts or one of `after`
// starts right where it ends (empty entries are unused). Rule 0: comment it
// out unless marked; rule 1: only when marked.
struct ScriptKeyword {
  std::string_view keyword;  // lower case
  int rule;
  std::array<std::string_view, 10> before;
  std::array<std::string_view, 10> after;
};

// The 40 rows in the order they are applied ("location=" first, "prompt("
// last).
const std::array<ScriptKeyword, 40>& scriptKeywordTable();

// For each row in order, finds each occurrence of its keyword in the lowered
// copy from the start and, when the row's rule says so, inserts "//" right
// before it in the body and the lowered copy, writing
// "frame breaker2: <requestId>|<url>|<keyword>|<context>\n" to the debug
// console, where the context is the body from 20 bytes before to 20 bytes
// after the "//" just inserted. The next search for the same keyword starts
// right after the occurrence when it was commented out and 2 bytes later when
// it was not (so an occurrence that begins within 2 bytes of an uncommented
// one is passed over).
//   "<a onclick=\"window.open('x')\" target=\"_top\">"
//     -> "<a onclick=\"//window.open('x')\" target=\"//_top\">"
// Linear in the page size: one scan for all rows, then one sweep that puts
// every mark in.
void commentScriptKeywords(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_SCRIPT_KEYWORD_PASS_H_
