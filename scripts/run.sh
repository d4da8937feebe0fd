#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts the virtual controller with PraxaServer
# inside; stays up until Ctrl-C and then removes everything it made.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh normal
exec tools/vcontroller/vc-run --build build --with ecsim=big --with ctrlsim --interactive
