#!/usr/bin/env bash
# Lets Debian's sshd judge the sshd_config texts the sshd_config test wrote: each "accept" case must
# pass `sshd -t` and read (sshd -T) the switches the program read; each "reject" case must fail.
# sshd runs as nobody with a throw-away host key; it only reads files, it never listens.
set -euo pipefail
sshd_root=$(readlink -f "$1")
cases=$2
sshd=$sshd_root/usr/sbin/sshd
export LD_LIBRARY_PATH=$sshd_root/usr/lib/x86_64-linux-gnu
[ -x "$sshd" ] || { echo "no sshd at $sshd" >&2; exit 1; }
[ -s "$cases/cases.txt" ] || { echo "no cases in $cases" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
ssh-keygen -q -N '' -t ed25519 -f "$work/host_key"
chown nobody "$work/host_key"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

failures=0
count=0
while read -r name verdict; do
  [ -n "$name" ] || continue
  count=$((count + 1))
  cp "$cases/$name" "$work/$name"
  chmod 644 "$work/$name"
  if [ "$verdict" = accept ]; then
    if ! as_nobody "$sshd" -t -f "$work/$name" -h "$work/host_key" 2>"$work/err"; then
      echo "FAIL $name: sshd -t refused it: $(cat "$work/err")"
      failures=$((failures + 1))
      continue
    fi
    as_nobody "$sshd" -T -f "$work/$name" -h "$work/host_key" 2>/dev/null |
      grep -E '^(passwordauthentication|pubkeyauthentication) ' | sort >"$work/got"
    sort "$cases/$name.expect" >"$work/want"
    if ! diff -u "$work/want" "$work/got" >"$work/diff"; then
      echo "FAIL $name: sshd reads other switches than the program:"
      cat "$work/diff"
      failures=$((failures + 1))
    fi
  else
    if as_nobody "$sshd" -t -f "$work/$name" -h "$work/host_key" 2>/dev/null; then
      echo "FAIL $name: sshd -t accepted a value the program counts as unknown"
      failures=$((failures + 1))
    fi
  fi
done <"$cases/cases.txt"
echo "$count cases, $failures failures"
[ "$failures" -eq 0 ]
