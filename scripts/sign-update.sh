#!/usr/bin/env bash
# Signs a build of the main program for publication on the update host.
#
#   scripts/sign-update.sh PRIVATE_KEY.pem PROGRAM_FILE
#
# Writes PROGRAM_FILE.sig: the raw 64-byte Ed25519 signature over the whole file. Publish both
# files side by side (Quorlin2 and Quorlin2.sig, or Quorlin2.exe and Quorlin2.exe.sig) next to
# versioninfo.asp; the update program installs a build only when this signature verifies against
# the public key built into it (src/updater/update_signature.cpp) and the version the build embeds
# is newer than the installed program's and the one versioninfo.asp names.
#
# The private key is kept by the maintainers outside the repository and never committed. To make a
# new pair (then put the public half into update_signature.cpp):
#   openssl genpkey -algorithm ed25519 -out update-signing-key.pem
#   openssl pkey -in update-signing-key.pem -pubout -outform DER | tail -c 32 | xxd -i
set -euo pipefail

if [ "$#" -ne 2 ]; then
    echo "usage: $0 PRIVATE_KEY.pem PROGRAM_FILE" >&2
    exit 2
fi
key=$1
program=$2

openssl pkeyutl -sign -inkey "$key" -rawin -in "$program" -out "$program.sig"
# Check the result against the key's public half before anyone publishes it.
openssl pkey -in "$key" -pubout -out "$program.pub.tmp"
trap 'rm -f "$program.pub.tmp"' EXIT
openssl pkeyutl -verify -pubin -inkey "$program.pub.tmp" -rawin -in "$program" -sigfile "$program.sig" >/dev/null
echo "signed: $program.sig ($(wc -c <"$program.sig") bytes)"
