#!/usr/bin/env bash
# Makes keys with Debian's ssh-keygen and writes what it says about them, for the key-line tests:
# NAME.pub, NAME.fp (the SHA256 fingerprint ssh-keygen -lf prints), NAME (the private key).
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
cd "$out"
make_key() {  # name, ssh-keygen options...
  local name=$1
  shift
  ssh-keygen -q -N '' -f "$name" "$@"
  ssh-keygen -l -f "$name.pub" | awk '{print $2}' >"$name.fp"
}
make_key ed25519 -t ed25519 -C 'alice@laptop'
make_key ecdsa256 -t ecdsa -b 256 -C 'ecdsa 256 key'
make_key ecdsa384 -t ecdsa -b 384 -C ''
make_key ecdsa521 -t ecdsa -b 521 -C 'bob@desk'
make_key rsa2048 -t rsa -b 2048 -C 'rsa key with  two blanks'
make_key rsa3072 -t rsa -b 3072 -C 'carol'
make_key rsa_pem -t rsa -b 2048 -m PEM -C 'pem'
make_key dsa -t dsa -C 'old dsa'
# A certificate signed by a throw-away CA, and the RFC 4716 form PuTTY writes.
ssh-keygen -q -N '' -t ed25519 -f ca -C ca
ssh-keygen -q -s ca -I test-id -n alice ed25519.pub
ssh-keygen -e -f ed25519.pub >ed25519.rfc4716
ls >manifest.txt
