#!/usr/bin/env bash
# A bcrypt.dll planted where hotel.exe would find it first by the usual
# search (the program's own folder, and the shared working folder) is never
# loaded: the program takes CNG from the system folder and lets the
# password in, and the planted library never says it was loaded.
#   planted_library_test.sh LINUX_PROGRAM WINDOWS_PROGRAM PLANTED_DLL
# The Linux program makes the hashed password word, so that hotel.exe
# needs CNG to check it; run under the wine session of the Windows tests.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: planted_library_test.sh LINUX_PROGRAM WINDOWS_PROGRAM PLANTED_DLL" >&2; exit 2; }
linux=$(realpath "$1")
exe=$(realpath "$2")
dll=$(realpath "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
password='front-desk_2024'
failures=0
# Wine takes its own builtin bcrypt.dll whatever lies beside the program;
# told to prefer a native one, it searches as Windows does, and the
# program's own folder comes first.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}bcrypt=n,b"

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# In each layout: the folder that holds hotel.exe and the planted library,
# and the working folder it runs in.
for layout in beside-the-program in-the-shared-folder; do
    program_dir=$work/$layout/program
    data_dir=$work/$layout/data
    [ $layout = in-the-shared-folder ] && data_dir=$program_dir
    mkdir -p "$program_dir" "$data_dir"
    cp "$exe" "$program_dir/hotel.exe"
    cp "$dll" "$program_dir/bcrypt.dll"
    [ "$data_dir" = "$program_dir" ] || cp "$dll" "$data_dir/bcrypt.dll"
    printf '%s\n' "$password" | "$linux" --hash-password >"$data_dir/pass.txt"

    status=0
    (cd "$data_dir" && printf '1\n%s\n9\nn\n' "$password" |
        wine "$program_dir/hotel.exe" >"$work/out" 2>"$work/err") || status=$?
    [ "$status" -eq 0 ] || fail "$layout: the login ended with status $status: $(cat "$work/err")"
    grep -q 'Access granted!' "$work/out" ||
        fail "$layout: the password was not let in: $(cat "$work/err")"

    status=0
    (cd "$data_dir" && printf '%s\n' "$password" |
        wine "$program_dir/hotel.exe" --hash-password >"$work/out" 2>"$work/err") || status=$?
    [ "$status" -eq 0 ] && grep -q '^[$]pbkdf2-sha256[$]' "$work/out" ||
        fail "$layout: --hash-password made no word (status $status): $(cat "$work/err")"

    for dir in $(printf '%s\n' "$program_dir" "$data_dir" | sort -u); do
        [ ! -e "$dir/planted-bcrypt-was-loaded" ] ||
            fail "$layout: the bcrypt.dll in ${dir#"$work/"} was loaded"
    done
done

[ "$failures" -eq 0 ] && echo "planted_library_test: no planted bcrypt.dll was loaded"
[ "$failures" -eq 0 ]
