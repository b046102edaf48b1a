#!/usr/bin/env bash
# Makes the TLS files of one installation in a folder, unless they are there already:
#   ca.crt, ca.key                   the installation's certificate authority
#   Dorirazedud.crt, Dorirazedud.key the message hub's certificate (for localhost and 127.0.0.1)
#   client.crt, client.key           the certificate the installation's own programs present
# Private keys are unencrypted PKCS#8 PEM and readable by their owner only (mode 0600).
#
# Usage: make-certificates.sh <folder> [--key-type rsa|ec] [--days N]
#   rsa (default) makes 4096-bit RSA keys, ec makes P-256 keys (faster, for throw-away sets).
set -euo pipefail

usage() { echo "usage: $0 <folder> [--key-type rsa|ec] [--days N]" >&2; exit 2; }
[ $# -ge 1 ] || usage
folder=$1; shift
key_type=rsa
days=3650
while [ $# -gt 0 ]; do
  case "$1" in
    --key-type) key_type=${2:-}; shift 2 ;;
    --days) days=${2:-}; shift 2 ;;
    *) usage ;;
  esac
done
case "$key_type" in rsa|ec) ;; *) usage ;; esac
case "$days" in ''|*[!0-9]*) usage ;; esac

umask 077
if [ ! -d "$folder" ]; then
  mkdir -p "$folder"
  # Certificates are public; only the key files are kept private.
  chmod 755 "$folder"
fi
cd "$folder"

new_key() {
  if [ "$key_type" = ec ]; then
    openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null
  else
    openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:4096 -out "$1" 2>/dev/null
  fi
  chmod 600 "$1"
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if [ ! -s ca.crt ] || [ ! -s ca.key ]; then
  new_key ca.key
  openssl req -x509 -new -key ca.key -sha256 -days "$days" -subj "/O=ORV/CN=ORV installation authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out ca.crt
  # A new authority makes the certificates it did not sign useless.
  rm -f Dorirazedud.crt Dorirazedud.key client.crt client.key
fi

# issue <name> <subject CN> <extension lines>
issue() {
  local name=$1 cn=$2 ext=$3
  if [ -s "$name.crt" ] && [ -s "$name.key" ]; then return; fi
  new_key "$name.key"
  openssl req -new -key "$name.key" -subj "/O=ORV/CN=$cn" -out "$tmp/$name.csr"
  printf '%s\n' "$ext" > "$tmp/$name.ext"
  openssl x509 -req -in "$tmp/$name.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -CAserial "$tmp/ca.srl" \
    -sha256 -days "$days" -extfile "$tmp/$name.ext" -out "$name.crt" 2>/dev/null
}

issue Dorirazedud "Dorirazedud" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1"
issue client "ORV client" "basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=clientAuth"

# The files of a set that another account made (root's shared installation, which a member of
# its group runs against) keep the modes that account gave them.
for f in ca.key Dorirazedud.key client.key; do
  if [ -O "$f" ]; then chmod 600 "$f"; fi
done
for f in ca.crt Dorirazedud.crt client.crt; do
  if [ -O "$f" ]; then chmod 644 "$f"; fi
done
