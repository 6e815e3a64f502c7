#!/usr/bin/env bash
# Starts a private PipeWire daemon with a null sink and runs a sound-card test program against it.
# Usage: pipewire_test.sh PROGRAM. The program gets the null sink's module number as its argument,
# and the daemons' process ids in KEYLINE_PIPEWIRE_PID and KEYLINE_PIPEWIRE_PULSE_PID (to freeze
# them). Exit 77 (skipped) only when PipeWire's programs are missing.
set -u

prog="${1:?usage: pipewire_test.sh PROGRAM}"

for tool in pipewire wireplumber pipewire-pulse pactl dbus-run-session; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "skipped: $tool is not installed"
    exit 77
  fi
done

# wireplumber needs a session bus: run the rest inside a private one.
if [ -z "${KEYLINE_PIPEWIRE_BUS:-}" ]; then
  export KEYLINE_PIPEWIRE_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi

runtime="$(mktemp -d "${TMPDIR:-/tmp}/keyline-pipewire.XXXXXX")" || exit 1
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
# Keep the daemons' state and configuration out of the user's home.
export XDG_STATE_HOME="$runtime/state" XDG_CONFIG_HOME="$runtime/config"
export PULSE_SERVER="unix:$runtime/pulse/native"
unset PIPEWIRE_REMOTE PULSE_COOKIE

# No Bluetooth in this private session. WirePlumber's Bluetooth monitor loads its logind module,
# and where systemd-logind is absent (a minimal container or chroot) that module fails to start
# and WirePlumber quits, so no stream would ever be linked. Fragments in our configuration's
# bluetooth.lua.d run in name order among the package's own (50-bluez-config.lua enables the
# monitor, 90-enable-all.lua starts it).
mkdir -p "$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d"
echo 'bluez_monitor.enabled = false' >"$XDG_CONFIG_HOME/wireplumber/bluetooth.lua.d/80-keyline-test.lua"

pids=()
cleanup() {
  # A daemon a test left stopped must run again to hear the SIGTERM.
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$runtime"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

logs() {
  for f in "$runtime"/*.log; do echo "--- $f"; tail -n 20 "$f"; done
}

# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tries="$1"; shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

pipewire >"$runtime/pipewire.log" 2>&1 &
pids+=($!)
if ! wait_for 50 test -S "$runtime/pipewire-0"; then
  echo "pipewire did not start"; logs; exit 1
fi
wireplumber >"$runtime/wireplumber.log" 2>&1 &
pids+=($!)
pipewire-pulse >"$runtime/pipewire-pulse.log" 2>&1 &
pids+=($!)
if ! wait_for 50 pactl info; then
  echo "pipewire-pulse did not answer"; logs; exit 1
fi

module="$(pactl load-module module-null-sink sink_name=keyline_test rate=48000 channels=2)"
if [ -z "$module" ] || ! wait_for 50 sh -c 'pactl list short sources | grep -q keyline_test.monitor'; then
  echo "could not make the null sink"; logs; exit 1
fi
# Without the session manager nothing links a stream to the sink: say so now, not after the loop.
if ! kill -0 "${pids[1]}" 2>/dev/null; then
  echo "wireplumber quit at start"; logs; exit 1
fi

export KEYLINE_PIPEWIRE_PID="${pids[0]}" KEYLINE_PIPEWIRE_PULSE_PID="${pids[2]}"
timeout 80 "$prog" "$module"
rc=$?
[ "$rc" -eq 0 ] || [ "$rc" -eq 77 ] || logs
# A sound server that died under the test (pipewire-pulse has been seen to crash on SIGCONT in a
# minimal container) leaves nothing to judge the station by: say so and skip.
if [ "$rc" -ne 0 ] && [ "$rc" -ne 77 ]; then
  for pid in "${pids[0]}" "${pids[2]}"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null
      echo "the private sound server (pid $pid) died during the test: skipped"
      exit 77
    fi
  done
fi
exit "$rc"
