#!/usr/bin/env bash
# Draws the main window's icons with ImageMagick. The outputs are committed; run this only
# to change them.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p images images2
CJK=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
S='stroke-linecap round stroke-linejoin round'

# draw OUT SIZE COLOR STROKEWIDTH PRIMITIVES...
draw() {
  local out=$1 size=$2 color=$3 sw=$4
  shift 4
  convert -size "$size" xc:none -fill none -stroke "$color" -strokewidth "$sw" -draw "$S $*" "PNG32:$out"
}

# --- title bar (white glyphs)
draw images2/icon_main_mini.png 16x16 white 1.6 'line 3,8 13,8'
draw images2/icon_main_close.png 16x16 white 1.6 'line 3.5,3.5 12.5,12.5 line 12.5,3.5 3.5,12.5'
draw images2/icon_main_max.png 16x16 white 1.4 'rectangle 3,3 13,13'
draw images2/icon_main_max_after.png 16x16 white 1.4 'rectangle 3,5.5 10.5,13 polyline 5.5,3 13,3 13,10.5'

# language badges 30 x 15
convert -size 30x15 xc:none -fill '#FFFFFF' -stroke none -draw 'roundrectangle 0,0 29,14 3,3' \
  -fill '#0047BB' -font DejaVu-Sans-Bold -pointsize 10 -gravity center -annotate +0+0 'EN' PNG32:images/english.png
convert -size 30x15 xc:none -fill '#FFFFFF' -stroke none -draw 'roundrectangle 0,0 29,14 3,3' \
  -fill '#0047BB' -font "$CJK" -pointsize 11 -gravity center -annotate +0+0 '中' PNG32:images/chinese.png

# device icons 54 x 54: a robot arm (found) and a magnifier (searching)
arm() {
  convert -size 54x54 xc:none -fill none -stroke "$2" -strokewidth 3.2 \
    -draw "$S line 14,44 40,44 line 27,44 27,38 polyline 27,38 20,25 32,14 40,20" \
    -fill "$2" -stroke none -draw 'circle 27,38 27,34.5' -draw 'circle 20,25 20,22' -draw 'circle 32,14 32,11' \
    "PNG32:$1"
}
arm 'images/icon_Halm(white).png' white
convert -size 54x54 xc:none -fill none -stroke 'rgba(255,255,255,0.75)' -strokewidth 3 \
  -draw "$S circle 24,24 24,12 line 33,33 42,42" PNG32:images/icon_DeviceSearch.png

# import (tray with an arrow in) and download (arrow down to a line), 40 x 40, normal and disabled
io_icons() {
  local c=$1 suffix_import=$2 suffix_download=$3
  draw "$suffix_import" 40x40 "$c" 2 'polyline 12,22 12,29 28,29 28,22 line 20,10 20,23 polyline 15.5,18.5 20,23 24.5,18.5'
  draw "$suffix_download" 40x40 "$c" 2 'line 20,10 20,25 polyline 14.5,19.5 20,25 25.5,19.5 line 12,30 28,30'
}
io_icons '#0047BB' images/icon_upgrade_import.png images/download_normal.png
io_icons '#A6AEBA' images/import_disable.png images/download_disable.png

# delete an address row: a red circle with a bar
convert -size 20x20 xc:none -fill '#CE4949' -stroke none -draw 'circle 10,10 10,2' \
  -stroke white -strokewidth 2 -draw "$S line 6,10 14,10" PNG32:images/icon_upgrade_mini.png

# navigation icons 32 x 32 in grey (normal) and blue (selected)
nav() {
  local name=$1 prims=$2
  draw "images2/${name}_normal.png" 32x32 '#5E626E' 2.2 "$prims"
  draw "images2/${name}_selected.png" 32x32 '#0047BB' 2.2 "$prims"
}
nav icon_firmwareUpgrade 'circle 16,16 16,4 line 16,23 16,10 polyline 11,15 16,10 21,15'
nav icon_firmwareCheck 'circle 14,14 14,5 line 20.5,20.5 27,27 polyline 9.5,14 13,17.5 18.5,11'
nav icon_system 'circle 16,16 16,11 line 16,4 16,8 line 16,24 16,28 line 4,16 8,16 line 24,16 28,16 line 7.5,7.5 10.3,10.3 line 21.7,21.7 24.5,24.5 line 24.5,7.5 21.7,10.3 line 10.3,21.7 7.5,24.5'
nav icon_backup 'roundrectangle 6,6 26,26 3,3 line 16,10 16,21 polyline 11.5,16.5 16,21 20.5,16.5'
nav icon_servoParam 'line 8,6 8,26 line 16,6 16,26 line 24,6 24,26 circle 8,11 8,8 circle 16,21 16,18 circle 24,14 24,11'

# drop-down arrow of the combo boxes
draw images2/icon_single_logExport_normal.png 12x12 '#5E626E' 1.6 'polyline 2.5,4.5 6,8 9.5,4.5'

# servo group toggle: collapsed (right) and expanded (down)
draw images2/servo_single_all_normal.png 16x16 '#5E626E' 1.8 'polyline 6,3.5 10.5,8 6,12.5'
draw images2/servo_single_all_expand.png 16x16 '#0047BB' 1.8 'polyline 3.5,6 8,10.5 12.5,6'

# warnings: a yellow triangle with a mark
warn() {
  local out=$1 n=$2
  convert -size "${n}x${n}" xc:none -fill '#EEC01C' -stroke '#EEC01C' -strokewidth 1 \
    -draw "$S polygon $(echo "$n/2" | bc -l),1 $((n - 1)),$((n - 2)) 1,$((n - 2))" \
    -stroke white -strokewidth "$(echo "$n/10" | bc -l)" \
    -draw "$S line $(echo "$n/2" | bc -l),$(echo "$n*0.38" | bc -l) $(echo "$n/2" | bc -l),$(echo "$n*0.62" | bc -l) line $(echo "$n/2" | bc -l),$(echo "$n*0.78" | bc -l) $(echo "$n/2" | bc -l),$(echo "$n*0.79" | bc -l)" \
    "PNG32:$out"
}
warn images2/icon_warning.png 32
warn images2/icon_fileRecoveryWarn.png 16
warn images2/icon_servoParamPasswordWarn.png 24

# close cross of the About card
draw images2/icon_single_upgrade_close.png 30x30 '#8A8FA0' 1.8 'line 10,10 20,20 line 20,10 10,20'
