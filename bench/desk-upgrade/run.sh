#!/usr/bin/env bash
# Package download and unpacking against curl and two 7-Zip passes: a package of about
# 200 MiB served by the update server inside a virtual controller is fetched and unpacked the
# way PraxaDesk does it (downloader, ZLibWrap, 7-Zip, swap into place) and with curl plus two
# `7z x`, alternately, three rounds. Prints both times and their ratio; exits non-zero when the
# first round's ratio (the process's first download) or the median ratio is above 1.2, or a
# result is wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target bench_desk_upgrade ZLibWrap >/dev/null
exec tools/vcontroller/vc-run --no-server --with updsrv -- bash bench/desk-upgrade/inside.sh "$PWD/build"
