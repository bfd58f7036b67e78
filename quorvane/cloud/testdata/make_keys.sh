#!/bin/sh
# Makes the QR key fixtures of the cloud tests with the openssl command line. Run it in this folder;
# the outputs are committed, so it is run again only to replace the test key pair.
#
#   test_private.pem   1024-bit RSA key pair (PEM, PKCS#8), signs codes in the tests
#   zorvel.der         its public key, PKCS#1 RSAPublicKey in DER (140 bytes)
#   zorvel.pem         the same public key, PKCS#1 RSAPublicKey in PEM
#   des.key            the block key (text, one line of hexadecimal digits)
#   dessign.key        the signature key (same form)
#   code196.txt        a 196-character code: the enciphered block of the 48-character test code in
#                      Base64 (24 characters), then its SHA-1 PKCS#1 v1.5 signature in Base64 (172)
set -eu
cd "$(dirname "$0")"

openssl genrsa -out test_private.pem 1024
openssl rsa -in test_private.pem -RSAPublicKey_out -outform DER -out zorvel.der
openssl rsa -in test_private.pem -RSAPublicKey_out -outform PEM -out zorvel.pem

printf '0123456789ABCDEFFEDCBA9876543210\n' > des.key
printf '1122334455667788AABBCCDDEEFF0011\n' > dessign.key

block=QvlcwuOG4K5V8iSc76qx1Q==
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
printf '%s' "$block" | openssl base64 -d -A > "$tmp/block.bin"
openssl dgst -sha1 -sign test_private.pem -out "$tmp/sign.bin" "$tmp/block.bin"
printf '%s%s' "$block" "$(openssl base64 -A -in "$tmp/sign.bin")" > code196.txt

test "$(wc -c < zorvel.der)" -eq 140
test "$(wc -c < code196.txt)" -eq 196
