#!/usr/bin/env bash
# Key pairs made beforehand by Debian's ssh-keygen, which the ssh-keygen stand-in of the key
# generation tests hands out: id_ed25519 and id_rsa (4096 bits), each with its .pub.
set -euo pipefail
out=$1
rm -rf "$out"
mkdir -p "$out"
ssh-keygen -q -N '' -t ed25519 -C prepared -f "$out/id_ed25519"
ssh-keygen -q -N '' -t rsa -b 4096 -C prepared -f "$out/id_rsa"
# What `ssh-keygen -lf` says of the public keys: bits, fingerprint, comment and type.
ssh-keygen -lf "$out/id_ed25519.pub" >"$out/id_ed25519.fingerprint"
