// Access to the bookmark file and the book files in the "xml" folder.
//
// Every read-edit-write cycle of one file runs under that file's lock, so
// concurrent requests never lose a book or an item; writes are atomic
// (temporary file + rename), so a crash never leaves a truncated file.
#ifndef DODURA_FEEDS_BOOK_FILES_H_
#define DODURA_FEEDS_BOOK_FILES_H_

#include <mutex>
#include <string>
#include <string_view>

namespace dodura {

// Relative names of the bookmark file and the sample file.
inline constexpr char kBookmarkFile[] = "xml\\dodura.xml";
inline constexpr char kSampleFile[] = "xml\\sample.xml";

// Holds the lock of one file (by its name as given, e.g. kBookmarkFile or
// bookFilePath("dodura001.rdf")) for the life of the returned object.
// Locks of different files are independent; never hold two at once except in
// the order bookmark file first, then book files in increasing name order.
std::unique_lock<std::mutex> lockBookFile(std::string_view name);

// "xml\" + name for a book file name (isLocalFeedName); empty for anything
// else, so that a request value can never name a file outside the folder.
std::string bookFilePath(std::string_view book_name);

// Deletes the file `path` (a name bookFilePath gave; the caller holds its
// lock). Returns false when it could not be deleted, a missing file included.
bool removeBookFile(std::string_view path);

}  // namespace dodura

#endif  // DODURA_FEEDS_BOOK_FILES_H_
