#!/bin/sh
# Pellomar (沛洛备份) installer: this shell script carries the Debian package
# right after its own last line, and may end with a signature trailer
# (docs/packaging.md). It installs the package when the system does not have
# this version or a newer one yet.
#
#   installer                 installs, saying what it does
#   installer -background     the same, as the updater starts it; exit code
#                             1: a new version was installed, 0: nothing
#                             changed (this or a newer version is installed),
#                             anything else: failure
#   installer --version       prints the version carried
#   installer --extract FILE  writes the package carried to FILE
set -u

PACKAGE=pellomar
VERSION=@VERSION@
ARCH=@ARCH@
PAYLOAD_SIZE=@PAYLOAD_SIZE@
PAYLOAD_SHA256=@PAYLOAD_SHA256@
PAYLOAD_LINE=@PAYLOAD_LINE@

# Failure codes (0 and 1 are the updater's success codes).
E_USAGE=2
E_RIGHTS=3
E_DAMAGED=4
E_INSTALL=5
E_SYSTEM=6

background=0
say() {
    [ "$background" = 1 ] || printf '%s\n' "$*"
}
fail() {
    code=$1
    shift
    printf 'pellomar installer: %s\n' "$*" >&2
    exit "$code"
}

self=$(readlink -f -- "$0") || fail $E_SYSTEM "cannot find this installer's own file"

# The package carried, copied out of this file; the trailer after it (if
# any) is left behind.
extract() {
    tail -n "+$PAYLOAD_LINE" -- "$self" | head -c "$PAYLOAD_SIZE" >"$1" || return 1
    [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$PAYLOAD_SHA256" ]
}

installed_version() {
    dpkg-query -W -f='${db:Status-Status} ${Version}\n' "$PACKAGE" 2>/dev/null |
        sed -n 's/^installed //p'
}

case "${1:-}" in
    -background)
        background=1
        ;;
    "") ;;
    --version)
        printf '%s\n' "$VERSION"
        exit 0
        ;;
    --extract)
        [ $# -eq 2 ] || fail $E_USAGE "usage: $0 --extract FILE"
        extract "$2" || fail $E_DAMAGED "the package in this installer is damaged"
        exit 0
        ;;
    -h | --help)
        sed -n '/^set -u/q;2,$s/^# \{0,1\}//p' "$self"
        exit 0
        ;;
    *)
        fail $E_USAGE "unknown argument: $1 (try --help)"
        ;;
esac
[ $# -le 1 ] || fail $E_USAGE "too many arguments (try --help)"

command -v dpkg >/dev/null 2>&1 || fail $E_SYSTEM "this installer needs a Debian-based system (dpkg)"
machine=$(dpkg --print-architecture)
[ "$machine" = "$ARCH" ] || fail $E_SYSTEM "this installer is for $ARCH, the system is $machine"

# Nothing to do: answered without asking for rights.
current=$(installed_version)
if [ -n "$current" ] && dpkg --compare-versions "$current" ge "$VERSION"; then
    say "沛洛备份 $current is installed already; nothing changed."
    exit 0
fi

# Installing takes the administrator's rights: a user's updater asks for
# them through polkit (a password dialog on the desktop), a terminal through
# sudo.
if [ "$(id -u)" -ne 0 ]; then
    if command -v pkexec >/dev/null 2>&1 && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        exec pkexec "$self" "$@"
    fi
    if [ "$background" = 0 ] && [ -t 0 ] && command -v sudo >/dev/null 2>&1; then
        exec sudo -- "$self" "$@"
    fi
    fail $E_RIGHTS "installing needs administrator rights (run as root, or install pkexec)"
fi

work=$(mktemp -d) || fail $E_SYSTEM "cannot make a temporary folder"
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
deb="$work/${PACKAGE}_${VERSION}_${ARCH}.deb"
extract "$deb" || fail $E_DAMAGED "the package in this installer is damaged"
chmod 644 "$deb"

say "Installing 沛洛备份 $VERSION ..."
export DEBIAN_FRONTEND=noninteractive
if command -v apt-get >/dev/null 2>&1; then
    # apt fetches what the package depends on when the system lacks it.
    if [ "$background" = 1 ]; then
        apt-get install -y -q --no-install-recommends "$deb" >&2
    else
        apt-get install -y --no-install-recommends "$deb"
    fi
else
    dpkg -i "$deb" >&2
fi || fail $E_INSTALL "the package could not be installed"

[ "$(installed_version)" = "$VERSION" ] || fail $E_INSTALL "the package is not installed after all"
say "沛洛备份 $VERSION is installed."
exit 1
