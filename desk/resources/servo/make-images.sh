#!/usr/bin/env bash
# Draws the servo page's result icons with ImageMagick. The outputs are committed; run this
# only to change them.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p images2
convert -size 56x56 xc:none -fill '#3EB72A' -draw 'circle 28,28 28,2' -fill none -stroke white -strokewidth 6 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 16,29 25,38 41,20' -resize 14x14 PNG32:images2/icon_servoParamSuccess.png
convert -size 56x56 xc:none -fill '#CE4949' -draw 'circle 28,28 28,2' -fill none -stroke white -strokewidth 6 \
  -draw 'stroke-linecap round line 19,19 37,37 line 37,19 19,37' -resize 14x14 PNG32:images2/icon_servoParamFailed.png
