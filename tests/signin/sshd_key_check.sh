#!/usr/bin/env bash
# Lets Debian's sshd judge the key-option cases the key-options test wrote ("accept" or "refuse",
# the key type, the options field): every case gets a key pair of its own and one authorized_keys
# line, and Debian's ssh client signs in with it. A case the program accepts must sign in; one it
# refuses must be refused.
#
# sshd runs as nobody on 127.0.0.1 with a throw-away host key and signs in only nobody, the account
# it runs as. UsePAM yes is what lets it: without PAM it refuses nobody as a locked account (its
# password field is "*"); PAM's own checks pass, and nologin then ends the session at once.
set -euo pipefail
sshd_root=$(readlink -f "$1")
cases=$2/cases.txt
sshd=$sshd_root/usr/sbin/sshd
export LD_LIBRARY_PATH=$sshd_root/usr/lib/x86_64-linux-gnu
[ -x "$sshd" ] || { echo "no sshd at $sshd" >&2; exit 1; }
[ -s "$cases" ] || { echo "no cases in $cases" >&2; exit 1; }

work=$(mktemp -d /tmp/olvarin-keyopts.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
ssh-keygen -q -N '' -t ed25519 -f "$work/host_key"
chown nobody "$work/host_key"

count=0
: >"$work/authorized_keys"
while IFS=$'\t' read -r verdict type options; do
  [ -n "$verdict" ] || continue
  count=$((count + 1))
  ssh-keygen -q -N '' -t "$type" -C "case $count" -f "$work/key$count"
  printf '%s\n' "$verdict" >"$work/verdict$count"
  printf '%s\n' "$options" >"$work/options$count"
  if [ -n "$options" ]; then
    printf '%s %s\n' "$options" "$(cat "$work/key$count.pub")" >>"$work/authorized_keys"
  else
    cat "$work/key$count.pub" >>"$work/authorized_keys"
  fi
done <"$cases"
chmod 644 "$work/authorized_keys"

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_key
PidFile none
UsePAM yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile $work/authorized_keys
StrictModes no
MaxStartups 64
MaxAuthTries 2
LogLevel DEBUG1
EOF
chmod 644 "$work/sshd_config"
setpriv --reuid=nobody --regid=nogroup --clear-groups "$sshd" -D -e -f "$work/sshd_config" \
  </dev/null >"$work/sshd.log" 2>&1 &
pid=$!
for _ in $(seq 50); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 1).close()" 2>/dev/null && break
  sleep 0.1
done

# Prints "accept" when the key signed in (the remote command's exit code comes back, nologin's 1
# included), "refuse" when sshd turned the key down, "error" when ssh itself failed.
sign_in() {
  local n=$1 extra=() status=0
  grep -q '^ssh-dss ' "$work/key$n.pub" && extra=(-o PubkeyAcceptedAlgorithms=+ssh-dss)
  ssh -F /dev/null -i "$work/key$n" "${extra[@]}" -o IdentitiesOnly=yes -o BatchMode=yes \
    -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o PreferredAuthentications=publickey \
    -o ConnectTimeout=10 -o LogLevel=ERROR -p "$port" nobody@127.0.0.1 true </dev/null >/dev/null \
    2>"$work/client$n" || status=$?
  if [ "$status" -ne 255 ]; then
    echo accept
  elif grep -q "Permission denied" "$work/client$n"; then
    echo refuse
  else
    echo error
  fi
}
export -f sign_in
export work port
seq "$count" | xargs -P 8 -I{} bash -c 'sign_in {} >"$work/got{}"'

failures=0
for n in $(seq "$count"); do
  want=$(cat "$work/verdict$n")
  got=$(cat "$work/got$n")
  if [ "$want" != "$got" ]; then
    echo "FAIL case $n ($(cat "$work/options$n")): the program says $want, sshd says $got"
    sed 's/^/  client: /' "$work/client$n"
    failures=$((failures + 1))
  fi
done
if [ "$failures" -ne 0 ]; then
  grep -a -i "key option\|expired\|cert-authority\|principals\|not permitted\|Accepted\|Failed" "$work/sshd.log" |
    sed 's/^/  sshd: /' | tail -60
fi
echo "$count cases, $failures failures"
[ "$failures" -eq 0 ]
