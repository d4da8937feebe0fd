#!/usr/bin/env bash
# Draws the widget kit's icons, spinner and shadow pieces with ImageMagick.
# The outputs are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p images images2 skin

# round badge: badge SIZE COLOR MARK OUT (MARK: check, cross, bang)
badge() {
  local n=$1 color=$2 mark=$3 out=$4 c r sw
  c=$(echo "$n / 2" | bc -l); r=$(echo "$n / 2 - 1" | bc -l); sw=$(echo "$n / 10" | bc -l)
  local draw
  case $mark in
    check) draw="polyline $(echo "$n*0.28" | bc -l),$(echo "$n*0.52" | bc -l) $(echo "$n*0.44" | bc -l),$(echo "$n*0.68" | bc -l) $(echo "$n*0.73" | bc -l),$(echo "$n*0.36" | bc -l)" ;;
    cross) draw="line $(echo "$n*0.33" | bc -l),$(echo "$n*0.33" | bc -l) $(echo "$n*0.67" | bc -l),$(echo "$n*0.67" | bc -l) line $(echo "$n*0.67" | bc -l),$(echo "$n*0.33" | bc -l) $(echo "$n*0.33" | bc -l),$(echo "$n*0.67" | bc -l)" ;;
    bang)  draw="line $c,$(echo "$n*0.24" | bc -l) $c,$(echo "$n*0.58" | bc -l) line $c,$(echo "$n*0.74" | bc -l) $c,$(echo "$n*0.76" | bc -l)" ;;
  esac
  convert -size "${n}x${n}" xc:none -fill "$color" -stroke none -draw "circle $c,$c $c,$(echo "$c - $r" | bc -l)" \
    -fill none -stroke white -strokewidth "$sw" -draw "stroke-linecap round stroke-linejoin round $draw" "PNG32:$out"
}

badge 32 '#0047BB' check images/tipsok.png
badge 32 '#CE4949' cross images/tipserror.png
badge 32 '#EEC01C' bang  images/tipswarn.png
badge 24 '#3EB72A' check images/icon_downloadsuccess.png
badge 24 '#CE4949' cross images/icon_downloadfail.png
badge 24 '#EEC01C' bang  images/warnicon.png
badge 60 '#3EB72A' check images/Icon_doingSuccessed_big.png
badge 60 '#CE4949' cross images/Icon_doingFailed_big.png
badge 20 '#3EB72A' check images/icon_downloaded.png

# not downloaded: grey ring with a down arrow
convert -size 20x20 xc:none -fill none -stroke '#A6AEBA' -strokewidth 1.6 -draw 'circle 10,10 10,1.5' \
  -draw 'stroke-linecap round stroke-linejoin round line 10,5 10,14 polyline 6,10.5 10,14.5 14,10.5' PNG32:images/icon_undownload.png

# close cross in three states
for pair in 'icon_close_dialog:#8A8FA0' 'icon_close_hover:#0047BB' 'icon_close_press:#2D3440'; do
  convert -size 11x11 xc:none -fill none -stroke "${pair#*:}" -strokewidth 1.6 \
    -draw 'stroke-linecap round line 1.5,1.5 9.5,9.5 line 9.5,1.5 1.5,9.5' "PNG32:images/${pair%%:*}.png"
done

# drop-down arrow: closed (down) and open (up)
convert -size 16x16 xc:none -fill none -stroke '#5F6C7F' -strokewidth 1.8 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 3.5,6 8,10.5 12.5,6' PNG32:images/icon_pull.png
convert -size 16x16 xc:none -fill none -stroke '#0047BB' -strokewidth 1.8 \
  -draw 'stroke-linecap round stroke-linejoin round polyline 3.5,10.5 8,6 12.5,10.5' PNG32:images/takeback.png

# busy spinner: a ring with a blue arc, twelve frames of 30 degrees
frames=()
for i in $(seq 0 11); do
  f=$(mktemp --suffix=.png); frames+=("$f")
  arc=$(python3 -c "import math; a=math.radians($i*30); b=a+math.radians(100); p=lambda t: '%.2f,%.2f' % (40+29*math.cos(t), 40+29*math.sin(t)); print(' '.join(p(a + (b - a) * k / 20) for k in range(21)))")
  convert -size 80x80 xc:none -fill none -stroke '#DFE3E5' -strokewidth 7 -draw 'circle 40,40 40,11' \
    -stroke '#0047BB' -draw "fill none stroke-linecap round stroke-linejoin round polyline $arc" "PNG32:$f"
done
convert -dispose background -delay 8 -loop 0 "${frames[@]}" images/loading.gif
rm -f "${frames[@]}"

# Shadow pieces: black whose opacity falls off with the square of the distance to
# the content's edge (the inner square at EDGE from the outside), written as a grey alpha map.
# shadow KIND W H EDGE OUT; KIND: corner (top-left), strip (top edge) or frame (all sides)
shadow() {
  local kind=$1 w=$2 h=$3 e=$4 out=$5 alpha
  alpha=$(mktemp --suffix=.pgm)
  python3 - "$kind" "$w" "$h" "$e" "$alpha" <<'PY'
import math, sys
kind, w, h, e, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
rows = []
for j in range(h):
    for i in range(w):
        x, y = i + 0.5, j + 0.5
        if kind == "frame":
            dx, dy = max(0.0, e - x, x - (w - e)), max(0.0, e - y, y - (h - e))
        else:
            dx, dy = (max(0.0, e - x) if kind == "corner" else 0.0), max(0.0, e - y)
        d = math.hypot(dx, dy)
        rows.append(round(255 * 0.35 * max(0.0, 1 - d / e) ** 2))
with open(out, "wb") as f:
    f.write(b"P5 %d %d 255\n" % (w, h) + bytes(rows))
PY
  convert -size "${w}x${h}" xc:black "$alpha" -alpha off -compose CopyOpacity -composite "PNG32:$out"
  rm -f "$alpha"
}
# top-left corner of a 32-pixel shadow (2 x 32 square) and its top edge strip
shadow corner 64 64 32 images2/shawdow_corner.png
shadow strip 8 64 32 images2/shawdow_straight.png
# one frame image for a 12-pixel shadow: corners of 24 x 24, edges stretched between them
shadow frame 64 64 12 skin/Shadow.png
