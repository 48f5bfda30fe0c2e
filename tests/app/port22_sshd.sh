#!/usr/bin/env bash
# Debian's OpenSSH server on 127.0.0.1 port 22, the port the program's self-test probes, for the
# end-to-end tests of the console mode. Nothing is installed or started as a service of this machine.
#
#   port22_sshd.sh start STATE_DIR
#       when port 22 is free and Debian's sshd can bind it, starts sshd -D in the background and
#       writes STATE_DIR/greeting (its identification line) and STATE_DIR/pid; when port 22 is
#       already in use, writes STATE_DIR/taken and starts nothing; otherwise (no right to bind
#       the port, sshd missing) leaves both out, and the tests serve a scripted greeting themselves
#   port22_sshd.sh stop STATE_DIR
#       stops it and removes STATE_DIR and its temporary folder
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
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
  if [ -f "$state/home" ]; then rm -rf "$(cat "$state/home")"; fi
  rm -rf "$state"
}

# "taken", "free" or "denied" for 127.0.0.1 port 22.
port_state() {
  python3 - <<'PY'
import errno, socket
s = socket.socket()
try:
    s.bind(("127.0.0.1", 22))
    print("free")
except OSError as e:
    print("taken" if e.errno == errno.EADDRINUSE else "denied")
finally:
    s.close()
PY
}

read_greeting() {
  python3 - <<'PY'
import socket
try:
    s = socket.create_connection(("127.0.0.1", 22), timeout=3)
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
  stop_server
  mkdir -p "$state"
  case "$(port_state)" in
    taken)
      echo "port 22 on 127.0.0.1 is already in use on this machine" | tee "$state/taken"
      return 0 ;;
    denied)
      echo "port22_sshd.sh: no right to bind port 22; the tests serve a scripted greeting"
      return 0 ;;
  esac
  if [ ! -x "$sshd" ]; then
    echo "port22_sshd.sh: $sshd is missing; the tests serve a scripted greeting"
    return 0
  fi
  local home
  home=$(mktemp -d /tmp/olvarin-sshd22.XXXXXX)
  chmod 755 "$home"
  echo "$home" >"$state/home"
  ssh-keygen -q -t ed25519 -N '' -C olvarin-test -f "$home/host_key" >/dev/null
  cat >"$home/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port 22
HostKey $home/host_key
PidFile $home/sshd.pid
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication no
AuthorizedKeysFile none
StrictModes no
LogLevel ERROR
CONF
  local run_as=()
  if [ "$(id -u)" -eq 0 ]; then
    # As root sshd wants its privilege-separation user; as nobody it serves without one, keeping
    # only the right to bind a low port.
    chown nobody:nogroup "$home" "$home/host_key" "$home/host_key.pub"
    run_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups
            --inh-caps=+net_bind_service --ambient-caps=+net_bind_service)
  fi
  LD_LIBRARY_PATH=$sshd_root/usr/lib/x86_64-linux-gnu \
    "${run_as[@]}" "$sshd" -D -e -f "$home/sshd_config" </dev/null >"$state/sshd.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$state/pid"
  local greeting=""
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    greeting=$(read_greeting)
    [ -n "$greeting" ] && break
    sleep 0.1
  done
  if [ -n "$greeting" ]; then
    printf '%s\n' "$greeting" >"$state/greeting"
    echo "real sshd on 127.0.0.1:22 (pid $pid): $greeting"
    return 0
  fi
  echo "port22_sshd.sh: Debian's sshd did not serve port 22; the tests serve a scripted greeting:"
  cat "$state/sshd.log" || true
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  rm -f "$state/pid"
}

case "$action" in
  start) start_server ;;
  stop) stop_server ;;
  *) echo "usage: port22_sshd.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
