#!/usr/bin/env bash
# Draws the icons of the version catalogue menu with ImageMagick. The outputs are committed; run
# this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p images
S='stroke-linecap round stroke-linejoin round'

# present: a blue disc with a white tick; absent: a grey arrow down onto a line (30 x 30)
convert -size 30x30 xc:none -fill '#0047BB' -stroke none -draw 'circle 15,15 15,6' \
  -fill none -stroke white -strokewidth 2 -draw "$S polyline 10.5,15.5 13.8,18.8 19.5,12" PNG32:images/menu_download.png
convert -size 30x30 xc:none -fill none -stroke '#A6AEBA' -strokewidth 2 \
  -draw "$S line 15,7 15,19 polyline 10.5,14.5 15,19 19.5,14.5 line 9,23 21,23" PNG32:images/menu_undownload.png
