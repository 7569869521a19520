#!/usr/bin/env bash
# Dependencies run one way: engine/ includes only host/; host/ never includes the plug-in; the
# plug-in's classes never include its dialogs.
set -u
top="$1"
fail=0
check() {  # folder, pattern of includes it must not have
  local hits
  hits=$(grep -rnE "#include \"($2)/" "$top/$1" 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$1/ includes what it must not:"
    echo "$hits"
    fail=1
  fi
}
check engine 'plugin|ui|stage'
check host 'engine|plugin|ui|stage'
check plugin 'ui|stage'
check ui 'stage'
exit $fail
