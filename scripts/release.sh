#!/usr/bin/env bash
# Makes the release files of the Windows build, as the maker's site serves them to the
# self-update: PlumeriaBridge.zip with the one member PlumeriaBridge.exe (stripped, deflated),
# ver.txt with the version on its first line, PlumeriaBridge.zip.minisig (the maker's minisign
# signature, whose trusted comment names the version and the archive) and SHA256SUMS of them all.
# Refuses a program that needs any DLL beyond Windows' own, since the update replaces that one file
# and nothing beside it.
#
#   scripts/release.sh [WIN_BUILD]     (default: build-win; the files are written into it)
#
#   PLUMERIA_SIGNING_KEY   the maker's minisign secret key file. Without it no signature is
#                          written, and the program refuses the archive. A key made without a
#                          password (minisign -G -W) signs without a prompt; one with a password
#                          is asked for it on the terminal. When the build carries a public key
#                          (PLUMERIA_UPDATE_KEY), the signature is checked against it before the
#                          release is called made.
set -euo pipefail
cd "$(dirname "$0")/.."

WIN_BUILD=${1:-${WIN_BUILD:-build-win}}
EXE="$WIN_BUILD/src/ui/PlumeriaBridge.exe"
[ -f "$EXE" ] || { echo "release: $EXE is not built" >&2; exit 1; }
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$WIN_BUILD/CMakeCache.txt")
[ -n "$VERSION" ] || { echo "release: no project version in $WIN_BUILD/CMakeCache.txt" >&2; exit 1; }

STAGE="$WIN_BUILD/release"
rm -rf "$STAGE"
mkdir -p "$STAGE"
x86_64-w64-mingw32-strip -o "$STAGE/PlumeriaBridge.exe" "$EXE"

# Windows' own libraries only: the system DLLs and the API sets Windows resolves itself.
IMPORTS=$(x86_64-w64-mingw32-objdump -p "$STAGE/PlumeriaBridge.exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | sort -fu)
SYSTEM='^(advapi32|authz|comdlg32|d3d9|d3d11|dwmapi|dwrite|dxgi|gdi32|imm32|iphlpapi|kernel32|msvcrt|netapi32|ole32|oleaut32|shcore|shell32|shlwapi|user32|userenv|uxtheme|version|winhttp|winmm|ws2_32|wtsapi32|api-ms-win-[a-z0-9-]+)\.dll$'
FOREIGN=$(printf '%s\n' "$IMPORTS" | grep -viE "$SYSTEM" || true)
if [ -n "$FOREIGN" ]; then
    echo "release: PlumeriaBridge.exe needs DLLs that Windows does not have:" $FOREIGN >&2
    exit 1
fi
echo "PlumeriaBridge.exe $VERSION imports only Windows' own DLLs:" $IMPORTS

# One deflated member under the name the update looks for; a fixed time stamp, so the same
# program gives the same archive.
python3 - "$STAGE/PlumeriaBridge.exe" "$WIN_BUILD/PlumeriaBridge.zip" <<'PY'
import sys, zipfile
exe, archive = sys.argv[1], sys.argv[2]
info = zipfile.ZipInfo("PlumeriaBridge.exe", date_time=(2020, 1, 1, 0, 0, 0))
info.compress_type = zipfile.ZIP_DEFLATED
info.external_attr = 0o100755 << 16
with open(exe, "rb") as f, zipfile.ZipFile(archive, "w") as z:
    z.writestr(info, f.read(), compresslevel=9)
PY
printf '%s\r\n' "$VERSION" >"$WIN_BUILD/ver.txt"

# The signature: the program installs the archive only when it verifies with the key built into
# it and its trusted comment names exactly this version and this file.
SIGNATURE="$WIN_BUILD/PlumeriaBridge.zip.minisig"
# Nothing of an earlier release may stay beside this one's archive.
rm -f "$SIGNATURE" "$WIN_BUILD/SHA256SUMS"
BUILT_IN_KEY=$(sed -n 's/^PLUMERIA_UPDATE_KEY:STRING=//p' "$WIN_BUILD/CMakeCache.txt" |
    tr -d '[:space:]')
SUMMED=(PlumeriaBridge.zip ver.txt)
if [ -n "${PLUMERIA_SIGNING_KEY:-}" ]; then
    command -v minisign >/dev/null ||
        { echo "release: minisign is not installed (scripts/install-deps.sh)" >&2; exit 1; }
    [ -f "$PLUMERIA_SIGNING_KEY" ] ||
        { echo "release: PLUMERIA_SIGNING_KEY names no file: $PLUMERIA_SIGNING_KEY" >&2; exit 1; }
    minisign -S -s "$PLUMERIA_SIGNING_KEY" -m "$WIN_BUILD/PlumeriaBridge.zip" -x "$SIGNATURE" \
        -t "version=$VERSION file=PlumeriaBridge.zip" >/dev/null ||
        { rm -f "$SIGNATURE"; echo "release: minisign could not sign the archive" >&2; exit 1; }
    if [ -n "$BUILT_IN_KEY" ]; then
        # A secret key that is not the built-in key's other half would make a release that
        # every shop refuses.
        if ! minisign -V -q -P "$BUILT_IN_KEY" -m "$WIN_BUILD/PlumeriaBridge.zip" \
            -x "$SIGNATURE" >/dev/null 2>&1; then
            rm -f "$SIGNATURE"
            echo "release: $PLUMERIA_SIGNING_KEY is not the secret half of the update key built" \
                "into PlumeriaBridge.exe ($BUILT_IN_KEY); nothing signed" >&2
            exit 1
        fi
    else
        echo "release: warning: this build carries no update key (PLUMERIA_UPDATE_KEY): it never" \
            "updates itself" >&2
    fi
    SUMMED+=(PlumeriaBridge.zip.minisig)
else
    echo "release: warning: PLUMERIA_SIGNING_KEY is not set: the archive is not signed, and the" \
        "program refuses an unsigned archive" >&2
fi
(cd "$WIN_BUILD" && sha256sum "${SUMMED[@]}" >SHA256SUMS)
SIGNED=
[ -f "$SIGNATURE" ] && SIGNED=" $SIGNATURE (signed for $VERSION),"
echo "release: $WIN_BUILD/PlumeriaBridge.zip ($(wc -c <"$WIN_BUILD/PlumeriaBridge.zip") bytes)," \
    "$WIN_BUILD/ver.txt ($VERSION),$SIGNED $WIN_BUILD/SHA256SUMS"
