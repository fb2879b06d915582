#!/usr/bin/env bash
# tools/prepare-run-folder without a terminal: it generates a password, shows
# it once and keeps only its hashed word, readable by the owner alone; a
# prepared folder is kept as it is, and --password sets a new password.
#   tests/run_folder_test.sh PROGRAM
set -euo pipefail
hotel=$(realpath "${1:?usage: run_folder_test.sh PROGRAM}")
prepare=$(dirname "$0")/../tools/prepare-run-folder
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# prepare ARGS...: runs the script; the password it shows in $password.
prepare() {
    HOTEL=$hotel "$prepare" "$work/run" "$@" </dev/null >"$work/shown"
    password=$(sed -n 's/^Administrator password (shown once; pass.txt keeps only its hash): //p' "$work/shown")
}

# lets_in PASSWORD: whether a login with PASSWORD succeeds in the folder.
# The whole dialogue goes to a file first: grep -q would stop reading at the
# first match and cut the program's output short.
lets_in() {
    (cd "$work/run" && printf '1\n%s\n9\nn\n' "$1" | "$hotel" >"$work/dialogue" 2>&1) || true
    grep -q 'Access granted!' "$work/dialogue"
}

prepare
[ -n "$password" ] || fail "no password shown: $(cat "$work/shown")"
grep -qxE '[$]pbkdf2-sha256[$]600000[$][A-Za-z0-9+/]{22}[$][A-Za-z0-9+/]{43}' "$work/run/pass.txt" ||
    fail "pass.txt holds no hashed word: $(cat "$work/run/pass.txt")"
[ "$(stat -c %a "$work/run/pass.txt")" = 600 ] || fail "pass.txt is readable by others"
[ -s "$work/run/rooms.txt" ] || fail "no rooms.txt"
lets_in "$password" || fail "the password shown does not log in"
first=$password
kept=$(cat "$work/run/pass.txt")

prepare
[ ! -s "$work/shown" ] || fail "a prepared folder got a new password: $(cat "$work/shown")"
[ "$(cat "$work/run/pass.txt")" = "$kept" ] || fail "a prepared folder's pass.txt changed"

prepare --password
[ -n "$password" ] && [ "$password" != "$first" ] || fail "--password showed no new password"
lets_in "$password" || fail "the new password does not log in"
! lets_in "$first" || fail "the old password still logs in"

[ "$failures" -eq 0 ] && echo "run_folder_test: the run folder keeps only a hashed password"
[ "$failures" -eq 0 ]
