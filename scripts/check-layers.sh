#!/usr/bin/env bash
# Fails when a source file includes a folder above its own. Folders are layers,
# lowest first; the three feature folders share one layer, where feeds/ may
# read search/'s result rows and parser interface and nothing else crosses.
#
#   scripts/check-layers.sh [source-root]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

layers=(platform config text server fetch "search feeds proxy" servlets shell)
# Includes across the feature layer that are allowed: "from -> header".
allowed=("feeds -> search/search_results.h" "feeds -> search/engine.h")

rank() {
  local i=0 layer
  for layer in "${layers[@]}"; do
    for folder in $layer; do
      [[ $folder == "$1" ]] && { echo "$i"; return; }
    done
    i=$((i + 1))
  done
  echo -1
}

status=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}; line=${rest%%:*}
  header=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"${rest#*:}")
  from=${file%%/*}
  to=${header%%/*}
  [[ $from == "$to" ]] && continue
  rf=$(rank "$from"); rt=$(rank "$to")
  ((rf < 0 || rt < 0)) && continue
  if ((rt < rf)); then continue; fi
  if ((rt == rf)); then
    ok=0
    for pair in "${allowed[@]}"; do
      [[ "$from -> $header" == "$pair" ]] && ok=1
    done
    ((ok)) && continue
  fi
  echo "$file:$line: $from/ includes $header, which is not below it"
  status=1
done < <(grep -rnE '^#include "[a-z_]+/[^"]+"' --include='*.h' --include='*.cc' \
           platform config text server fetch search feeds proxy servlets shell 2>/dev/null)

if ((status)); then
  echo "check-layers: includes against the layer order (${layers[*]})" >&2
else
  echo "check-layers: every include runs downwards"
fi
exit $status
