#!/usr/bin/env bash
# On a fresh Debian 12 (../shared/tools/fresh-debian.sh . -- scripts/check-deb.sh): starts ./run as
# the README says and installs its build with cmake --install; builds the package, takes every -dev
# package away, installs the package with apt-get, runs both programs from their installed paths,
# validates its AppStream data, checks it with lintian, removes it and checks that nothing of it is
# left. Prints what it measured.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
fail=0
bad() { echo "FAIL: $*"; fail=1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(Keyline VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")

# The README's way: ./run prints the program's output (the build's goes to a log), and the tree
# it built installs anywhere.
t0=$(date +%s)
"$top/run" --version >"$work/run.out" 2>"$work/run.err" || bad "./run --version failed: $(cat "$work/run.err")"
t1=$(date +%s)
echo "./run --version in $((t1 - t0)) s printed: $(cat "$work/run.out")"
[ "$(cat "$work/run.out")" = "keyline $version" ] || bad "./run --version printed more than the version"
[ "$(wc -l <"$work/run.err")" -le 2 ] || { bad "./run wrote $(wc -l <"$work/run.err") lines besides"; cat "$work/run.err"; }
if cmake --install "$top/build" --prefix "$work/tree" >"$work/install.log" 2>&1; then
  for f in bin/keyline bin/keyline-modem share/man/man1/keyline.1.gz share/man/man1/keyline-modem.1.gz \
           share/doc/keyline/changelog.gz share/metainfo/org.example.keyline.metainfo.xml; do
    [ -s "$work/tree/$f" ] || bad "cmake --install after ./run: no $f"
  done
  echo "cmake --install after ./run: $(cd "$work/tree" && find . -type f | wc -l) files"
else
  bad "cmake --install after ./run: $(tail -n 5 "$work/install.log")"
fi

t0=$(date +%s)
deb=$("$top/scripts/build-deb.sh" | tail -n 1)
t1=$(date +%s)
echo "built $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB) in $((t1 - t0)) s"
echo "depends: $(dpkg-deb -f "$deb" Depends)"

# The tools of the checks, before the snapshot of what is installed.
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends lintian appstream >/dev/null 2>&1 ||
  bad "lintian and appstream could not be installed"

# A system that has never built Keyline: every -dev package goes (but dpkg-dev, Debian's packaging
# tools, which lintian needs), and the fonts the build's set-up installed, so that the package's
# own dependencies are all that the programs can lean on.
dev=$(dpkg-query -W -f='${Package} ${Status}\n' |
  awk '$1 ~ /-dev$/ && $1 != "dpkg-dev" && / installed$/ { print $1 }' | tr '\n' ' ')
# shellcheck disable=SC2086
$sudo apt-get purge -y -qq $dev fonts-liberation >/dev/null 2>&1 || bad "could not remove the -dev packages"
$sudo apt-get autoremove --purge -y -qq >/dev/null 2>&1 || true
before=$(mktemp)
dpkg-query -W -f='${Package} ${Status}\n' | awk '/ installed$/ { print $1 }' | sort >"$before"
left_dev=$(grep -- '-dev$' "$before" | grep -vx dpkg-dev | tr '\n' ' ' || true)
[ -z "$left_dev" ] || bad "-dev packages still installed: $left_dev"
echo "removed $(printf '%s' "$dev" | wc -w) -dev packages; none left"
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
after=$(mktemp)
dpkg-query -W -f='${Package} ${Status}\n' | awk '/ installed$/ { print $1 }' | sort >"$after"
added=$(comm -13 "$before" "$after" | tr '\n' ' ')
echo "apt-get installed: $added"
comm -13 "$before" "$after" | grep -qx fonts-liberation || bad "fonts-liberation did not come with the package"
comm -13 "$before" "$after" | grep -- '-dev$' && bad "the package pulled in -dev packages"
dpkg-query -W -f='${Depends}\n' keyline | grep -q -- '-dev\b' && bad "the package depends on a -dev package"
rm -f "$before" "$after"

[ "$(command -v keyline)" = /usr/bin/keyline ] || bad "keyline is not at /usr/bin/keyline"
keyline --help | grep -q -- '--simulate' || bad "keyline --help"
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
for prog in keyline keyline-modem; do
  [ -s "/usr/share/man/man1/$prog.1.gz" ] || bad "no manual page of $prog"
done
out=$(appstreamcli validate --no-net /usr/share/metainfo/org.example.keyline.metainfo.xml 2>&1) ||
  bad "appstreamcli validate: $out"
echo "appstreamcli validate: $(printf '%s\n' "$out" | tail -n 1)"

if command -v lintian >/dev/null; then
  lint=$(lintian --no-tag-display-limit "$deb" 2>&1 || true)
  echo "lintian: $(printf '%s\n' "$lint" | grep -c '^E:') errors, $(printf '%s\n' "$lint" | grep -c '^W:') warnings"
  printf '%s\n' "$lint" | grep -E '^(E|W):' && bad "lintian reports errors or warnings"
else
  bad "lintian is not installed"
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
[ $fail -eq 0 ] && echo "package check passed"
exit $fail
