#!/usr/bin/env bash
# Journey: in the real program started on a folder with a RAW file, the
# photo opens in the editor; on the Masks tab "New Layer" ▸ "Linear
# Gradient" adds a layer, a drag on the sky places it (the selection shows
# tinted red) and its local Saturation slider is dragged up; on the Retouch
# tab the spot tool is switched on and a click on the sky adds a heal spot;
# View ▸ Soft Proof turns soft proof on, the narrow display profile
# installed for this user is chosen and the gamut warning marks the photo
# magenta. The catalog then holds the recipe with the layer, its setting
# and the spot. Needs Xvfb and xdotool; without them it only checks the
# import.
# Usage: mask_spot_and_proof.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
journey_defaults '"develop.workspace": "masks"'

# A display profile with primaries far inside sRGB, so that most colours of
# the photo lie outside it.
mkdir -p "$XDG_DATA_HOME/color/icc"
python3 - "$XDG_DATA_HOME/color/icc/narrow.icc" <<'PY'
import struct, sys
def s15(v): return struct.pack('>i', round(v * 65536))
def xyz(v): return b'XYZ \0\0\0\0' + b''.join(s15(c) for c in v)
white = (0.9642, 1.0, 0.8249)
primaries = [(0.45, 0.35), (0.33, 0.45), (0.25, 0.22)]
P = [[x / y for x, y in primaries], [1.0] * 3, [(1 - x - y) / y for x, y in primaries]]
def det(m):
    return (m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
            + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]))
scale = []
for i in range(3):
    m = [row[:] for row in P]
    for r in range(3): m[r][i] = white[r]
    scale.append(det(m) / det(P))
name = 'A Narrow Proof'.encode('utf-16-be')
desc = b'mluc\0\0\0\0' + struct.pack('>II', 1, 12) + b'enUS' + struct.pack('>II', len(name), 28) + name
curve = b'curv\0\0\0\0' + struct.pack('>IH', 1, 563) + b'\0\0'  # gamma 2.2
tags = [(b'desc', desc), (b'cprt', desc), (b'wtpt', xyz(white))]
tags += [(t, xyz([P[r][i] * scale[i] for r in range(3)])) for i, t in enumerate([b'rXYZ', b'gXYZ', b'bXYZ'])]
tags += [(t, curve) for t in (b'rTRC', b'gTRC', b'bTRC')]
table, data, offset = b'', b'', 128 + 4 + 12 * len(tags)
for sig, body in tags:
    body += b'\0' * (-len(body) % 4)
    table += sig + struct.pack('>II', offset + len(data), len(body))
    data += body
size = offset + len(data)
header = (struct.pack('>I', size) + b'lcms' + struct.pack('>I', 0x04200000) + b'mntrRGB XYZ ' + b'\0' * 12
          + b'acsp' + b'\0' * 24 + struct.pack('>I', 0) + b''.join(s15(c) for c in white) + b'\0' * 48)
open(sys.argv[1], 'wb').write(header + struct.pack('>I', len(tags)) + table + data)
PY

journey_card "$raw" 1
journey_start_on "$zelto" 1
if [ -z "${DISPLAY:-}" ] || ! command -v xdotool >/dev/null || ! command -v import >/dev/null; then
  journey_stop
  echo "journey skipped: no display or no xdotool to drive the window"
  exit 0
fi

journey_grid_ready || journey_fail "the grid shows no photo"
journey_masks_editor masks

# New Layer ▸ Linear Gradient, then a drag down the sky places it.
step xdotool mousemove 960 315 click 1
shot 2-new-layer-menu
xdotool mousemove 987 368 click 1
recipe_until '$.masks[0].id'
xdotool mousemove 600 140 mousedown 1
for y in 180 220 260 300 340 380; do xdotool mousemove 600 $y; sleep 0.1; done
xdotool mouseup 1
FUZZ=10% shot_until 3-gradient-tint "#b84444" "s > 0.15"
[ "$(recipe '$.masks[0].shape.type')" = linearGradient ] || journey_fail "the layer is no linear gradient"

# The layer's Saturation row, near the end of the panel: scrolled to the end.
xdotool mousemove 1050 600
for _ in $(seq 1 30); do xdotool click 5; sleep 0.05; done
settled
xdotool mousemove 1050 535 mousedown 1
for x in 1070 1090 1110 1130 1150; do xdotool mousemove $x 535; sleep 0.1; done
xdotool mouseup 1
settled
shot 4-local-saturation
recipe_until '$.masks[0].settings.saturation'

# Retouch ▸ Spot tool, then a click on the sky adds a heal spot.
step xdotool mousemove 1049 232 click 1
step xdotool mousemove 952 314 click 1
xdotool mousemove 720 300 click 1
recipe_until '$.spots[0].id'
# The spot tool deselected the mask layer, so its tint is gone.
FUZZ=10% shot_until 5-heal-spot "#b84444" "s < 0.01"
step xdotool mousemove 952 316 click 1   # the spot tool off again

# View ▸ Soft Proof ▸ Soft Proof, ▸ Profile ▸ the narrow profile installed
# for this user, ▸ Gamut Warning: the out-of-gamut colours turn magenta;
# soft proof off again brings the photo back.
menu() {  # opens View ▸ Soft Proof
  step xdotool mousemove 87 12 click 1
  step xdotool mousemove 110 150 click 1
}
menu
step xdotool mousemove 323 150 click 1       # Soft Proof
menu
step xdotool mousemove 300 176               # Profile
step xdotool mousemove 480 176
shot 6-proof-profiles
# A Narrow Proof, found by its title: the profiles the host has installed
# stand in the same list.
read -r narrow_x narrow_y < <(journey_text_at "$artefacts/journey-$journey_screens_name-6-proof-profiles.png" "A Narrow Proof") ||
  journey_fail "the profile menu has no row A Narrow Proof: $(journey_read_text "$artefacts/journey-$journey_screens_name-6-proof-profiles.png")"
xdotool mousemove 480 "$narrow_y"            # along the row, then onto it
step xdotool mousemove "$narrow_x" "$narrow_y" click 1
menu
step xdotool mousemove 330 254
xdotool mousemove 330 280 click 1            # Gamut Warning
shot_until 7-gamut-warning magenta "s > 0.05"
menu
xdotool mousemove 323 150 click 1            # soft proof off
shot_until 8-proof-off magenta "s < 0.01"

[ "$(recipe '$.masks[0].name')" = "Linear gradient 1" ] || journey_fail "the layer is named '$(recipe '$.masks[0].name')'"
awk -v s="$(recipe '$.masks[0].settings.saturation')" 'BEGIN { exit !(s > 30) }' ||
  journey_fail "the layer's saturation is '$(recipe '$.masks[0].settings.saturation')'"
[ "$(recipe '$.spots[0].mode')" != clone ] || journey_fail "the spot is no heal spot"
journey_stop
(cd "$home/card" && sha256sum -c --quiet "$home/sums") || { echo "an original was changed"; exit 1; }
echo "journey passed: a gradient layer with a local setting, a heal spot and soft proof with the gamut warning"
