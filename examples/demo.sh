#!/bin/sh
# Encrypts the shipped sample with a fresh random key and a shipped table,
# decrypts it again, compares, and shows the console text readably.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
gost89=${GOST89:-$here/../build/release/gost89}
[ -x "$gost89" ] || gost89=$here/../build/default/gost89
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c 32 /dev/urandom > "$work/key.bin"
cp "$here/sample.txt" "$here/../tables/tc26_z.bin" "$work/"
cd "$work"

show() { iconv -f CP866 -t UTF-8 | tr -d '\r'; echo; }

echo "\$ gost89 /К key.bin /Т tc26_z.bin /В sample.txt /Х sample.enc /С 1A2B3C4D5E6F7081 /И"
"$gost89" /К key.bin /Т tc26_z.bin /В sample.txt /Х sample.enc /С 1A2B3C4D5E6F7081 /И | show
echo "\$ gost89 /К key.bin /Т tc26_z.bin /В sample.enc /Х sample.dec /С 1A2B3C4D5E6F7081 /Ш Р /И"
"$gost89" /К key.bin /Т tc26_z.bin /В sample.enc /Х sample.dec /С 1A2B3C4D5E6F7081 /Ш Р /И | show

echo "first bytes of the ciphertext:"
od -An -tx1 -N32 sample.enc
cmp sample.txt sample.dec
echo "decrypted file is identical to the original ($(wc -c < sample.txt) bytes)"
