#!/bin/sh
# Checks that the files of the installed control software are all there.
#
#   checkFiles.sh CONTROL ARMTYPE VARIANT
#
# CONTROL is the six-character control version (3.5.6. for 3.5.6.0), ARMTYPE the arm type (Halm,
# Sela, Tesk6, ...), VARIANT normal, weld or pal. The expected files are listed, one absolute path
# a line, in /PraxaServer/control/fileLists/, named by the version without its trailing dot
# (3.5.6. and 3.5.6 give 3.5.6):
#   VERSION.list            every controller with this control version (required)
#   VERSION-VARIANT.list    the variant's own files (optional)
#   VERSION-ARMTYPE.list    the arm type's own files (optional)
# Blank lines and lines beginning with # are skipped; CRLF line ends are accepted.
#
# Exit status 0 when every listed file exists. Otherwise 1, and the missing paths, one a line,
# in /tmp/tUpdate/control/check_files_result.txt; 66 when there is no VERSION.list for the
# version (the result file is then empty); 2 for a bad call.
lists=/PraxaServer/control/fileLists
result=/tmp/tUpdate/control/check_files_result.txt
no_list=66

if [ $# -ne 3 ]; then
    echo "usage: $0 CONTROL ARMTYPE VARIANT" >&2
    exit 2
fi
control=$1
arm=$2
variant=$3
case "$control/$arm/$variant" in
*/*/*/* | .* | */.* | *..*)
    echo "$0: bad argument" >&2
    exit 2
    ;;
esac
version=${control%.}

mkdir -p "${result%/*}" && : >"$result" || exit 2
main="$lists/$version.list"
if [ ! -f "$main" ]; then
    echo "$0: no list of files for control version $control ($main)" >&2
    exit $no_list
fi

cr=$(printf '\r')
status=0
for list in "$main" "$lists/$version-$variant.list" "$lists/$version-$arm.list"; do
    [ -f "$list" ] || continue
    while IFS= read -r path || [ -n "$path" ]; do
        path=${path%"$cr"}
        case $path in
        '' | '#'*) continue ;;
        esac
        if [ ! -e "$path" ]; then
            printf '%s\n' "$path" >>"$result"
            status=1
        fi
    done <"$list"
done
exit $status
