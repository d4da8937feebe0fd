#!/usr/bin/env bash
# Project backup against doing it by hand: a project folder of about 200 MiB (half of it
# incompressible) on the controller of a virtual controller is backed up the way PraxaDesk does
# it (tar over plink, pscp, clean-up, check and zip with the archive password off the GUI
# thread) and by hand (the same plink and pscp commands, then `zip -P`), alternately, three
# rounds. Prints both times, their ratio and the longest stall of PraxaDesk's event loop; exits
# non-zero when the median ratio is above 1.3, the event loop stalled for 150 ms or more, or an
# archive is wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target bench_desk_systools >/dev/null
exec tools/vcontroller/vc-run --no-server --with sshd -- bash bench/desk-systools/inside.sh "$PWD/build"
