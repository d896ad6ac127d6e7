/*
 * Reads and writes whole files through readWholeFile and writeFileAtomic, logging "<label>: fopen
 * error at <path>" when either one fails. A read drops, within each 1000-byte block, every byte
 * from that block's first zero on.
 */
#include "text/text_file.h"

#include <algorithm>
#include <new>

#include "config/logs.h"
#include "platform/files.h"

namespace dodura {

namespace {

// Example: "ab\0cd", then 996 x's and "tail", keeps "ab" from the first block and "xtail" from the
// second, giving "abxtail".
constexpr size_t kBlock = 1000;

void logOpenError(std::string_view path, std::string_view label) {
  std::string line;
  line.append(label).append(": fopen error at ").append(path).append("\n");
  logError(line);
}

}  // namespace

bool readTextFile(std::string_view path, std::string& text,
                  std::string_view label) {
  try {
    std::string data;
    // A folder opens but cannot be read; both count as a file not read.
    if (!readWholeFile(path, &data)) {
      logOpenError(path, label);
      return false;
    }
    std::string kept;
    kept.reserve(data.size());
    for (size_t at = 0; at < data.size(); at += kBlock) {
      std::string_view block =
          std::string_view(data).substr(at, std::min(kBlock, data.size() - at));
      kept.append(block.substr(0, block.find('\0')));
    }
    // The caller's text is touched only after the whole file has been read and cut.
    text.append(kept);
    return true;
  } catch (const std::bad_alloc&) {
    logError("readTextFile: not allocated\n");
    return false;
  }
}

bool writeTextFile(std::string_view path, std::string_view text,
                   std::string_view label) {
  if (!writeFileAtomic(path, text)) {
    logOpenError(path, label);
    return false;
  }
  return true;
}

}  // namespace dodura
