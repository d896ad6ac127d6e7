// The first rewriting pass of a proxied page: every `script` element is cut
// out, including elements whose code writes further script tags through
// document.write, often split into pieces such as "<scr" + "ipt>" inside
// string literals.
//
// Thread safety: every function works on its caller's texts only and may run
// on any thread. Log and debug lines appear only while debug writing is on.
#ifndef DODURA_PROXY_SCRIPT_REMOVAL_PASS_H_
#define DODURA_PROXY_SCRIPT_REMOVAL_PASS_H_

#include <optional>
#include <string>
#include <string_view>

#include "proxy/page_text.h"
#include "proxy/proxy_context.h"
#include "text/scanners.h"

namespace dodura {

// Kinds of normalizeScriptTag.
inline constexpr int kScriptOpeningTag = 0;
inline constexpr int kScriptClosingTag = 1;

// `text` with every blank, "+", double quote, "'", backslash, tab, line feed
// and carriage return removed, then every "document.write" (left to right),
// then every "(", ")" and ";", cut to its first 7 bytes for an opening tag or
// its first 8 for a closing tag (any other kind counts as a closing tag).
// Reads only as far into `text` as the cut needs.
//   ("\"<scr\" + \"ipt src=x\"", kScriptOpeningTag) -> "<script"
//   ("document.write('</scr'+'ipt')", kScriptClosingTag) -> "</script"
std::string normalizeScriptTag(std::string_view text, int kind);

// The span of the closing tag that ends the script element whose opening tag
// is `open_tag` in `lowered` (a lowered copy), or nothing when there is none.
// A closing tag counts when its text from "<" to ">", normalised, reads
// "</script", so one assembled from pieces in a string counts; script tags
// written inside string literals between the opening tag and the candidate are
// followed, each to its own closing tag, before the element's own end is
// taken. A whole opening tag standing in the code itself, or a nested element
// closed by a whole "</script>" outside quotes, ends the element at the
// candidate, with a line in the error log ("scriptParse: unexpected open tag"
// / "unexpected close tag", `url`, the element's text).
//   "<script>document.write('<scr'+'ipt>x()</scr'+'ipt>');</script>"
//   with the opening tag {0, 8} -> the span of the last "</script>".
// Always terminates, in time O(n log n) for a text of n bytes, and uses no
// stack beyond a constant: nesting is followed on the heap. Without memory,
// logs "scriptParse: not allocated\n" and returns nothing. The debug lines for
// followed elements ("recursive2: ...") are limited to a million per call.
std::optional<TextSpan> scriptParse(std::string_view lowered, TextSpan open_tag,
                                    std::string_view url);

// Cuts every script element that scriptParse can close out of the page, from
// its opening "<" to the end of its closing tag, in the body and the lowered
// copy alike, and writes "script5: <requestId>|<url>\n" to the debug console
// for each. An opening tag whose ">" is missing ends where "</script>" begins
// inside it. An element without an end stays in the page, and the search goes
// on after its opening tag. A cut that joins the text around it into a new
// element ("<scr<script></script>ipt>") is followed by another walk, until a
// walk removes nothing.
//   "a<script src=x></script>b<SCRIPT>f()</SCRIPT>c" -> "abc"
// Linear in the page size apart from a logarithmic factor per element.
void removeScriptElements(PageText& page, ProxyContext& context);

}  // namespace dodura

#endif  // DODURA_PROXY_SCRIPT_REMOVAL_PASS_H_
