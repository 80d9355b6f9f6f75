#!/usr/bin/env bash
# The Debian package and the updater's installer, installed into this machine
# for real (root only): lintian finds no error; the signature trailer checks
# end to end; dpkg -i lays out the programs, menu and autostart entries,
# icons and "SetupDir"; the client started from its menu entry's command with
# "-background" starts the engine from the program folder; the installed
# pellomar-cli answers; the installer answers "-background" with 0 when its
# version is installed, 1 when it installed it, 3 without the rights; and
# removing and purging leave no file of the package behind, but the user's
# state exactly as it was.
#
# Given the build folder of the tests as well, the tests that drive whole
# programs (the engine, its console and service, pellomar-cli, the crash
# matrix, the updater, the client program) run once more against the
# installed programs in /usr/lib/pellomar.
#
# Usage: tests/package_test.sh [FOLDER [TESTS]]   (FOLDER: where
# scripts/package put the package and the installer, build/package by
# default; TESTS: a build folder holding the tests, e.g. build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=${1:-build/package}
tests=${2:-}
program_dir=/usr/lib/pellomar

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
pass() { echo "ok: $*"; }

# Engines from the program folder in this test's session (PELLOMAR_SESSION).
session_engines() {
    local pid
    for pid in $(pgrep -x PellomarEngine); do
        [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = "$program_dir/PellomarEngine" ] || continue
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "PELLOMAR_SESSION=$PELLOMAR_SESSION" && echo "$pid"
    done
    return 0
}
# Waits until the session's engine has ended: it lives only while a client
# it watches does.
wait_engine_gone() {
    local what=$1 engine
    for _ in $(seq 300); do
        engine=$(session_engines)
        [ -z "$engine" ] && return 0
        sleep 0.2
    done
    kill $engine
    fail "the engine outlived $what"
}

# --- inside the virtual display: the installed client ---------------------
# Starts a program (the client with "-background", or the wizard) while no
# engine runs, waits until an engine from the program folder is started with
# that program's id, then ends the program and waits for the engine to
# follow it.
client_starts_engine() {
    local what=$1 client engine= pid
    shift
    wait_engine_gone "the program before $what"
    "$@" &
    client=$!
    for _ in $(seq 300); do
        for pid in $(session_engines); do
            tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "-ui_pid $client " && engine=$pid
        done
        [ -n "$engine" ] && break
        kill -0 "$client" 2>/dev/null || fail "$what ended before an engine watched it"
        sleep 0.2
    done
    [ -n "$engine" ] || fail "no engine from $program_dir watches $what"
    kill -0 "$client" 2>/dev/null || fail "$what ended"
    pass "$what runs, and the engine $program_dir/PellomarEngine watches it"
    kill "$client"
    wait "$client" || true
    wait_engine_gone "$what"
    pass "the engine ended with $what"
}
if [ "${1:-}" = --clients ]; then
    # An entry's command: one program path without arguments or quoting.
    entry_command() {
        local command
        command=$(sed -n 's/^Exec=//p' "$1" | head -n 1 | sed 's/ %[fFuUdDnNickvm]//g')
        [ -n "$command" ] || fail "$1 has no Exec line"
        echo "$command"
    }
    client=$(entry_command "$2")
    wizard=$(entry_command "$3")
    client_starts_engine "the client from the menu entry's command" "$client" -background
    client_starts_engine "the wizard from its menu entry's command" "$wizard"
    # A copy of the client away from the program folder has no engine
    # beside it: only "SetupDir" leads it there.
    client_starts_engine "a copy of the client outside the program folder" "$4" -background
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "package test skipped: it installs the package into this machine and needs root"
    exit 0
fi
deb=$(ls "$out"/pellomar_*.deb)
installer=$(ls "$out"/pellomar_*.run)
version=$(dpkg-deb -f "$deb" Version)
if dpkg-query -W -f='${db:Status-Status}' pellomar 2>/dev/null | grep -qv not-installed; then
    fail "pellomar is installed on this machine already; the test would replace it"
fi

work=$(mktemp -d)
chmod 755 "$work"
cleanup() {
    rm -rf "$work"
    dpkg --purge pellomar >/dev/null 2>&1 || true
}
trap cleanup EXIT

# --- the package as Debian sees it ----------------------------------------
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$work/lintian" || fail "lintian reports errors"
pass "lintian: no error ($(grep -c '^W:' "$work/lintian" || true) warnings)"

# --- the installer's signature, end to end --------------------------------
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/key.pem" 2>/dev/null
openssl pkey -in "$work/key.pem" -pubout -out "$work/public.pem"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/other.pem" 2>/dev/null
openssl pkey -in "$work/other.pem" -pubout -out "$work/other-public.pem"
signed=$work/signed.run
cp "$installer" "$signed"
scripts/sign-installer "$signed" "$work/key.pem"
[ $(($(stat -c %s "$signed") - $(stat -c %s "$installer"))) -eq $((256 + 12)) ] ||
    fail "a 2048-bit signature adds 256 bytes and the 12 of the trailer"
cmp -s -n "$(stat -c %s "$installer")" "$installer" "$signed" || fail "signing changed the signed bytes"
# Damaged copies: one byte of the package changed; the length pointing
# before the file's start; no trailer at all.
cp "$signed" "$work/changed.run"
printf 'X' | dd of="$work/changed.run" bs=1 seek=$(($(stat -c %s "$installer") - 100)) conv=notrunc status=none
cp "$installer" "$work/too-long.run"
printf '\000\000\000\200PLRSIGN1' >>"$work/too-long.run"
expect_verify() {
    local want=$1 file=$2 key=$3 what=$4 got=0
    scripts/verify-installer "$file" "$key" >/dev/null 2>&1 || got=$?
    [ "$got" -eq "$want" ] || fail "verify-installer: $what gives $got, not $want"
    pass "verify-installer: $what gives $want"
}
expect_verify 0 "$signed" "$work/public.pem" "the signed installer and its key"
expect_verify 1 "$signed" "$work/other-public.pem" "another key"
expect_verify 1 "$work/changed.run" "$work/public.pem" "a byte of the package changed"
expect_verify 2 "$installer" "$work/public.pem" "an unsigned installer"
expect_verify 2 "$work/too-long.run" "$work/public.pem" "a length longer than the file"
# The trailer does not disturb the installer: it carries the package as built.
"$signed" --extract "$work/extracted.deb"
cmp -s "$deb" "$work/extracted.deb" || fail "the signed installer's package differs from the built one"
[ "$("$signed" --version)" = "$version" ] || fail "the installer does not say $version"
pass "the signed installer carries the package and its version"
rc=0
"$work/changed.run" --extract "$work/damaged.deb" 2>/dev/null || rc=$?
[ "$rc" -eq 4 ] || fail "a damaged package inside the installer gives $rc, not 4"
pass "the installer refuses a damaged package (4)"

# --- the user whose state must survive the package -------------------------
home=$work/home
mkdir -p "$home"
export HOME=$home XDG_CONFIG_HOME=$home/.config PELLOMAR_SESSION=package-test-$$
unset PELLOMAR_REGISTRY PELLOMAR_ENGINE PELLOMAR_DRIVES

# --- installed ---------------------------------------------------------------
dpkg -i "$deb" >/dev/null
dpkg -L pellomar | sort >"$work/files"
for f in PellomarEngine Pellomar Mountwise pellomar-cli; do
    [ -x "$program_dir/$f" ] || fail "$program_dir/$f is no program"
done
for f in pellomar-fonts.conf image/RT_Face.bmp image/About.bmp image/tray-idle.png \
    /usr/share/applications/pellomar.desktop /usr/share/applications/mountwise.desktop \
    /etc/xdg/autostart/pellomar.desktop /usr/share/man/man1/pellomar-cli.1.gz \
    /usr/share/doc/pellomar/copyright; do
    [[ $f == /* ]] || f=$program_dir/$f
    [ -f "$f" ] || fail "$f is missing"
done
for size in 16 32 48 256; do
    for icon in pellomar mountwise; do
        [ -f "/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no $size-pixel icon $icon"
    done
done
[ "$(readlink -f /usr/bin/pellomar-cli)" = "$program_dir/pellomar-cli" ] || fail "/usr/bin/pellomar-cli does not lead to $program_dir"
grep -qx 'Exec=/usr/lib/pellomar/Pellomar -background' /etc/xdg/autostart/pellomar.desktop ||
    fail "the autostart entry does not start the client with -background"
grep -qx 'Name\[zh_CN\]=沛洛备份' /usr/share/applications/pellomar.desktop || fail "the menu entry has no Chinese name"
values=/etc/pellomar/registry/Software/Pellomar/Divavizozi/.values
grep -qxF '"SetupDir" REG_SZ "C:\\usr\\lib\\pellomar"' "$values" || fail "no SetupDir in $values"
[ "$(stat -c %a "$values")" = 644 ] || fail "$values is not readable by every user"
pass "installed: programs, pictures, entries, icons, manual page, SetupDir"

cli_version=$(pellomar-cli --version)
[ "$cli_version" = "pellomar-cli ${version%-*} (type 1)" ] || fail "pellomar-cli --version says \"$cli_version\""
pass "pellomar-cli --version: $cli_version"
# The installed pellomar-cli starts the engine beside itself, through the
# link on the PATH.
pellomar-cli status >"$work/status" || fail "pellomar-cli status failed: $(cat "$work/status")"
pass "pellomar-cli status: $(head -n 1 "$work/status")"

elsewhere=$work/elsewhere
mkdir "$elsewhere"
cp -r "$program_dir/Pellomar" "$program_dir/image" "$program_dir/pellomar-fonts.conf" "$elsewhere/"
LANG=zh_CN.UTF-8 NO_AT_BRIDGE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    "$src/tests/package_test.sh" --clients /usr/share/applications/pellomar.desktop \
    /usr/share/applications/mountwise.desktop "$elsewhere/Pellomar"
rm -rf "$elsewhere"

# --- the build tree's program tests, against the installed programs -------
if [ -n "$tests" ]; then
    reports=$work/sanitizer-reports
    mkdir -p "$reports"
    chmod 777 "$reports"
    sanitizers="log_path=$reports/report"
    PELLOMAR_TEST_PROGRAMS=$program_dir ASAN_OPTIONS=$sanitizers UBSAN_OPTIONS=$sanitizers \
        ctest --test-dir "$tests" --output-on-failure -j 2 \
        -R '^(EngineProgram|Console|Service|Cli|BackToBack|Crash|Updater)\.' ||
        fail "the program tests fail against the installed programs"
    PELLOMAR_TEST_PROGRAMS=$program_dir ASAN_OPTIONS=$sanitizers UBSAN_OPTIONS=$sanitizers \
        LSAN_OPTIONS="suppressions=$src/scripts/lsan-gui.supp:print_suppressions=0" \
        LANG=zh_CN.UTF-8 NO_AT_BRIDGE=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
        ctest --test-dir "$tests" --output-on-failure \
        -R '^(ClientProgram|ClientWithoutDisplay|ClientBinary)\.' ||
        fail "the client program's tests fail against the installed client"
    if compgen -G "$reports/report*" >/dev/null; then
        cat "$reports"/report*
        fail "sanitizer reports from the program tests"
    fi
    pass "the program tests pass against the installed programs"
fi

(cd "$home" && find . -type f -print0 | sort -z | xargs -0 -r md5sum; find . | sort) >"$work/home-before"
grep -q '\.pellomar' "$work/home-before" || fail "the engine made no state folder in the user's home"

rc=0
"$signed" -background >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 0 ] || fail "the installer of the installed version gives $rc, not 0"
pass "installer -background with its version installed: 0"

# --- removed, then purged -----------------------------------------------------
# Every file and link of the package is gone; a folder may stay only when
# another package holds it too.
left_behind() {
    local path
    while IFS= read -r path; do
        [ "$path" != /. ] || continue
        [ -e "$path" ] || [ -L "$path" ] || continue
        if [ -d "$path" ] && [ ! -L "$path" ] && dpkg -S "$path" >/dev/null 2>&1; then continue; fi
        echo "$path"
    done <"$work/files"
    [ ! -e /etc/pellomar ] || echo /etc/pellomar
}
dpkg -r pellomar >/dev/null
[ ! -e "$values" ] || ! grep -qi '^"setupdir"' "$values" || fail "SetupDir outlived the removal"
[ -f /etc/xdg/autostart/pellomar.desktop ] || fail "removing (not purging) dropped the autostart entry, a conffile"
dpkg --purge pellomar >/dev/null
left=$(left_behind)
[ -z "$left" ] || fail "left behind after purge: $left"
(cd "$home" && find . -type f -print0 | sort -z | xargs -0 -r md5sum; find . | sort) >"$work/home-after"
cmp -s "$work/home-before" "$work/home-after" || fail "the user's state changed: $(diff "$work/home-before" "$work/home-after")"
pass "removed and purged: no file of the package left, the user's state untouched"

# --- the installer installs ---------------------------------------------------
cp "$signed" "$work/installer.run"
chmod 755 "$work/installer.run"
rc=0
env -u DISPLAY -u WAYLAND_DISPLAY setpriv --reuid=nobody --regid=nogroup --clear-groups \
    "$work/installer.run" -background >/dev/null 2>&1 </dev/null || rc=$?
[ "$rc" -eq 3 ] || fail "the installer without the rights to install gives $rc, not 3"
dpkg-query -W pellomar >/dev/null 2>&1 && fail "the installer without rights installed something"
pass "installer -background without the rights: 3, nothing installed"
rc=0
"$work/installer.run" -background >/dev/null 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "the installer of a version not installed gives $rc, not 1"
[ "$(dpkg-query -W -f='${Version}' pellomar)" = "$version" ] || fail "the installer did not install $version"
grep -qi '^"setupdir"' "$values" || fail "no SetupDir after the installer"
pass "installer -background with nothing installed: 1, $version installed"
dpkg --purge pellomar >/dev/null
left=$(left_behind)
[ -z "$left" ] || fail "left behind after purge: $left"
pass "purged again: nothing left"
