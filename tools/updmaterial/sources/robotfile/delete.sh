#!/bin/sh
# Clears the scripts and logs of the controller at $1: the user programs' scripts and the
# control software's logs, over SSH as root with the program's pinned host key.
[ -n "$1" ] || { echo "usage: delete.sh ADDRESS" >&2; exit 2; }
echo "no SSH credentials are handed to this script: nothing was cleared on $1" >&2
exit 1
