#!/usr/bin/env bash
# Rewrites the include lines and names in the given files to the split tree (issue 32):
# core/ -> base/ or app/, shell/log -> base/log (namespace tumbleden::log), library/text -> base/text
# (namespace tumbleden), the Instance record -> model/instance.hpp. Usage: rewrite32.sh FILE...
set -euo pipefail
BASE="args clock encoding environment files guarded http_client json kept_record persist result spans threads version"
APP="acl assets context dispatch events instances launch protocol run run_state save_reports setup setup_repairs state window_icons"
expr=""
for s in $BASE; do expr+="s#\"core/$s\\.#\"base/$s.#g;"; done
for s in $APP; do expr+="s#\"core/$s\\.#\"app/$s.#g;"; done
sed -i -E "/#include/{$expr}" "$@"
sed -i -E '/^namespace log = shell::log;$/d; s#namespace tumbleden::shell::log#namespace tumbleden::log#g; s#tumbleden::shell::log::#tumbleden::log::#g; s#shell::log::#log::#g; s#"shell/log\.hpp"#"base/log.hpp"#g' "$@"
sed -i -E 's#"library/text\.hpp"#"base/text.hpp"#g; s#library::(clean_name|trim_white_space|lower_case|make_pet_id)\b#\1#g' "$@"
grep -n '"core/' "$@" && { echo "unmapped include left"; exit 1; } || true
