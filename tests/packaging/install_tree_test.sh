#!/bin/sh
# Installs Keyline into a temporary prefix and checks what an installation holds: both programs,
# a valid desktop entry, the icon, AppStream data, the Debian doc files, and manual pages that say
# what the programs' --help says.
#   usage: install_tree_test.sh BUILD_DIR VERSION
set -u
build=$1
version=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }

for f in bin/keyline bin/keyline-modem share/applications/keyline.desktop \
         share/icons/hicolor/scalable/apps/keyline.svg share/metainfo/keyline.metainfo.xml \
         share/doc/keyline/copyright share/doc/keyline/changelog.gz \
         share/man/man1/keyline.1.gz share/man/man1/keyline-modem.1.gz; do
  [ -s "$prefix/$f" ] || bad "missing $f"
done
[ -x "$prefix/bin/keyline" ] && [ -x "$prefix/bin/keyline-modem" ] || bad "programs not executable"

if command -v desktop-file-validate >/dev/null; then
  out=$(desktop-file-validate "$prefix/share/applications/keyline.desktop" 2>&1) || bad "desktop entry: $out"
else
  bad "desktop-file-validate is not installed"
fi
grep -q '^Categories=.*HamRadio' "$prefix/share/applications/keyline.desktop" || bad "desktop entry not in HamRadio"
grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/keyline.svg" || bad "icon is not SVG"

# The manual pages hold every option and every line of text that --help prints (help2man sets
# them as roff, so compare words with roff's escapes taken out).
for prog in keyline keyline-modem; do
  page=$(gzip -dc "$prefix/share/man/man1/$prog.1.gz" | sed -e 's/\\f[BIRP]//g' -e 's/\\f\\,//g; s/\\\/\\f[BIRP]//g' \
           -e 's/\\-/-/g' -e 's/\\(aq/'"'"'/g' -e 's/\\[,\/]//g' -e 's/^\.[A-Z]* *//')
  help=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$prog" --help) || bad "$prog --help failed"
  for opt in $(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    printf '%s\n' "$page" | grep -q -- "$opt" || bad "$prog.1 lacks $opt"
  done
  # ("Usage:" becomes the page's SYNOPSIS heading.)
  for word in $(printf '%s\n' "$help" | tr -cs "A-Za-z0-9'" '\n' | grep -vx Usage | sort -u); do
    printf '%s\n' "$page" | grep -qi -- "$word" || bad "$prog.1 lacks the word '$word' of --help"
  done
done

# One version, everywhere: both programs and the Debian changelog say the project's.
for prog in keyline keyline-modem; do
  said=$("$prefix/bin/$prog" --version) || bad "$prog --version failed"
  [ "$said" = "$prog $version" ] || bad "$prog --version says '$said', the project is $version"
done
gzip -dc "$prefix/share/doc/keyline/changelog.gz" | head -n 1 | grep -q "^keyline ($version)" || bad "changelog is not at $version"

[ $fail -eq 0 ] && echo "install tree complete: $(cd "$prefix" && find . -type f | wc -l) files"
exit $fail
