#!/usr/bin/env bash
# Makes the certificate and key of the tests' local HTTPS server (the lyrics
# service they stand in for), under tests/support/tls/. Test use only: the
# key is public by being committed, and only a test adds this certificate to
# what it trusts. Valid from 2000 to 2120, so no machine's clock makes it
# "not yet valid". Needs the openssl command; run again to replace them.
set -euo pipefail
out="$(cd "$(dirname "$0")/.." && pwd)/tests/support/tls"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat > "$work/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
dir = $work
database = $work/index.txt
new_certs_dir = $work
serial = $work/serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
[req]
distinguished_name = dn
prompt = no
[dn]
CN = localhost
[ext]
subjectAltName = DNS:localhost,IP:127.0.0.1
basicConstraints = critical,CA:TRUE
keyUsage = critical,digitalSignature,keyCertSign
extendedKeyUsage = serverAuth
CNF
: > "$work/index.txt"
echo 01 > "$work/serial"
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$out/server.key" 2>/dev/null
openssl req -new -key "$out/server.key" -config "$work/ca.cnf" -out "$work/req.csr"
openssl ca -batch -selfsign -config "$work/ca.cnf" -keyfile "$out/server.key" \
  -startdate 20000101000000Z -enddate 21200101000000Z -extensions ext -extfile "$work/ca.cnf" \
  -in "$work/req.csr" -out "$work/cert.pem" 2>/dev/null
openssl x509 -in "$work/cert.pem" -out "$out/server.pem"
echo "written: $out/server.pem, $out/server.key"
