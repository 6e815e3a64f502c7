#!/usr/bin/env bash
# Installs the Debian packages Keyline needs (only those missing), then configures and builds it.
#   usage: scripts/setup.sh run|test|sanitize|package [cmake --build arguments...]
#   run:      what building and running the station need; builds the programs in build/
#   test:     that, and the test tools; builds everything, tests included, in build/
#             (KEYLINE_WERROR=ON in the environment turns compiler warnings into errors)
#   sanitize: as test, with the address and undefined-behaviour sanitizers, in build-sanitize/
#   package:  that of run, and the packaging tools; builds an installable tree in build-deb/
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-}"
case "$mode" in
  run | test | sanitize | package) shift ;;
  *) echo "usage: scripts/setup.sh run|test|sanitize|package [cmake --build arguments...]" >&2; exit 2 ;;
esac

# Building, and running the window (Arial is drawn in Liberation Sans, its metric twin).
packages=(
  build-essential cmake pkg-config
  qt6-base-dev libxkbcommon-dev
  libliquid-dev libfftw3-dev libsndfile1-dev libpulse-dev libhamlib-dev
  fonts-liberation
)
case "$mode" in
  test | sanitize)
    packages+=(
      libgtest-dev libgmock-dev libbenchmark-dev   # the tests and benchmarks
      clang-14 libclang-rt-14-dev                  # the fuzz test
      clang-format                                 # the layout check of CI
      pipewire pipewire-bin pipewire-pulse wireplumber pulseaudio-utils dbus  # a private sound server
      xvfb xdotool                                 # a real X server and real key and mouse events
      locales                                      # a comma-decimal locale for the settings tests
      desktop-file-utils appstream                 # the installed tree's check
      libhamlib-utils                              # rigctld with its dummy rig, for the rig's PTT
      python3                                      # the script that makes the golden vectors
    )
    ;;
  package)
    packages+=(dpkg-dev file)                      # the dependencies of the binaries
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# For run, what apt-get and the build print goes to a log, shown only when a step fails: the
# terminal is the station's. The other modes show it as it comes.
log=/dev/stdout
if [ "$mode" = run ]; then
  mkdir -p "$top/build"
  log="$top/build/run-setup.log"
  : >"$log"
fi
failed() {
  echo "keyline: $1 failed; its output (also in $log):" >&2
  tail -n 60 "$log" >&2
  exit 1
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "keyline: installing Debian packages: ${missing[*]}" >&2
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  if [ "$mode" = run ]; then
    { $sudo apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } \
      >>"$log" 2>&1 || failed "installing the Debian packages"
  else
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 4 ] && jobs=4
case "$mode" in
  run)
    # A build that takes a while says so once, so that a first start is not a silent wait.
    (sleep 3 >/dev/null 2>&1 && echo "keyline: building in build/ (output in $log) ..." >&2) &
    notice=$!
    # The tests' options are left as they are: a tree that ./test configured keeps its tests.
    { cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >>"$log" 2>&1 ||
        cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DKEYLINE_BUILD_TESTS=OFF -DKEYLINE_BUILD_BENCH=OFF >>"$log" 2>&1; } ||
      { kill "$notice" 2>/dev/null; failed "configuring the build"; }
    cmake --build "$top/build" -j "$jobs" --target keyline keyline-modem "$@" >>"$log" 2>&1 ||
      { kill "$notice" 2>/dev/null; failed "the build"; }
    kill "$notice" 2>/dev/null || true
    wait "$notice" 2>/dev/null || true
    ;;
  test)
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKEYLINE_BUILD_TESTS=ON -DKEYLINE_BUILD_BENCH=ON -DKEYLINE_WERROR="${KEYLINE_WERROR:-OFF}" >/dev/null
    cmake --build "$top/build" -j "$jobs" "$@"
    ;;
  sanitize)
    # The tests only: the benchmarks measure speed, which the sanitizers take away.
    cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKEYLINE_BUILD_TESTS=ON -DKEYLINE_BUILD_BENCH=OFF -DKEYLINE_SANITIZE=ON \
      -DKEYLINE_WERROR="${KEYLINE_WERROR:-OFF}" >/dev/null
    cmake --build "$top/build-sanitize" -j "$jobs" "$@"
    ;;
  package)
    # Debian's hardening flags, as a package built by Debian's own tools would have them.
    export DEB_BUILD_MAINT_OPTIONS=hardening=+all
    CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
    LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
    export CXXFLAGS CFLAGS LDFLAGS
    cmake -S "$top" -B "$top/build-deb" -DCMAKE_BUILD_TYPE=Release \
      -DKEYLINE_BUILD_TESTS=OFF -DKEYLINE_BUILD_BENCH=OFF >/dev/null
    cmake --build "$top/build-deb" -j "$jobs" "$@"
    ;;
esac
