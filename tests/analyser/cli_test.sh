#!/usr/bin/env bash
# The two panel commands together: what panelgen draws, solo or party,
# vantor-analyser reads back and says which; a table learned by `calibrate`
# from either copy reads a panel in another font; `split` settles a party
# copy; errors come out as their texts with a failing status.
# Usage: cli_test.sh PANELGEN VANTOR_ANALYSER
set -euo pipefail
panelgen=$1
analyser=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Compares the reading printed by vantor-analyser with the one panelgen drew:
# all of it for the solo analyser; the digits for the party one, whose names,
# leader and loot type only its copy gives.
same_reading() {
  /usr/bin/python3 - "$1" "$2" <<'PY'
import json, sys
drawn = json.load(open(sys.argv[1]))
read = json.load(open(sys.argv[2]))
kind = read.pop("kind")
if kind != drawn["kind"]:
    sys.exit(f"read a {kind} panel, drew a {drawn['kind']} one")
want = drawn["reading"]
if kind == "party":
    if read.pop("unread") != 0:
        sys.exit(f"unread lines: {read}")
    want["loot_type"] = ""
    for m in want["members"]:
        m["name"], m["leader"] = "", False
sys.exit(0 if want == read else f"drawn {want}\nread  {read}")
PY
}

"$panelgen" --help >"$work/help" || fail "panelgen --help"
grep -q -- "--party N" "$work/help" || fail "--help does not tell --party: $(cat "$work/help")"

"$panelgen" --seed 4 --scroll-bar --anti-alias "$work/a.png" "$work/a.txt" >"$work/a.json"
"$analyser" read "$work/a.png" >"$work/a.read" || fail "read a 1x panel"
same_reading "$work/a.json" "$work/a.read" || fail "1x panel read back"

"$panelgen" --seed 5 --font other --scale 2 "$work/b.png" "$work/b.txt" >"$work/b.json"
if "$analyser" read "$work/b.png" 2>"$work/err"; then fail "default table read another font"; fi
grep -q "no session line found" "$work/err" || fail "not-found message: $(cat "$work/err")"
"$analyser" calibrate "$work/b.png" "$work/b.txt" >"$work/b.table" || fail "calibrate"
/usr/bin/python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); assert (t["kind"], t["fields"]) == ("solo", 12), t' \
  "$work/b.table" || fail "calibrate agreeing lines"
"$analyser" read "$work/b.png" --glyphs "$work/b.table" >"$work/b.read" || fail "read with learned table"
same_reading "$work/b.json" "$work/b.read" || fail "learned table read back"

# The party analyser: read as such, and its copy teaches a table too.
"$panelgen" --seed 6 --party 3 --scroll-bar --anti-alias "$work/c.png" "$work/c.txt" >"$work/c.json"
"$analyser" read "$work/c.png" >"$work/c.read" || fail "read a party panel"
same_reading "$work/c.json" "$work/c.read" || fail "party panel read back"
"$panelgen" --seed 7 --party 3 --font other --scale 2 "$work/d.png" "$work/d.txt" >"$work/d.json"
"$analyser" calibrate "$work/d.png" "$work/d.txt" >"$work/d.table" || fail "calibrate from a party copy"
/usr/bin/python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); assert (t["kind"], t["fields"]) == ("party", 19), t' \
  "$work/d.table" || fail "party calibration agreeing lines"
"$analyser" read "$work/d.png" --glyphs "$work/d.table" >"$work/d.read" || fail "read with the party table"
same_reading "$work/d.json" "$work/d.read" || fail "party table read back"
if "$analyser" calibrate "$work/a.png" "$work/c.txt" 2>"$work/err"; then fail "party copy on a solo panel"; fi
grep -qxE "vantor-analyser: (hunt analyser not found on the crop|crop does not print what the copy says)" \
  "$work/err" ||
  fail "party copy on a solo panel message: $(cat "$work/err")"

# The split of a party copy: every member ends at the share (or one more),
# and the transfers are the banker's commands.
"$analyser" split "$work/c.txt" >"$work/c.split" || fail "split"
/usr/bin/python3 - "$work/c.json" "$work/c.split" <<'PY' || fail "split figures"
import json, sys
drawn = json.load(open(sys.argv[1]))["reading"]
out = json.load(open(sys.argv[2]))
assert out["reading"] == drawn, out["reading"]
split = out["split"]
balance = {m["name"]: m["balance"] for m in drawn["members"]}
assert [m["name"] for m in split["members"]] == list(balance)
assert sum(m["target"] for m in split["members"]) == drawn["balance"]
for t in split["transfers"]:
    assert t["bank"] == f"transfer {t['amount']} to {t['to']}", t
    balance[t["from"]] -= t["amount"]
    balance[t["to"]] += t["amount"]
assert all(balance[m["name"]] == m["target"] for m in split["members"]), balance
assert len(split["transfers"]) < len(balance)
PY
if "$analyser" split "$work/a.txt" 2>"$work/err"; then fail "split of a solo copy"; fi
grep -qx "vantor-analyser: copy is not a party hunt analyser copy" "$work/err" ||
  fail "solo copy split message: $(cat "$work/err")"

echo '{"1": ["#", "##"]}' >"$work/bad.json"
if "$analyser" read "$work/a.png" --glyphs "$work/bad.json" 2>"$work/err"; then fail "ragged table"; fi
grep -q "glyph table" "$work/err" || fail "ragged table message: $(cat "$work/err")"
if "$analyser" read "$work/missing.png" 2>/dev/null; then fail "missing file"; fi
set +e
"$analyser" frobnicate 2>/dev/null
[ $? -eq 2 ] || fail "usage status"
echo ok
