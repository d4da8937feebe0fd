#!/usr/bin/env bash
# Draws the system tools' icons with ImageMagick. The outputs are committed; run this only
# to change them.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p images
S='stroke-linecap round stroke-linejoin round'

# the serial-number bubble: a red disc with a white mark, 18 x 18
convert -size 18x18 xc:none -fill '#CE4949' -stroke none -draw 'circle 9,9 9,1' \
  -stroke white -strokewidth 2 -draw "$S line 9,4.5 9,10 line 9,13 9,13.2" PNG32:images/small_error.png

# the repair dialog's warning: a red triangle with a white mark, 20 x 20
convert -size 20x20 xc:none -fill '#CE4949' -stroke '#CE4949' -strokewidth 1 -draw "$S polygon 10,1.5 18.5,17.5 1.5,17.5" \
  -stroke white -strokewidth 2 -draw "$S line 10,7 10,12 line 10,15 10,15.2" PNG32:images/SNRepairWarn.png
