// The numbered message table: every language-dependent word of the generated
// pages, read from "message.properties" in the program folder.
//
// Each line of the file is "number|text1|text2": text1 is shown for every
// language but Japanese, text2 when the language setting is "ja".
//
// Thread safety: message() may run on any thread at any time, also while
// another thread reloads the table. A reload publishes a complete new table
// at once; a reader sees either the old or the new one, never a mixture, and
// no text a reader holds is freed under it.
#ifndef DODURA_CONFIG_MESSAGES_H_
#define DODURA_CONFIG_MESSAGES_H_

#include <string>

namespace dodura {

// Number of entries; messages are numbered 0 to kMessageCount - 1.
inline constexpr int kMessageCount = 80;

// (Re)loads the table from "message.properties" in the current directory,
// starting from empty texts. Fields are separated by "|"; empty fields are
// skipped, so "5||x" gives entry 5 the text1 "x". A first field that is not a
// number counts as 0, a negative one skips the line, and one of 80 or more
// logs "setMessageTable: overflow\n" and ends the load (entries read before
// it stay). A missing file leaves every message empty and logs nothing.
void setMessageTable();

// Text2 of entry `number` when settings().language() is exactly "ja",
// otherwise text1. "" for numbers outside 0..79 and before the first load.
std::string message(int number);

}  // namespace dodura

#endif  // DODURA_CONFIG_MESSAGES_H_
