#!/usr/bin/env bash
# A real OpenSSH server for the tests, on 127.0.0.1 and a free port, with a throw-away config and
# host key. It runs Debian's sshd unpacked by scripts/setup; nothing is installed or started as a
# service of this machine.
#
#   real_sshd.sh start STATE_DIR [EXTRA_CONFIG]
#       starts sshd -D in a background job and writes STATE_DIR/port (the port), STATE_DIR/greeting
#       (the identification line it sends, without CR LF), STATE_DIR/pid and STATE_DIR/sshd.log (its
#       stderr); the lines of the file EXTRA_CONFIG, when given, are added to its sshd_config
#   real_sshd.sh stop STATE_DIR
#       stops it and removes STATE_DIR and its temporary folder
#
# With REAL_SSHD_PORT set it makes one attempt on that port (a port below 1024 keeps the right to
# bind it) instead of looking for a free one.
#
# The ctest fixture "real_sshd" (tests/server/real_sshd.cmake) runs it with STATE_DIR
# <build>/real-sshd; tests read the port and greeting through tests/support/real_sshd.h.
# Every authentication method is off: it serves the protocol's start, not sign-ins.
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
extra_config=${3:-}
top=$(cd "$(dirname "$0")/../.." && pwd)
sshd_root=$(readlink -f "$top/.cache/openssh-server")
sshd=$sshd_root/usr/sbin/sshd

stop_server() {
  if [ -f "$state/pid" ]; then
    local pid
    pid=$(cat "$state/pid")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  # The key and config live outside the build folder so the unprivileged sshd can read them.
  if [ -f "$state/home" ]; then rm -rf "$(cat "$state/home")"; fi
  rm -rf "$state"
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Reads the first "SSH-" line the server sends; empty when none comes within a few seconds.
read_greeting() {
  python3 - "$1" <<'PY'
import socket, sys
try:
    s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=3)
    data = b""
    while b"\n" not in data and len(data) < 8192:
        chunk = s.recv(1024)
        if not chunk:
            break
        data += chunk
    s.close()
    for line in data.split(b"\n"):
        if line.startswith(b"SSH-"):
            print(line.rstrip(b"\r").decode("latin-1"))
            break
except OSError:
    pass
PY
}

start_server() {
  [ -x "$sshd" ] || { echo "real_sshd.sh: $sshd is missing; run scripts/setup" >&2; exit 1; }
  stop_server
  mkdir -p "$state"
  local home
  home=$(mktemp -d /tmp/olvarin-sshd.XXXXXX)
  chmod 755 "$home"
  echo "$home" >"$state/home"
  ssh-keygen -q -t ed25519 -N '' -C olvarin-test -f "$home/host_key" >/dev/null

  local fixed_port=${REAL_SSHD_PORT:-}
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    # As root sshd wants its privilege-separation user; as nobody it serves without one.
    chown nobody:nogroup "$home" "$home/host_key" "$home/host_key.pub"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    if [ -n "$fixed_port" ] && [ "$fixed_port" -lt 1024 ]; then
      run_as+=(--inh-caps=+net_bind_service --ambient-caps=+net_bind_service)
    fi
  fi

  local attempts=(1 2 3 4 5) attempt port
  [ -n "$fixed_port" ] && attempts=(1)
  for attempt in "${attempts[@]}"; do
    port=${fixed_port:-$(free_port)}
    cat >"$home/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $home/host_key
PidFile $home/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication no
AuthorizedKeysFile none
StrictModes no
LogLevel ERROR
EOF
    if [ -n "$extra_config" ]; then cat "$extra_config" >>"$home/sshd_config"; fi
    LD_LIBRARY_PATH=$sshd_root/usr/lib/x86_64-linux-gnu \
      "${run_as[@]}" "$sshd" -D -e -f "$home/sshd_config" </dev/null >"$state/sshd.log" 2>&1 &
    local pid=$!
    echo "$pid" >"$state/pid"
    local greeting=""
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      greeting=$(read_greeting "$port")
      [ -n "$greeting" ] && break
      sleep 0.1
    done
    if [ -n "$greeting" ]; then
      echo "$port" >"$state/port"
      printf '%s\n' "$greeting" >"$state/greeting"
      echo "real sshd on 127.0.0.1:$port (pid $pid): $greeting"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo "real_sshd.sh: attempt $attempt on port $port failed:" >&2
    cat "$state/sshd.log" >&2 || true
  done
  exit 1
}

case "$action" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: real_sshd.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
