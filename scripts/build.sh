#!/usr/bin/env bash
# build.sh [normal|asan]: configures and builds into build/ (normal) or build-asan/ (everything with
# AddressSanitizer and UndefinedBehaviorSanitizer).
set -euo pipefail
command=("$0" "$@")
[[ $0 == */* ]] || command[0]=./$0
cd "$(dirname "$0")/.."
kind=${1:-normal}
jobs=${PRAXA_JOBS:-$(nproc)}
gen=(); command -v ninja >/dev/null && gen=(-G Ninja)
case "$kind" in
  normal) dir=build; opts=() ;;
  asan)   dir=build-asan; opts=(-DPRAXA_SANITIZE=ON -DPRAXA_BUILD_DESK=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  *) echo "usage: $0 [normal|asan]" >&2; exit 2 ;;
esac
# A tree the run or test command made as root (or a checkout of root's) is root's to build: said
# before CMake fails in it.
place=$dir
[ -e "$dir" ] || place=.
mine=1
for f in "$place" "$dir/CMakeFiles" "$dir/CMakeFiles/pkgRedirects" "$dir/CMakeCache.txt" "$dir/build.ninja"; do
  [ ! -e "$f" ] || [ -w "$f" ] || mine=""
done
if [ -z "$mine" ]; then
  owner=$(stat -c %U "$place")
  what="$PWD/$dir/ is $owner's"
  [ "$place" = . ] && what="the checkout $PWD is $owner's"
  if [ "$(stat -c %u "$place")" = 0 ]; then
    source scripts/needs-root.sh
    needs_root scripts/build.sh "$what" PRAXA_JOBS
  fi
  echo "scripts/build.sh: cannot build: $what" >&2
  exit 1
fi
# Configure every time: area folders are picked up when they appear.
[ -f "$dir/CMakeCache.txt" ] && gen=()
cmake -S . -B "$dir" "${gen[@]}" "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
