#!/usr/bin/env bash
# Fetches and unpacks one of Debian's source packages into a folder, through a sources list of
# our own beside apt's: the same archive and suites as the system's deb entries, as deb-src, so
# nothing of the system's apt configuration changes. Prints the unpacked source folder on its last
# line; on failure prints apt's log to stderr and exits 1.
#
#   scripts/fetch-debian-source.sh WORK PACKAGE VERSION
set -euo pipefail
WORK=$1
PACKAGE=$2
VERSION=$3
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

APT_DIR="$WORK/apt"
mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/parts"
: >"$APT_DIR/sources.list"
for Sources in /etc/apt/sources.list.d/*.sources; do
    [ -f "$Sources" ] || continue
    sed -n 's/^Types:.*\bdeb\b.*/Types: deb-src/p; /^Types:/!p' "$Sources" >>"$APT_DIR/parts/debian-src.sources"
    echo >>"$APT_DIR/parts/debian-src.sources"
done
if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb \(.*\)/deb-src \1/p' /etc/apt/sources.list >>"$APT_DIR/sources.list"
fi
APT_OPTS=(-o "Dir::Etc::SourceList=$APT_DIR/sources.list" -o "Dir::Etc::SourceParts=$APT_DIR/parts"
    -o "Dir::State::Lists=$APT_DIR/lists" -o "APT::Sandbox::User=root")
$SUDO apt-get "${APT_OPTS[@]}" update -q >"$WORK/apt-update.log" 2>&1 ||
    { cat "$WORK/apt-update.log" >&2; exit 1; }
(cd "$WORK" && $SUDO apt-get "${APT_OPTS[@]}" source -q "$PACKAGE=$VERSION" >apt-source.log 2>&1) ||
    { cat "$WORK/apt-source.log" >&2; exit 1; }
SRC=$(find "$WORK" -maxdepth 1 -type d -name "$PACKAGE-*" | head -n 1)
[ -n "$SRC" ] || { echo "fetch-debian-source: $PACKAGE did not unpack" >&2; exit 1; }
echo "$SRC"
