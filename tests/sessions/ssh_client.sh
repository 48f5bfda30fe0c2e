#!/usr/bin/env bash
# Debian's ssh client connected to Debian's sshd on 127.0.0.1, held open: it waits at the host-key
# question on a pseudo-terminal, so the TCP connection stays established without signing in. The
# server is one of tests/support/real_sshd.sh of its own, without a login grace time, so the
# connection lasts however long the tests before it take.
#
#   ssh_client.sh start STATE_DIR
#       writes STATE_DIR/sshd/port (the server's port) and STATE_DIR/client_port (the client's local
#       port) once the connection is established
#   ssh_client.sh start STATE_DIR PORT
#       the same towards a server already listening on 127.0.0.1 PORT, from the machine's first
#       non-loopback IPv4 address when it has one (the traffic stays on the loopback interface), so
#       that the client's address is one that can be blocked; writes STATE_DIR/client_address too
#   ssh_client.sh stop STATE_DIR
set -euo pipefail

action=${1:?start or stop}
state=${2:?state folder}
real_sshd=$(cd "$(dirname "$0")/../support" && pwd)/real_sshd.sh

stop_client() {
  if [ -f "$state/pid" ]; then
    local pid
    pid=$(cat "$state/pid")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  if [ -d "$state/sshd" ]; then bash "$real_sshd" stop "$state/sshd"; fi
  rm -rf "$state"
}

start_client() {
  local port=${1:-} source=127.0.0.1
  stop_client
  mkdir -p "$state"
  if [ -z "$port" ]; then
    echo "LoginGraceTime 0" >"$state/sshd_extra_config"
    bash "$real_sshd" start "$state/sshd" "$state/sshd_extra_config"
    port=$(cat "$state/sshd/port")
  else
    local found
    found=$(ip -4 -o addr show scope global 2>/dev/null | awk '{split($4, a, "/"); print a[1]; exit}')
    [ -n "$found" ] && source=$found
  fi
  echo "$source" >"$state/client_address"
  # The holder answers nothing and ends the client (its child on the terminal) when it is stopped.
  python3 - "$port" "$state" "$source" >"$state/client.log" 2>&1 </dev/null <<'PY' &
import os, pty, signal, sys
port, state, source = sys.argv[1], sys.argv[2], sys.argv[3]
pid, fd = pty.fork()
if pid == 0:
    os.execvp("ssh", ["ssh", "-F", "/dev/null", "-p", port, "-b", source,
                      "-o", "StrictHostKeyChecking=ask", "-o", "UserKnownHostsFile=/dev/null",
                      "-o", "GlobalKnownHostsFile=/dev/null", "-o", "ConnectTimeout=10",
                      "olvarin-probe@127.0.0.1"])
def end(*_):
    try:
        os.kill(pid, signal.SIGKILL)
    except OSError:
        pass
    sys.exit(0)
signal.signal(signal.SIGTERM, end)
with open(os.path.join(state, "ssh.pid"), "w") as f:
    f.write(str(pid))
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    sys.stdout.write(data.decode("latin-1"))
    sys.stdout.flush()
os.waitpid(pid, 0)
PY
  echo $! >"$state/pid"

  # The client's end of an established connection to the server's port, from the kernel's table.
  local client_port=""
  for _ in $(seq 100); do
    client_port=$(python3 - "$port" <<'PY'
import sys
server = int(sys.argv[1])
for line in open("/proc/net/tcp").readlines()[1:]:
    fields = line.split()
    local, remote, st = fields[1], fields[2], fields[3]
    if st == "01" and int(remote.split(":")[1], 16) == server and remote.split(":")[0] == "0100007F":
        print(int(local.split(":")[1], 16))
        break
PY
)
    # Wait for the host-key question, so the key exchange is over and the connection sits idle.
    if [ -n "$client_port" ] && grep -q "continue connecting" "$state/client.log" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$client_port" ]; then
    echo "ssh_client.sh: no established connection to port $port" >&2
    cat "$state/client.log" >&2 || true
    stop_client
    exit 1
  fi
  echo "$client_port" >"$state/client_port"
  echo "ssh client connected from $source:$client_port to port $port"
}

case "$action" in
  start) start_client "${3:-}" ;;
  stop) stop_client ;;
  *) echo "usage: ssh_client.sh start|stop STATE_DIR" >&2; exit 2 ;;
esac
