#!/usr/bin/env bash
# A test certificate authority and a server certificate for one host name, for the end-to-end
# update test: the test server presents the certificate for the program's own HTTPS update address
# and the test trusts the authority in the Wine prefix for as long as it runs.
#
#   update_site.sh STATE_DIR HOST
#       writes STATE_DIR/ca.der, STATE_DIR/site.pem, STATE_DIR/site.key and STATE_DIR/host
set -euo pipefail
state=${1:?state folder}
host=${2:?host name}
rm -rf "$state"
mkdir -p "$state"
cd "$state"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -keyout ca.key -out ca.pem -subj "/CN=Olvarin end-to-end test root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout site.key -out site.csr -subj "/CN=$host" 2>/dev/null
printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n' "$host" >site.ext
openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile site.ext -out site.pem 2>/dev/null
openssl x509 -in ca.pem -outform der -out ca.der
rm -f ca.key site.csr site.ext ca.srl
printf '%s' "$host" >host
echo "test certificate for $host in $state"
