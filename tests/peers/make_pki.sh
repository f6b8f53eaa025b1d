#!/usr/bin/env bash
# A test PKI made with openssl, for the TLS tests: make_pki.sh DIR
#   DIR/ca.pem             the test CA (also ca.der)
#   DIR/good.{pem,key}     localhost, signed by the CA
#   DIR/expired.{pem,key}  localhost, signed by the CA, valid only in 2020
#   DIR/wrongname.{pem,key} other.test, signed by the CA
#   DIR/unknownca.{pem,key} localhost, signed by another CA nobody trusts
#   DIR/selfsigned.{pem,key} localhost, signed by itself
# and for the rules on names and strength, signed by the CA (names.key is
# the key of every one whose own key is not the point):
#   star_com *.com, star_test *.test, partial f*.tavrel.test,
#   star_tavrel *.tavrel.test, star_couk *.co.uk,
#   ip         IP 127.0.3.10 and ::1 (CN localhost)
#   ipdns      DNS "127.0.3.10", no IP entry
#   ipwild     DNS *.0.3.10 and 127.0.3.*
#   cnonly     no subjectAltName, CN localhost
#   cnonlyip   no subjectAltName, CN 127.0.3.10
#   cnbeside   CN localhost beside a subjectAltName of other.test only
#   md5, sha1  localhost, signed with MD5, with SHA-1
#   rsa1024    localhost with an RSA key of 1,024 bits
#   ec256, ec224 localhost with ECDSA keys on P-256, on P-224
#   sha1chain  localhost under an intermediate CA that the CA signed with
#              SHA-1; the file holds the leaf and the intermediate
#   DIR/Сертификаты/корень.pem  the CA again, under a Cyrillic path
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

# key subject [extension...]: a CSR with that key and subject.
csr() {
  local key="$1" subject="$2" out="$3"
  shift 3
  local ext=()
  for e in "$@"; do ext+=(-addext "$e"); done
  quiet openssl req -new -key "$key" -out "$out" -subj "/CN=$subject" "${ext[@]}"
}
# name key issuer md cn [extension...]
signed() {
  local name="$1" key="$2" issuer="$3" md="$4" cn="$5"
  shift 5
  csr "$key" "$cn" "$name.csr" "$@"
  [ "$key" = "$name.key" ] || cp "$key" "$name.key"
  quiet openssl ca -batch -config "$issuer.cnf" -extensions leaf -in "$name.csr" -out "$name.pem" \
    -notext -days 3650 -md "$md"
  rm -f "$name.csr"
}
quiet openssl genrsa -out names.key 2048
signed star_com names.key ca sha256 "*.com" "subjectAltName=DNS:*.com"
signed star_test names.key ca sha256 "*.test" "subjectAltName=DNS:*.test"
signed partial names.key ca sha256 "f*.tavrel.test" "subjectAltName=DNS:f*.tavrel.test"
signed star_tavrel names.key ca sha256 "*.tavrel.test" "subjectAltName=DNS:*.tavrel.test"
signed star_couk names.key ca sha256 "*.co.uk" "subjectAltName=DNS:*.co.uk"
signed ip names.key ca sha256 localhost "subjectAltName=IP:127.0.3.10,IP:::1"
signed ipdns names.key ca sha256 127.0.3.10 "subjectAltName=DNS:127.0.3.10"
signed ipwild names.key ca sha256 127.0.3.10 "subjectAltName=DNS:*.0.3.10,DNS:127.0.3.*"
signed cnonly names.key ca sha256 localhost
signed cnonlyip names.key ca sha256 127.0.3.10
signed cnbeside names.key ca sha256 localhost "subjectAltName=DNS:other.test"
signed md5 names.key ca md5 localhost "subjectAltName=DNS:localhost"
signed sha1 names.key ca sha1 localhost "subjectAltName=DNS:localhost"
quiet openssl genrsa -out rsa1024.key 1024
signed rsa1024 rsa1024.key ca sha256 localhost "subjectAltName=DNS:localhost"
quiet openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec256.key
signed ec256 ec256.key ca sha256 localhost "subjectAltName=DNS:localhost"
quiet openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-224 -out ec224.key
signed ec224 ec224.key ca sha256 localhost "subjectAltName=DNS:localhost"
# An intermediate CA whose own certificate the CA signed with SHA-1.
quiet openssl req -newkey rsa:2048 -nodes -keyout weakca.key -out weakca.csr -subj "/CN=Weak Intermediate"
cat >> ca.cnf <<CNF
[intermediate]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
CNF
quiet openssl ca -batch -config ca.cnf -extensions intermediate -in weakca.csr -out weakca.pem -notext \
  -days 3650 -md sha1
rm -f weakca.csr
sed -e 's/^database = ca/database = weakca/' -e 's/^serial = ca/serial = weakca/' \
  -e 's/^new_certs_dir = ca/new_certs_dir = weakca/' -e 's/^certificate = ca.pem/certificate = weakca.pem/' \
  -e 's/^private_key = ca.key/private_key = weakca.key/' ca.cnf > weakca.cnf
mkdir -p weakca.db
: > weakca.db/index
echo 01 > weakca.db/serial
signed sha1chain names.key weakca sha256 localhost "subjectAltName=DNS:localhost"
cat weakca.pem >> sha1chain.pem
mkdir -p "Сертификаты"
cp ca.pem "Сертификаты/корень.pem"
quiet openssl x509 -in ca.pem -outform DER -out ca.der
chmod 0644 ./*.key ./*.pem
