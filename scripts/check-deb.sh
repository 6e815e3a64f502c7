#!/usr/bin/env bash
# On a fresh Debian 12 (../shared/tools/fresh-debian.sh . -- scripts/check-deb.sh): builds the
# package, installs it with apt-get, runs both programs from their installed paths, checks it with
# lintian, removes it and checks that nothing of it is left. Prints what it measured.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
t0=$(date +%s)
deb=$("$top/scripts/build-deb.sh" | tail -n 1)
t1=$(date +%s)
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) in $((t1 - t0)) s"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# A system that has never built Keyline: take the build's -dev packages away first, so that the
# package's own dependencies are all that the programs can lean on.
$sudo apt-get purge -y -qq qt6-base-dev libliquid-dev libfftw3-dev libsndfile1-dev libpulse-dev \
  libxkbcommon-dev >/dev/null 2>&1 || true
$sudo apt-get autoremove -y -qq >/dev/null 2>&1 || true
before=$(mktemp)
dpkg-query -W -f='${Package}\n' | sort >"$before"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
added=$(dpkg-query -W -f='${Package}\n' | sort | comm -13 "$before" - | tr '\n' ' ')
echo "apt-get installed: $added"

fail=0
bad() { echo "FAIL: $*"; fail=1; }
[ "$(command -v keyline)" = /usr/bin/keyline ] || bad "keyline is not at /usr/bin/keyline"
keyline --help | grep -q -- '--simulate' || bad "keyline --help"
work=$(mktemp -d)
printf 'CQ CQ DE KEYLINE K\n' >"$work/in.txt"
keyline-modem encode --mode BPSK --speed 31.25 --carrier 1000 "$work/in.txt" "$work/out.wav" || bad "keyline-modem encode"
decoded=$(keyline-modem decode --mode BPSK --speed 31.25 --carrier 1000 "$work/out.wav") || bad "keyline-modem decode"
echo "keyline-modem decoded: $decoded"
[ "$(printf '%s' "$decoded" | tr -d '\r\n')" = "CQ CQ DE KEYLINE K" ] || bad "decoded '$decoded'"
# The station itself, offscreen on the simulated band, ended by SIGTERM as from a terminal.
# A clean end after SIGTERM is status 0.
rc=0
QT_QPA_PLATFORM=offscreen timeout --preserve-status -s TERM 5 keyline --simulate >"$work/station.log" 2>&1 || rc=$?
[ $rc -eq 0 ] || { bad "keyline --simulate ended with status $rc"; cat "$work/station.log"; }
man -w keyline >/dev/null 2>&1 || [ -s /usr/share/man/man1/keyline.1.gz ] || bad "no manual page"

if command -v lintian >/dev/null || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lintian >/dev/null 2>&1; then
  lint=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
  echo "lintian: $(printf '%s\n' "$lint" | grep -c '^E:') errors, $(printf '%s\n' "$lint" | grep -c '^W:') warnings"
  printf '%s\n' "$lint" | grep -E '^(E|W):' || true
  printf '%s\n' "$lint" | grep -q '^E:' && bad "lintian reports errors"
else
  bad "lintian could not be installed"
fi

files=$(dpkg -L keyline | grep -v '^/\.$' )
$sudo apt-get purge -y -qq keyline >/dev/null
left=""
for f in $files; do
  [ -f "$f" ] && left="$left $f"
done
[ -z "$left" ] || bad "left behind after removal:$left"
dpkg-query -W keyline >/dev/null 2>&1 && bad "still registered after removal"
echo "removed: nothing of the package left"
rm -rf "$work"
[ $fail -eq 0 ] && echo "package check passed"
exit $fail
