#!/bin/sh
# Regenerates the profile fixtures (tests/fixtures/profiles/*.dat) from the .json beside each
# one with this folder's peer, then checks that every file reads back as its .json says.
# Usage: make-fixtures.sh [PEER.exe]   (without it, the peer is compiled into a scratch folder)
# The output is the same byte for byte on every run; commit the .dat files it changes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../../tests/fixtures/profiles"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/profile-peer.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

peer_exe=${1:-}
if [ -n "$peer_exe" ]; then
    peer_exe=$(cd "$(dirname "$peer_exe")" && pwd)/$(basename "$peer_exe") # the script changes folder
else
    # The assembly's name is the library name the records carry, so it must be profile-peer.
    peer_exe="$scratch/profile-peer.exe"
    mcs -nologo -optimize+ -target:exe -out:"$peer_exe" "$here/ProfilePeer.cs"
fi
peer() { mono "$peer_exe" "$@"; }

cd "$fixtures"
for json in *.json; do
    peer write "${json%.json}.dat" "$json"
done

# trailing-bytes.dat is its shorter record written over student.dat without truncation: the
# old record's last bytes, its end record among them, stay after the new end record.
short=$(wc -c < trailing-bytes.dat)
long=$(wc -c < student.dat)
if [ "$short" -ge "$long" ]; then
    echo "make-fixtures.sh: trailing-bytes.json must give a shorter record than student.json" >&2
    exit 1
fi
tail -c +"$((short + 1))" student.dat >> trailing-bytes.dat

for json in *.json; do
    peer verify "${json%.json}.dat" "$json"
done
echo "make-fixtures.sh: $(ls ./*.dat | wc -l) fixtures written and read back"
