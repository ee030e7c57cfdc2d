#!/bin/sh
# Make a self-signed certificate for the reference print server:
#   make-cert.sh DIR   writes DIR/server.crt and DIR/server.key
# valid for two days for localhost and 127.0.0.1.
set -eu
dir=${1:?usage: make-cert.sh DIR}
mkdir -p "$dir"
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -days 2 \
  -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$dir/server.key" -out "$dir/server.crt" 2>/dev/null
chmod 644 "$dir/server.crt"
