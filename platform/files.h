// File access of the Linux layer: the program's relative names with
// backslashes, whole-file reads and crash-safe whole-file writes.
#ifndef DODURA_PLATFORM_FILES_H_
#define DODURA_PLATFORM_FILES_H_

#include <string>
#include <string_view>

namespace dodura {

// "xml\dodura.xml" -> "xml/dodura.xml". Every file call goes through this.
std::string mapPath(std::string_view name);

// Reads the whole file into `out` (appended). Returns false, leaving `out`
// unchanged, when the file cannot be opened or read.
bool readWholeFile(std::string_view name, std::string* out);

// Writes `data` to a temporary file in the same folder, flushes it to disk and
// renames it over `name`. On any failure the old file is left whole and the
// temporary file removed. Returns whether `name` now holds `data`.
// Thread safety: concurrent writers of one name each leave a complete file;
// callers that read, edit and write serialise those cycles themselves.
bool writeFileAtomic(std::string_view name, std::string_view data);

// Removes the temporary files that writeFileAtomic leaves behind when the
// process is killed between creating and renaming one: regular files of
// `folder` (not its subfolders) named like "books.xml.tmpAb12Cd", ".tmp"
// and six letters or digits at the end. Returns how many were removed.
// Only for a caller that knows no writer is at work in the folder (the
// holder of the instance lock, before it serves).
int removeLeftoverTemporaries(std::string_view folder);

}  // namespace dodura

#endif  // DODURA_PLATFORM_FILES_H_
