#!/usr/bin/env bash
# Project backup and recovery against doing them by hand: a project folder of about 200 MiB (half
# of it incompressible, a tarball of about 100 MiB) on the controller of a virtual controller is
# backed up the way PraxaDesk does it (tar over plink, pscp, clean-up, check and zip with the
# archive password off the GUI thread) and by hand (the same plink and pscp commands, then
# `zip -P`); the archive is then put back the way PraxaDesk does it (7-Zip, check, SFTP upload,
# tar over plink) and by hand (7-Zip, a plain OpenSSH sftp upload, the same plink command);
# alternately, three rounds. Prints the times, their ratios and the longest stall of PraxaDesk's
# event loop; exits non-zero when a median ratio is above 1.3, the event loop stalled for 150 ms
# or more, or an archive or the recovered project is wrong.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash scripts/deps.sh
bash scripts/build.sh normal >/dev/null
cmake --build build --target bench_desk_systools ctrlsim >/dev/null
exec tools/vcontroller/vc-run --no-server --with sshd --with ctrlsim -- bash bench/desk-systools/inside.sh "$PWD/build"
