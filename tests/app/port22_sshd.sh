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
real_sshd=$(cd "$(dirname "$0")/../support" && pwd)/real_sshd.sh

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

start_server() {
  bash "$real_sshd" stop "$state"
  mkdir -p "$state"
  case "$(port_state)" in
    taken)
      echo "port 22 on 127.0.0.1 is already in use on this machine" | tee "$state/taken"
      return 0 ;;
    denied)
      echo "port22_sshd.sh: no right to bind port 22; the tests serve a scripted greeting"
      return 0 ;;
  esac
  if ! REAL_SSHD_PORT=22 bash "$real_sshd" start "$state"; then
    echo "port22_sshd.sh: Debian's sshd did not serve port 22; the tests serve a scripted greeting"
    bash "$real_sshd" stop "$state"
    mkdir -p "$state"
  fi
}

case "$action" in
  start) start_server ;;
  stop) bash "$real_sshd" stop "$state" ;;
  *) echo "usage: port22_sshd.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
