// Whole-file reads and writes of the text files beside the program. Names are
// relative to the current directory and may use backslashes ("xml\a.xml").
//
// Thread safety: each call may run on any thread; callers that read, edit and
// write one file serialise those cycles themselves.
#ifndef DODURA_TEXT_TEXT_FILE_H_
#define DODURA_TEXT_TEXT_FILE_H_

#include <string>
#include <string_view>

namespace dodura {

// Appends the file's contents to `text`, each 1000-byte block cut at its first
// zero byte. Returns false, with `text` unchanged and
// "<label>: fopen error at <path>\n" in the error log, when the file cannot be
// opened or read.
bool readTextFile(std::string_view path, std::string& text,
                  std::string_view label);

// Replaces the file with the whole of `text`, zero bytes included,
// atomically: a failed write leaves the old file whole. Returns false, with
// "<label>: fopen error at <path>\n" in the error log, when it cannot be
// written. readTextFile cuts blocks at zero bytes, so callers keep them out of
// texts they mean to read back.
bool writeTextFile(std::string_view path, std::string_view text,
                   std::string_view label);

}  // namespace dodura

#endif  // DODURA_TEXT_TEXT_FILE_H_
