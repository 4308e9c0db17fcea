#!/usr/bin/env bash
# make_test_pki.sh DIR: the certificates of the TLS tests, made in DIR with
# the openssl tool: two authorities, "ca" (which the tests trust) and "other"
# (which nobody trusts), and server certificates with their keys (NAME.pem,
# NAME.key): good (127.0.0.1 and localhost), wrong_name (other.example),
# expired, not_yet_valid (both otherwise good) and untrusted (good, but
# issued by "other"). ca.der is the trusted authority in DER form, for the
# Windows store.
set -euo pipefail
cd "$1"
cat >ca.cnf <<EOF
[ req ]
distinguished_name = dn
prompt = no
[ dn ]
CN = Orva Test CA
[ ca_ext ]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ ca ]
default_ca = test_ca
[ test_ca ]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
unique_subject = no
[ any ]
commonName = supplied
[ good ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
[ wrong_name ]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:other.example
EOF
mkdir -p issued
: >index.txt
echo 01 >serial
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
# The authorities sign with RSA: under Wine (the Windows test) crypt32 once
# refused a valid ECDSA signature of a server certificate
# (TRUST_E_CERT_SIGNATURE) while others by the same authority passed.
authority() {
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null
  openssl req -x509 -config ca.cnf -extensions ca_ext -key "$1.key" -subj "/CN=$2" -days 3650 -out "$1.pem"
}
# leaf NAME AUTHORITY EXTENSIONS DATES...
leaf() {
  local name=$1 authority=$2 ext=$3
  shift 3
  key "$name.key"
  openssl req -new -config ca.cnf -key "$name.key" -subj "/CN=$name" -out "$name.csr"
  openssl ca -batch -notext -config ca.cnf -cert "$authority.pem" -keyfile "$authority.key" \
    -extensions "$ext" -in "$name.csr" -out "$name.pem" "$@" 2>/dev/null
}
authority ca "Orva Test CA"
authority other "Orva Untrusted CA"
leaf good ca good -days 30
leaf wrong_name ca wrong_name -days 30
leaf expired ca good -startdate 20200101000000Z -enddate 20200201000000Z
leaf not_yet_valid ca good -startdate 20990101000000Z -enddate 20990201000000Z
leaf untrusted other good -days 30
openssl x509 -in ca.pem -outform DER -out ca.der
