#!/usr/bin/env bash
# Splits src/core/ into src/base/ (the ground) and src/app/ (the assembly), tests/ alike, and
# rewrites every include line that names a moved file. Safe to re-run on files added later:
# pass paths to only rewrite includes in them (after moving them yourself).
set -euo pipefail
cd "${1:-/work/wt32}"
BASE="args clock encoding environment files guarded http_client json kept_record persist result spans threads"
APP="acl assets context dispatch events instances launch protocol run run_state save_reports setup setup_repairs state"
TEST_BASE="encoding environment json load persist spans"
TEST_APP="acl assets context dispatch events instances launch live_start protocol run_state save_reports setup_repairs"
mkdir -p src/base src/app tests/base tests/app
for s in $BASE; do for f in src/core/$s.hpp src/core/$s.cpp; do [ -e "$f" ] && git mv "$f" src/base/; done; done
git mv src/core/version.hpp.in src/base/
for s in $APP; do for f in src/core/$s.hpp src/core/$s.cpp; do [ -e "$f" ] && git mv "$f" src/app/; done; done
git mv src/core/window_icons.inc src/app/
for s in $TEST_BASE; do git mv tests/core/${s}_test.cpp tests/base/; done
for s in $TEST_APP; do git mv tests/core/${s}_test.cpp tests/app/; done
[ -z "$(ls -A src/core 2>/dev/null)" ] || { echo "left in src/core:"; ls src/core; exit 1; }
[ -z "$(ls -A tests/core 2>/dev/null)" ] || { echo "left in tests/core:"; ls tests/core; exit 1; }
expr=""
for s in $BASE version; do expr+="s#\"core/$s\\.#\"base/$s.#g;"; done
for s in $APP window_icons; do expr+="s#\"core/$s\\.#\"app/$s.#g;"; done
git ls-files src tests bench fuzz | grep -E '\.(cpp|hpp|inc|h|in)$' | xargs sed -i -E "/#include/{$expr}"
grep -rn '#include "core/' src tests bench fuzz && { echo "unmapped include"; exit 1; } || true
sed -i 's#"core/assets.hpp"#"app/assets.hpp"#' tools/gen_assets.mjs
sed -i 's#ROOT / "src" / "core" / "window_icons.inc"#ROOT / "src" / "app" / "window_icons.inc"#' tools/make_icons.py
