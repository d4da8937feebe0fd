#!/usr/bin/env bash
# Installs the Debian packages the project needs, when any is missing. Idempotent; quiet when all is there.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git ca-certificates clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev
  qtbase5-dev qtbase5-private-dev qttools5-dev-tools qttranslations5-l10n libqt5svg5-dev fonts-wqy-microhei xvfb xauth imagemagick xdotool
  libcurl4-openssl-dev liblua5.4-dev lua5.4 libevent-dev libhiredis-dev rapidjson-dev libi2c-dev
  libssh-dev putty-tools 7zip p7zip-full libminizip-dev zlib1g-dev zip unzip
  redis-server redis-tools openssh-server
  iproute2 util-linux mount e2fsprogs procps psmisc curl tar gzip dos2unix tshark tcpdump wrk
)
# One query for all (a process per package takes seconds on a busy machine, at every start).
declare -A installed=()
while read -r p status; do
  [ "$status" = "install ok installed" ] && installed[$p]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PKGS[@]}" 2>/dev/null || true)
missing=()
for p in "${PKGS[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# tshark asks whether non-root users may capture; answer no without a prompt
echo "wireshark-common wireshark-common/install-setuid boolean false" | $SUDO debconf-set-selections 2>/dev/null || true
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
