#!/usr/bin/env bash
# scripts/check_layers on small planted trees: what points down passes; an upward include, a folder
# missing from the order and two folders including each other fail, naming file and line.
set -uo pipefail
check=${1:?usage: check_layers_test.sh path/to/check_layers}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
fails=0

plant() {  # plant FILE LINE...: writes a source file of the planted tree
  local f=$tree/src/$1; shift
  mkdir -p "$(dirname "$f")"
  printf '%s\n' "$@" >"$f"
}
expect() {  # expect NAME WANT_STATUS WANT_TEXT
  local out status
  out=$("$check" "$tree/src" 2>&1); status=$?
  if [ "$status" -ne "$2" ] || ! grep -qF -- "$3" <<<"$out"; then
    echo "FAIL $1: status $status, wanted $2 and a line with '$3'; got:"; echo "$out"; fails=1
  fi
}

plant base/json.hpp '#pragma once' '#include <string>'
plant settings/settings.hpp '#pragma once' '#include "base/json.hpp"'
plant pets/pet.cpp '#include "pets/pet.hpp"' '#include "settings/settings.hpp"' '#include "base/json.hpp"'
plant pets/pet.hpp '#pragma once'
plant app/state.hpp '#pragma once' '#include "pets/pet.hpp"'
plant main.cpp '#include "app/state.hpp"'
expect "downward includes" 0 "every include of src/ points down"

plant base/files.cpp '#include "base/json.hpp"' '' '  #  include "app/state.hpp"'
expect "base reaching the top" 1 "base/files.cpp:3: base includes app/state.hpp"
rm "$tree/src/base/files.cpp"

plant settings/apply.cpp '#include "settings/settings.hpp"' '#include "pets/pet.hpp"'
expect "two folders including each other" 1 "settings/apply.cpp:2: settings includes pets/pet.hpp"
expect "the cycle named" 1 "cycle: settings and pets include each other"
rm "$tree/src/settings/apply.cpp"

plant widgets/w.cpp '#include "base/json.hpp"'
expect "a folder outside the order" 1 "widgets/w.cpp:1: folder widgets is not in the order"
rm -r "$tree/src/widgets"

expect "clean again" 0 "every include of src/ points down"
exit $fails
