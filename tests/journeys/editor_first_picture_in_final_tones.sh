#!/usr/bin/env bash
# Journey: while a photo opened in the editor loads, the editor draws it in
# the tones it settles in. From the library, Ctrl+2 opens the CR2 in the
# editor; the screen is shot as fast as the helper can until the status
# line says the photo has loaded. The last shot that shows the photo (the
# empty view is of one colour) with the "Loading full resolution…" badge
# still on it is the editor's own first picture (the library's cached
# preview, the camera's JPEG, may show before it); the mean grey of the
# middle of the photo there is within a sixth of a stop of the settled
# picture's. Needs Xvfb, xdotool and tesseract.
# Usage: editor_first_picture_in_final_tones.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_needs_tesseract
journey_library_on 1
middle=240x160+340+260  # inside the photo as the editor fits it in the window
grey() { convert "$1" -crop "$middle" +repage -colorspace Rec709Luma -format '%[fx:mean*255]' info:; }
badge=180x24+360+651  # where the badge is drawn, over the photo
loading() { [ "$(journey_changed_pixels -crop "$badge" "$1" "$artefacts/journey-first-picture-settled.png")" -gt 400 ]; }
textured() { convert "$1" -crop "$middle" +repage -colorspace Rec709Luma -format '%[fx:standard_deviation*255 > 8]' info: | grep -qx 1; }
stops() {  # GREY REFERENCE: stops between two mean encoded greys
  awk -v g="$1" -v r="$2" 'function lin(v) { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ^ 2.4 }
    BEGIN { s = log(lin(g) / lin(r)) / log(2); printf "%.2f\n", s < 0 ? -s : s }'
}

journey_focus "$window"
xdotool key --window "$window" ctrl+2
shots=()
for i in $(seq 1 400); do
  shot=$(journey_shot root 1200x800+0+0) || continue
  shots+=("$shot")
  if [ $((i % 10)) = 0 ]; then
    convert "$shot" "$artefacts/journey-first-picture-last.png"
    journey_editor_line "$artefacts/journey-first-picture-last.png" | grep -q "IMG_0001.CR2.*[0-9] ms" && break
  fi
done
journey_wait_for journey_still root 1200x800+0+0 || journey_fail "the editor never settled"
import -window root -crop 1200x800+0+0 +repage "$artefacts/journey-first-picture-settled.png"
settled=$(grey "$artefacts/journey-first-picture-settled.png")
first="" cached=""
for shot in "${shots[@]}"; do
  if textured "$shot" && loading "$shot"; then
    [ -n "$cached" ] || cached=$(grey "$shot")
    first=$(grey "$shot")
    convert "$shot" "$artefacts/journey-first-picture-first.png"
  fi
  rm -f "$shot"
done
echo "while loading: first shown mean grey $cached, last $first; settled $settled"
[ -n "$first" ] || journey_fail "no shot showed the photo while it loaded"
[ "$(awk -v s="$(stops "$first" "$settled")" 'BEGIN { print (s <= 0.17) }')" = 1 ] ||
  journey_fail "the picture drawn while loading (mean grey $first) is $(stops "$first" "$settled") stops from the settled one ($settled)"
journey_stop
echo "journey passed: drawn while loading in mean grey $first, settled in $settled"
