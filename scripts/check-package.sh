#!/usr/bin/env bash
# Installs a Zentrova package on this machine, checks what it installed, removes it again and checks that
# nothing of it is left. Needs root (or sudo); CI runs it on its Debian 12 machine.
#   scripts/check-package.sh build/zentrova_0.1.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -eq 1 && -f $1 ]] || { echo "usage: $0 PACKAGE.deb" >&2; exit 1; }
deb=$(realpath "$1")
example=$PWD/examples/team-calendar.ics
app_id=app.zentrova.Zentrova

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
installed=0
app_pid=""
cleanup() {
    [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
    # A failed check must not leave the package on the machine for the next run.
    if [[ $installed -eq 1 ]]; then $SUDO apt-get remove -y -qq zentrova >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check-package: $*" >&2
    exit 1
}
step() { echo "== $*"; }
is_installed() { [[ $(dpkg-query -W -f='${Status}' zentrova 2>/dev/null) == "install ok installed" ]]; }

# A package left by an earlier run that stopped halfway would hide what this one installs.
if is_installed; then $SUDO apt-get remove -y -qq zentrova >/dev/null; fi

step "package $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
# The window's summary charts need Qt Charts at run time; a package without it would fail to start.
depends=$(dpkg-deb --field "$deb" Depends)
[[ $depends == *libqt6charts6* ]] || fail "the package does not depend on libqt6charts6"
[[ $depends == *libcurl4* ]] || fail "the package does not depend on libcurl4 (links)"
installed=1
$SUDO apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "install failed"; }
is_installed || fail "the package is not installed after apt-get install"
version=$(dpkg-query -W -f='${Version}' zentrova)

step "installed files"
dpkg-query -L zentrova | sort >"$work/paths"
while read -r path; do [[ -d $path ]] || echo "$path"; done <"$work/paths"
for path in /usr/bin/zentrova /usr/bin/zentrova-export "/usr/share/applications/$app_id.desktop" \
    "/usr/share/metainfo/$app_id.metainfo.xml" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg" \
    "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/icons/hicolor/512x512/apps/$app_id.png"; do
    [[ -f $path ]] || fail "$path is missing"
done
# Some minimal images tell dpkg to skip manual pages, so look for them in the package itself.
dpkg-deb --contents "$deb" >"$work/contents"
for page in zentrova zentrova-export; do
    grep -q " \./usr/share/man/man1/$page\.1\.gz\$" "$work/contents" || fail "no manual page for $page"
done

step "desktop entry and metainfo"
desktop-file-validate "/usr/share/applications/$app_id.desktop"
appstreamcli validate --no-net "/usr/share/metainfo/$app_id.metainfo.xml"

step "zentrova-export --version"
output=$(/usr/bin/zentrova-export --version)
echo "$output"
[[ $output == "zentrova-export ${version%%-*}" ]] || fail "expected version ${version%%-*}"

step "zentrova-export converts the example calendar"
TZ=Europe/Berlin /usr/bin/zentrova-export -o "$work/team.csv" "$example"
head -n 3 "$work/team.csv"
# awk, not wc -l: the last row has no line break after it.
rows=$(($(awk 'END { print NR }' "$work/team.csv") - 1))
echo "($rows rows)"
[[ $rows -gt 0 ]] || fail "the conversion wrote no rows"

step "zentrova finds its library through its RUNPATH"
runpath=$(readelf -d /usr/bin/zentrova | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
echo "RUNPATH $runpath"
[[ $runpath == '$ORIGIN/../lib/'*zentrova ]] || fail "unexpected RUNPATH \"$runpath\""
library=$(env -u LD_LIBRARY_PATH ldd /usr/bin/zentrova | awk '$1 == "libzentrova-app.so" { print $3 }')
echo "libzentrova-app.so => $library"
[[ -n $library && $(realpath "$library") == /usr/lib/*/zentrova/libzentrova-app.so ]] || fail "the program does not resolve its library"

step "zentrova starts offscreen and imports the example calendar"
# The import's log lines come from the application library; waiting for them (rather than sleeping a fixed
# time) keeps a slow machine from failing and a fast one from waiting.
env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen TZ=Europe/Berlin \
    timeout 60 /usr/bin/zentrova "$example" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 300); do
    grep -q '^ICS import complete' "$work/app.log" && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
grep -E '^(Parsed|ICS import complete)' "$work/app.log" || true
grep -Eq '^Parsed [1-9][0-9]* events from file: team-calendar\.ics$' "$work/app.log" &&
    grep -Eq '^ICS import complete\. importedEvents total length: [1-9]' "$work/app.log" || {
    cat "$work/app.log" >&2
    fail "the installed program did not import the example calendar"
}

step "remove"
$SUDO apt-get remove -y -qq zentrova >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "remove failed"; }
installed=0
is_installed && fail "the package is still installed"
left=()
while read -r path; do
    [[ -e $path || -L $path ]] || continue
    # Shared folders (/usr/bin, the icon theme's) stay while another package owns them.
    [[ -d $path ]] && dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$work/paths"
while read -r path; do left+=("$path"); done < <(find /usr -path /usr/local -prune -o -name '*zentrova*' -print)
[[ ${#left[@]} -eq 0 ]] || fail "left behind after removal: ${left[*]}"
echo "nothing left in /usr"
