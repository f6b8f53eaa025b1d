#!/usr/bin/env bash
# A test PKI made with openssl, for the TLS tests: make_pki.sh DIR
#   DIR/ca.pem             the test CA (also ca.der)
#   DIR/good.{pem,key}     localhost, signed by the CA
#   DIR/expired.{pem,key}  localhost, signed by the CA, valid only in 2020
#   DIR/wrongname.{pem,key} other.test, signed by the CA
#   DIR/unknownca.{pem,key} localhost, signed by another CA nobody trusts
#   DIR/selfsigned.{pem,key} localhost, signed by itself
# Each leaf file holds the certificate only; the CA is never sent.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
quiet() { "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; "$@"; exit 1; }; }

ca() {  # name subject
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days 3650 \
    -subj "/CN=$2" -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
  mkdir -p "$1.db"
  : > "$1.db/index"
  echo 01 > "$1.db/serial"
  cat > "$1.cnf" <<CNF
[ca]
default_ca = this
[this]
database = $1.db/index
serial = $1.db/serial
new_certs_dir = $1.db
certificate = $1.pem
private_key = $1.key
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = copy
[anything]
commonName = supplied
[leaf]
basicConstraints = CA:FALSE
keyUsage = digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
CNF
}

leaf() {  # name issuer dnsname [ca options...]
  local name="$1" issuer="$2" dns="$3"
  shift 3
  quiet openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "/CN=$dns" -addext "subjectAltName=DNS:$dns"
  quiet openssl ca -batch -config "$issuer.cnf" -extensions leaf -in "$name.csr" -out "$name.pem" -notext "$@"
  rm -f "$name.csr"
}

ca ca "Tavrel Test CA"
ca otherca "Unknown Test CA"
leaf good ca localhost -days 3650
leaf expired ca localhost -startdate 20200101000000Z -enddate 20201231000000Z
leaf wrongname ca other.test -days 3650
leaf unknownca otherca localhost -days 3650
quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 3650 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost"
quiet openssl x509 -in ca.pem -outform DER -out ca.der
chmod 0644 ./*.key ./*.pem
