#!/bin/bash
# Installs Keyline into a temporary prefix and checks what an installation holds: both programs,
# a valid desktop entry, the icon, valid AppStream data, the Debian doc files, and manual pages
# with a synopsis and the exit status that name every option --help names, and no other.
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
         share/icons/hicolor/scalable/apps/keyline.svg share/metainfo/org.example.keyline.metainfo.xml \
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

if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$prefix/share/metainfo/org.example.keyline.metainfo.xml" 2>&1) ||
    bad "AppStream data: $out"
else
  bad "appstreamcli is not installed"
fi

# The manual pages, as man sets them: a SYNOPSIS and an EXIT STATUS, and the same options as
# --help (each way round, so that neither can drift from the other).
for prog in keyline keyline-modem; do
  page=$(gzip -dc "$prefix/share/man/man1/$prog.1.gz" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g')
  help=$(QT_QPA_PLATFORM=offscreen "$prefix/bin/$prog" --help) || bad "$prog --help failed"
  for section in '.SH NAME' '.SH SYNOPSIS' '.SH OPTIONS' '.SH "EXIT STATUS"'; do
    printf '%s\n' "$page" | grep -qx -- "$section" || bad "$prog.1 has no $section"
  done
  in_help=$(printf '%s\n' "$help" | grep -o -- '--[a-z][a-z-]*' | sort -u)
  in_page=$(printf '%s\n' "$page" | grep -v '^\.\\"' | grep -o -- '--[a-z][a-z-]*' | sort -u)
  for opt in $(comm -23 <(printf '%s\n' "$in_help") <(printf '%s\n' "$in_page")); do bad "$prog.1 lacks $opt"; done
  for opt in $(comm -13 <(printf '%s\n' "$in_help") <(printf '%s\n' "$in_page")); do
    bad "$prog.1 names $opt, which --help does not"
  done
  printf '%s\n' "$page" | grep -q "^\.TH .*\"$prog $version\"" || bad "$prog.1 is not at version $version"
done
# keyline's rig options that only go with --rig-model are set under it.
gzip -dc "$prefix/share/man/man1/keyline.1.gz" | sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g' |
  awk '/^\.BI --rig-model/ { m = 1 } m && /^\.RS/ { rs = 1 } rs && /^\.BI --rig-(port|speed)/ { n++ }
       rs && /^\.RE/ { exit } END { exit n == 2 ? 0 : 1 }' || bad "keyline.1: --rig-port and --rig-speed are not under --rig-model"

# One version, everywhere: both programs and the Debian changelog say the project's.
for prog in keyline keyline-modem; do
  said=$("$prefix/bin/$prog" --version) || bad "$prog --version failed"
  [ "$said" = "$prog $version" ] || bad "$prog --version says '$said', the project is $version"
done
gzip -dc "$prefix/share/doc/keyline/changelog.gz" | head -n 1 | grep -q "^keyline ($version)" || bad "changelog is not at $version"

[ $fail -eq 0 ] && echo "install tree complete: $(cd "$prefix" && find . -type f | wc -l) files"
exit $fail
