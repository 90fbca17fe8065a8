#!/usr/bin/env bash
# zelto_journey_screen's share of a colour, and the deviation of a part's
# brightness, are the ones ImageMagick reckons, which the journeys'
# thresholds were set by: on a picture of greys, tints near the colours the
# journeys look for, and near-white pixels (which count with their
# brightness), for each fuzz and area they use. Skipped without ImageMagick.
# Usage: journey_screen_test.sh <zelto_journey_screen>
set -euo pipefail
screen=$1
command -v convert >/dev/null || { echo "skipped: no ImageMagick"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir/picture.ppm" <<'PY'
import sys
w, h = 96, 64
near = [(0x25, 0x25, 0x25), (0x1a, 0x1a, 0x1a), (0xb8, 0x44, 0x44), (0xa8, 0x28, 0x28), (0x34, 0xc7, 0x59),
        (255, 0, 255), (255, 255, 255)]
px = bytearray()
for y in range(h):
    for x in range(w):
        base = near[(x // 8 + y // 8) % len(near)]
        step = (x % 8) * 6 - 21 + (y % 8) * 3  # from -21 to +42 levels off the colour
        px += bytes(min(255, max(0, c + step * (1 if k != (y % 3) else -1))) for k, c in enumerate(base))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + px)
PY
failed=0
while read -r colour fuzz area; do
  got=$("$screen" share "$dir/picture.ppm" "$area" "$colour" "$fuzz")
  want=$(convert "$dir/picture.ppm" -crop "$area" +repage -fuzz "$fuzz" -fill white -opaque "$colour" \
    -fill black +opaque white -format '%[fx:mean]' info:)
  awk -v a="$got" -v b="$want" 'BEGIN { exit !((a - b) ^ 2 < 1e-10 && a != "") }' ||
    { echo "share of $colour within $fuzz in $area: $got, ImageMagick $want"; failed=1; }
done <<'CASES'
#252525 1% 96x64+0+0
#1a1a1a 25% 40x30+10+5
#b84444 10% 96x64+0+0
#a82828 15% 30x50+60+10
#34c759 15% 50x20+3+40
magenta 25% 96x64+0+0
#ffffff 5% 60x60+30+0
CASES
# A part that runs off the picture is clipped to it, as ImageMagick's crop is.
[ "$("$screen" share "$dir/picture.ppm" 200x200+90+60 "#252525" 25%)" = \
  "$(convert "$dir/picture.ppm" -crop 200x200+90+60 +repage -fuzz 25% -fill white -opaque "#252525" \
    -fill black +opaque white -format '%[fx:mean]' info: | awk '{ printf "%.6g", $1 }')" ] ||
  { echo "a part off the picture is not clipped as ImageMagick clips it"; failed=1; }
# The deviation of a part's brightness is ImageMagick's too, for a plain
# part and for parts of many colours.
for area in 8x8+0+0 96x64+0+0 30x50+60+10; do
  got=$("$screen" deviation "$dir/picture.ppm" "$area")
  want=$(convert "$dir/picture.ppm" -crop "$area" +repage -grayscale Average -format '%[fx:255*standard_deviation]' info:)
  awk -v a="$got" -v b="$want" 'BEGIN { exit !((a - b) ^ 2 < 1e-4 && a != "") }' ||
    { echo "deviation in $area: $got, ImageMagick $want"; failed=1; }
done
# What it cannot reckon so, it leaves to ImageMagick (status 3).
status=0; "$screen" share "$dir/picture.ppm" 10x10+0+0 "rgb(1,2,3)" 5% >/dev/null || status=$?
[ "$status" = 3 ] || { echo "an unknown colour gave status $status, not 3"; failed=1; }
exit "$failed"
