# Sourced by the fuzz scripts: fuzz_seeds NAME prints the seed folders of
# fuzz target NAME, one a line, those of the test corpus that exist. The
# corpus is read in place (DODURA_CORPUS_DIR, else ../shared/corpus beside
# the project); libFuzzer reads each folder with its subfolders.
fuzz_seeds() {
  local root=${DODURA_CORPUS_DIR:-../shared/corpus}
  local folders
  case "$1" in
    charset_fuzz) folders="japanese feeds" ;;
    highlight_fuzz | scanners_fuzz | script_fuzz) folders="pages" ;;
    pass_list_fuzz) folders="pages japanese/euc-jp" ;;
    feed_fuzz | book_table_fuzz) folders="feeds japanese/shift_jis" ;;
    services_fuzz | opensearch_search_fuzz) folders="services feeds" ;;
    google_api_fuzz) folders="services" ;;
    google_html_fuzz | digger_fuzz) folders="pages" ;;
    opensearch_description_fuzz) folders="feeds pages/frameset" ;;
    *) folders="" ;;
  esac
  local folder
  for folder in $folders; do
    if [ -d "$root/$folder" ]; then echo "$root/$folder"; fi
  done
  # The program's own bookmark and sample files are book-table input too.
  if [ "$1" = book_table_fuzz ] && [ -d install/xml ]; then echo install/xml; fi
}

# fuzz_options NAME prints the libFuzzer options of target NAME, one a line:
# for every target inputs up to 100 kB (the corpus pages are cut there) and
# a hang after 25 s counted as a finding. gSOAP reports every fault it reads
# on standard error, so that target's standard error is closed (libFuzzer
# and the sanitizers keep their own copy of it).
fuzz_options() {
  printf '%s\n' -max_len=100000 -timeout=25
  if [ "$1" = google_api_fuzz ]; then echo -close_fd_mask=2; fi
}
