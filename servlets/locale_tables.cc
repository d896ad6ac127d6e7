/*
 * Reloads the message table, both book tables and the tree script, in that order.
 */
#include "servlets/locale_tables.h"

#include "config/messages.h"
#include "feeds/book_table.h"
#include "feeds/tree_script.h"

namespace dodura {

void loadLocaleTables() {
  setMessageTable();
  setBookTable1();
  setBookTable2();
  generateTree();
}

}  // namespace dodura
