#!/bin/sh
# Clears the scripts and logs of the controller at $1: the script files of the user's projects
# and everything below a logs folder of the project folder (the logs folders stay). It runs as
# root on the controller over SSH with plink (the one beside the maintenance tool,
# ../plink/plink, else the one on the PATH). The tool hands the root password and the
# controller's accepted host key (SHA256:...) on standard input, one line each: the password
# goes to plink in a file only we can read, and no other host key is accepted.
set -u
address=${1:-}
case $address in
'' | *[!0-9.]* | .* | *. | *..*)
    echo "usage: delete.sh ADDRESS (the controller's IPv4 address)" >&2
    exit 2
    ;;
esac
IFS= read -r password || true
IFS= read -r hostkey || true
if [ -z "${password:-}" ] || [ -z "${hostkey:-}" ]; then
    echo "no root password and host key on standard input: nothing was cleared on $address" >&2
    exit 1
fi
case $hostkey in
SHA256:*) ;;
*)
    echo "not a host key fingerprint: $hostkey" >&2
    exit 1
    ;;
esac
plink=../plink/plink
[ -x "$plink" ] || plink=$(command -v plink) || {
    echo "plink is missing: nothing was cleared on $address" >&2
    exit 1
}

umask 077
pwfile=$(mktemp) || exit 1
trap 'rm -f "$pwfile"' EXIT
printf '%s' "$password" >"$pwfile" || exit 1

# On the controller; says what it removed.
remote='set -e
cd /velmo/userdata/project
scripts=0
if [ -d project ]; then
    scripts=$(find project -type f -name "*.lua" | wc -l)
    find project -type f -name "*.lua" -delete
fi
logs=$(find . -path "*/logs/*" ! -type d | wc -l)
find . -path "*/logs/*" -delete
echo "cleared $scripts script files and $logs log files"'

errors=$(mktemp) || exit 1
trap 'rm -f "$pwfile" "$errors"' EXIT
if ! "$plink" -ssh -batch -l root -pwfile "$pwfile" -hostkey "$hostkey" "$address" "$remote" </dev/null 2>"$errors"; then
    cat "$errors" >&2
    why=$(grep -v '^[[:space:]]*$' "$errors" | tail -n 1)
    echo "the scripts and logs on $address could not be cleared: ${why:-plink failed}" >&2
    exit 1
fi
