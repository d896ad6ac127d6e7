/*
 * Points every form tag at a new window. Each tag is found in the lowered copy; its target value
 * is replaced by "_blank" or, if it has none, the attribute is inserted before its ">". All edits
 * are gathered against the unchanged text and applied once at the end.
 */
#include "proxy/form_target_pass.h"

#include <optional>
#include <string>
#include <string_view>

#include "config/logs.h"
#include "text/scanners.h"

namespace dodura {

void retargetForms(PageText& page, ProxyContext& context) {
  std::string_view body = page.body();
  std::string_view lowered = page.lowered();
  PageEdits edits;
  int32_t pos = 0;
  while (std::optional<TextSpan> tag = tagParse1(lowered, "form", pos)) {
    std::optional<TextSpan> target = tagParse3(lowered, "target=", *tag);
    std::string changed;  // the tag as it becomes, for the debug line
    if (target) {
      edits.replace(target->start, target->end - target->start, "_blank");
      if (isDebugWriting()) {
        changed =
            std::string(body.substr(tag->start, target->start - tag->start)) +
            "_blank" +
            std::string(body.substr(target->end, tag->end - target->end));
      }
    } else {
      // tag->end lies just past ">", so this inserts right before it.
      edits.insert(tag->end - 1, " target=\"_blank\"");
      if (isDebugWriting()) {
        changed =
            std::string(body.substr(tag->start, tag->end - 1 - tag->start)) +
            " target=\"_blank\">";
      }
    }
    if (isDebugWriting()) {
      // Up to 50 bytes of the unchanged text after the tag follow it in the debug line.
      changed += body.substr(tag->end, 50);
      debugPrint("form: %d|%s|%s\n", context.requestId, context.url.c_str(),
                 changed.c_str());
    }
    pos = tag->end;
  }
  edits.applyTo(page);
}

}  // namespace dodura
