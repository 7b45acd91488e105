#!/usr/bin/env bash
# Makes the test-only certificates of the updater tests: a certificate
# authority and a server certificate it signs for 127.0.0.1, both valid for
# a hundred years. The tests' local HTTPS server presents the server
# certificate; the updater under test trusts the authority through its
# test-only hook. Nothing else ever trusts them. Run from the project folder;
# commit tests/app/data/update_*.pem afterwards.
set -euo pipefail
out=tests/app/data
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 36500 \
  -keyout "$tmp/ca.key" -out "$out/update_ca.pem" \
  -subj "/CN=Ovik updater test authority" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

openssl req -newkey rsa:2048 -nodes \
  -keyout "$out/update_server_key.pem" -out "$tmp/server.csr" \
  -subj "/CN=127.0.0.1" 2>/dev/null
cat > "$tmp/ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1
EXT
openssl x509 -req -in "$tmp/server.csr" -CA "$out/update_ca.pem" -CAkey "$tmp/ca.key" \
  -CAserial "$tmp/ca.srl" -CAcreateserial -days 36500 -extfile "$tmp/ext" -out "$out/update_server.pem" 2>/dev/null
echo "wrote $out/update_ca.pem, $out/update_server.pem, $out/update_server_key.pem"
