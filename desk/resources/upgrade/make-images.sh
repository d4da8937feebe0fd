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

# one-key window: row icons (20 x 20, drawn at 40 x 40) and the pause mark over the ring (36 x 36)
mkdir -p images2
convert -size 40x40 xc:none -fill '#CE4949' -stroke none -draw 'circle 20,20 20,2' \
  -fill none -stroke white -strokewidth 4 -draw "$S line 13,13 27,27 line 27,13 13,27" PNG32:images2/Icon_doFailed.png
convert -size 40x40 xc:none -fill none -stroke '#C6C9D7' -strokewidth 3 -draw 'circle 20,20 20,3.5' PNG32:images2/Icon_do_disable.png
convert -size 40x40 xc:none -fill none -stroke '#C6C9D7' -strokewidth 4 -draw 'circle 20,20 20,4' \
  -stroke '#0047BB' -draw "$S arc 4,4 36,36 -90,90" -fill '#0047BB' -stroke none -draw 'circle 20,20 20,15' PNG32:images2/Icon_doing.png
convert -size 40x40 xc:none -fill '#3EB72A' -stroke none -draw 'circle 20,20 20,2' \
  -fill none -stroke white -strokewidth 4 -draw "$S polyline 12,20.5 17.5,26 28,15" PNG32:images2/Icon_doSuccessed.png
convert -size 36x36 xc:none -fill '#0047BB' -stroke none -draw 'roundrectangle 9,7 15,29 2,2 roundrectangle 21,7 27,29 2,2' PNG32:images/pause.png
