#!/bin/sh
# Makes the test PKI in directory $1 with the openssl command: a CA, a server certificate for
# localhost and 127.0.0.1, one for another name, an expired one, a self-signed one and a client
# certificate, each with a P-256 key. With "rsa" as $2 also an RSA client certificate (its key also
# in the traditional form, rsaclient.rsa.key) and a second RSA key (rsaother.key): RSA keys take
# most of the time. No key is encrypted; every file is PEM.
set -e
d="$1"
cd "$d"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }
rsakey() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1.key" 2>/dev/null; }

key ca
openssl req -x509 -new -key ca.key -days 3650 -subj "/CN=vor test CA" -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

mkdir -p issued
: > index.txt
echo 1000 > serial
cat > ca.cnf <<CNF
[ca]
default_ca = test_ca
[test_ca]
database = $d/index.txt
new_certs_dir = $d/issued
serial = $d/serial
default_md = sha256
policy = any_name
copy_extensions = copy
unique_subject = no
[any_name]
commonName = supplied
CNF

# issue NAME SUBJECT_ALT_NAMES START END [EXTENDED_KEY_USAGE [KEY_MAKER]]
issue() {
  ${6:-key} "$1"
  openssl req -new -key "$1.key" -subj "/CN=$1" -addext "subjectAltName=$2" \
    -addext "extendedKeyUsage=${5:-serverAuth}" -out "$1.csr"
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -in "$1.csr" -out "$1.pem" \
    -startdate "$3" -enddate "$4" -notext 2>/dev/null
}
now_minus_day=$(date -u -d '1 day ago' +%Y%m%d%H%M%SZ)
in_a_year=$(date -u -d '1 year' +%Y%m%d%H%M%SZ)
issue server "DNS:localhost,IP:127.0.0.1" "$now_minus_day" "$in_a_year"
issue otherhost "DNS:other.example" "$now_minus_day" "$in_a_year"
issue expired "DNS:localhost,IP:127.0.0.1" 20200101000000Z 20210101000000Z
issue client "DNS:client.example" "$now_minus_day" "$in_a_year" clientAuth
if [ "${2:-}" = rsa ]; then
  issue rsaclient "DNS:rsaclient.example" "$now_minus_day" "$in_a_year" clientAuth rsakey
  openssl rsa -in rsaclient.key -traditional -out rsaclient.rsa.key 2>/dev/null
  rsakey rsaother
fi

key selfsigned
openssl req -x509 -new -key selfsigned.key -days 365 -subj "/CN=localhost" -out selfsigned.pem \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
