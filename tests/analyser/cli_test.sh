#!/usr/bin/env bash
# The two panel commands together: what panelgen draws, vantor-analyser reads
# back; a table learned by `calibrate` reads a panel in another font; errors
# come out as their texts with a failing status.
# Usage: cli_test.sh PANELGEN VANTOR_ANALYSER
set -euo pipefail
panelgen=$1
analyser=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Compares the reading printed by vantor-analyser with the one panelgen drew.
same_reading() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
drawn = json.load(open(sys.argv[1]))["reading"]
read = json.load(open(sys.argv[2]))
sys.exit(0 if drawn == read else f"drawn {drawn}\nread  {read}")
PY
}

"$panelgen" --seed 4 --scroll-bar --anti-alias "$work/a.png" "$work/a.txt" >"$work/a.json"
"$analyser" read "$work/a.png" >"$work/a.read" || fail "read a 1x panel"
same_reading "$work/a.json" "$work/a.read" || fail "1x panel read back"

"$panelgen" --seed 5 --font other --scale 2 "$work/b.png" "$work/b.txt" >"$work/b.json"
if "$analyser" read "$work/b.png" 2>"$work/err"; then fail "default table read another font"; fi
grep -q "no session line found" "$work/err" || fail "not-found message: $(cat "$work/err")"
"$analyser" calibrate "$work/b.png" "$work/b.txt" >"$work/b.table" || fail "calibrate"
/usr/bin/python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); assert t["fields"] == 12, t' \
  "$work/b.table" || fail "calibrate agreeing lines"
"$analyser" read "$work/b.png" --glyphs "$work/b.table" >"$work/b.read" || fail "read with learned table"
same_reading "$work/b.json" "$work/b.read" || fail "learned table read back"

"$panelgen" --seed 5 --party 2 "$work/c.png" "$work/c.txt" >/dev/null
if "$analyser" calibrate "$work/c.png" "$work/c.txt" 2>"$work/err"; then fail "party copy calibrated"; fi
grep -qx "vantor-analyser: copy is not a solo hunt analyser copy" "$work/err" ||
  fail "party copy message: $(cat "$work/err")"

echo '{"1": ["#", "##"]}' >"$work/bad.json"
if "$analyser" read "$work/a.png" --glyphs "$work/bad.json" 2>"$work/err"; then fail "ragged table"; fi
grep -q "glyph table" "$work/err" || fail "ragged table message: $(cat "$work/err")"
if "$analyser" read "$work/missing.png" 2>/dev/null; then fail "missing file"; fi
set +e
"$analyser" frobnicate 2>/dev/null
[ $? -eq 2 ] || fail "usage status"
echo ok
