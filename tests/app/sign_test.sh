#!/usr/bin/env bash
# Signs a build of the installer with a throwaway certificate made here, and checks that the
# signature verifies, names the certificate, and fails once a byte of the program changes.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Orvello Test Signing" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

fail() { echo "FAILED: $*" >&2; exit 1; }

cp "$program" "$work/OrvelloSetup.exe"
"$root/scripts/sign" --cert "$work/cert.pem" --key "$work/key.pem" "$work/OrvelloSetup.exe" "$work/signed.exe" \
  || fail "signing"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe" >"$work/verify.txt" 2>&1 \
  || { cat "$work/verify.txt"; fail "the signed program does not verify"; }
grep -q "Orvello Test Signing" "$work/verify.txt" || fail "the signature does not name the certificate"
# The unsigned program does not verify.
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/OrvelloSetup.exe" >/dev/null 2>&1; then
  fail "an unsigned program verifies"
fi
# One byte changed in the code: the signature no longer holds.
cp "$work/signed.exe" "$work/tampered.exe"
middle=$(( $(stat -c %s "$work/tampered.exe") / 2 ))
byte=$(od -An -tu1 -j "$middle" -N1 "$work/tampered.exe" | tr -d ' ')
printf "\\$(printf '%03o' $(( (byte + 1) % 256 )))" | dd of="$work/tampered.exe" bs=1 seek="$middle" conv=notrunc 2>/dev/null
cmp -s "$work/signed.exe" "$work/tampered.exe" && fail "the program could not be changed"
if osslsigncode verify -CAfile "$work/cert.pem" -in "$work/tampered.exe" >/dev/null 2>&1; then
  fail "a changed program still verifies"
fi
# Signing in place, with a password-protected key.
openssl rsa -in "$work/key.pem" -aes256 -passout pass:secret -out "$work/locked.pem" 2>/dev/null
echo secret >"$work/pass.txt"
cp "$program" "$work/inplace.exe"
"$root/scripts/sign" --cert "$work/cert.pem" --key "$work/locked.pem" --pass-file "$work/pass.txt" "$work/inplace.exe" \
  >/dev/null || fail "signing in place with a password"
osslsigncode verify -CAfile "$work/cert.pem" -in "$work/inplace.exe" >/dev/null 2>&1 \
  || fail "the program signed in place does not verify"
echo "signed and verified"
