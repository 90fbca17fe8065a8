#!/usr/bin/env bash
# Journey: the real program catalogues a photo that carries a GPS position
# and names its place in the background: it asks the geocoder (a local
# server answering as a Nominatim service does, never the public one) once,
# for the centre of the photo's 0.01° cell, and stores the name it gets.
# Then the user selects the photo, opens the info panel (key I), sees the
# place under the map and clicks "Open in Maps": the desktop's map
# application (a stand-in registered for geo URIs in the temporary home)
# is handed the position as a geo URI. The map asks the tile server for
# nothing until the panel opens; tiles a lying server cut short are asked
# for again after a restart. Needs Xvfb and xdotool for the panel; without
# them it checks the lookup only.
# Usage: info_panel_names_the_place.sh <zelto> <artefacts-folder> <raw-file>
set -euo pipefail
zelto=$1 artefacts=$2 raw=$3
# shellcheck source=journey_lib.sh
. "$(dirname "$0")/journey_lib.sh"
journey_under_xvfb "$0" "$@"
journey_home
unset ZELTO_SMOKE  # the background place lookup runs as for a user

# The geocoder and the map's tile server: each request's path goes to
# nominatim.log (tiles end in .png); every answer names Lisbon, and every
# tile is tile.png, whose length the server gives as 100 bytes while
# tiles.cut exists (a lying server: the client keeps 100 bytes of it).
convert -size 256x256 xc:'#f2efe9' "$home/tile.png"
touch "$home/tiles.cut"
cat > "$home/nominatim.py" <<'PY'
import http.server, os, sys
log, portfile = sys.argv[1], sys.argv[2]
home = os.path.dirname(log)
class Nominatim(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(log, "a") as f:
            f.write(self.path + "\n")
        if self.path.endswith(".png"):
            with open(os.path.join(home, "tile.png"), "rb") as f:
                tile = f.read()
            cut = os.path.exists(os.path.join(home, "tiles.cut"))
            self.send_response(200)
            self.send_header("Content-Type", "image/png")
            self.send_header("Content-Length", "100" if cut else str(len(tile)))
            self.end_headers()
            self.wfile.write(tile)
            return
        body = (b'{"place_id":1,"osm_type":"relation","lat":"38.72","lon":"-9.13","display_name":"Lisboa, Portugal",'
                b'"address":{"city":"Lisboa","state":"Lisboa","country":"Portugal","country_code":"pt"}}')
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(("127.0.0.1", 0), Nominatim)
with open(portfile + ".new", "w") as f:
    f.write(str(server.server_port))
import os
os.rename(portfile + ".new", portfile)
server.serve_forever()
PY
python3 "$home/nominatim.py" "$home/nominatim.log" "$home/nominatim.port" &
geocoder=$!
trap 'kill "$geocoder" 2>/dev/null || true; rm -rf "$home"' EXIT
port_written() { [ -s "$home/nominatim.port" ]; }
journey_wait_for port_written || { echo "the local geocoder did not start"; exit 1; }
export ZELTO_GEOCODER_URL=http://127.0.0.1:$(cat "$home/nominatim.port")
export ZELTO_MAP_TILES_URL=$ZELTO_GEOCODER_URL
tiles_asked() { grep -c '\.png$' "$home/nominatim.log" 2>/dev/null || true; }

# The desktop's map application: writes each URI it is given to maps-opened.txt.
mkdir -p "$XDG_DATA_HOME/applications"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' "$home/maps-opened.txt" > "$home/fake-maps"
chmod +x "$home/fake-maps"
printf '[Desktop Entry]\nType=Application\nName=Maps\nExec=%s %%u\nMimeType=x-scheme-handler/geo;\n' \
  "$home/fake-maps" > "$XDG_DATA_HOME/applications/fake-maps.desktop"
printf '[Default Applications]\nx-scheme-handler/geo=fake-maps.desktop\n' > "$XDG_CONFIG_HOME/mimeapps.list"

# One photo taken in Lisbon (38.7223 N, 9.1393 W).
mkdir -p "$home/card"
cp "$raw" "$home/card/IMG_0001.CR2"
exiftool -q -overwrite_original -GPSLatitude=38.7223 -GPSLatitudeRef=N -GPSLongitude=9.1393 -GPSLongitudeRef=W \
  "$home/card/IMG_0001.CR2"

journey_start_on "$zelto" 1
trap 'journey_stop; kill "$geocoder" 2>/dev/null || true; rm -rf "$home"' EXIT
catalog=$XDG_DATA_HOME/Zelto/catalog.sqlite
place() { sqlite3 "file:$catalog?mode=ro" "SELECT coalesce(place, '') FROM image LIMIT 1" 2>/dev/null; }
named() { [ "$(place)" = "Lisboa, Portugal" ]; }
journey_wait_for named || journey_fail "the photo's place is \"$(place)\", not Lisboa, Portugal"
requests=$(grep -vc '\.png$' "$home/nominatim.log")
[ "$requests" = 1 ] || journey_fail "the geocoder was asked $requests times, not once"
# The cell's centre (38.725, -9.135), never the photo's own position.
asked_centre() {
  python3 - "$(cat "$home/nominatim.log")" <<'PY'
import sys, urllib.parse
q = urllib.parse.parse_qs(urllib.parse.urlsplit(sys.argv[1].strip()).query)
sys.exit(0 if abs(float(q["lat"][0]) - 38.725) < 1e-9 and abs(float(q["lon"][0]) + 9.135) < 1e-9 else 1)
PY
}
asked_centre || journey_fail "the geocoder was not asked for the cell's centre: $(cat "$home/nominatim.log")"

journey_needs_xdotool
journey_grid_ready || journey_fail "the grid shows no photo"
eval "$(xdotool getwindowgeometry --shell "$window")"   # X, Y, WIDTH, HEIGHT
journey_act xdotool mousemove $((X + 394)) $((Y + 130)) click 1 || journey_fail "the click on the photo selected nothing"
column=300x$((HEIGHT - 60))+$((WIDTH - 300))+40
panel_open() {
  xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus --sync "$window"
  journey_act xdotool key --window "$window" i
}
[ "$(tiles_asked)" = 0 ] || journey_fail "map tiles were asked for while the info panel was closed"
journey_wait_within 60 panel_open || journey_fail "the info panel did not open"
some_tiles() { [ "$(tiles_asked)" -gt 0 ]; }
journey_wait_for some_tiles || journey_fail "the open info panel asked for no map tile"
journey_wait_for journey_still "$window" "$column" || journey_fail "the info panel never settled"
import -window root "$artefacts/journey-place-info-panel.png"
# "Open in Maps" sits under the map and the place line of the location
# section, once the desktop has named a map application (a look that a busy
# machine makes late): it is found by its words, then clicked.
read -r mx my < <(journey_find_text "$window" "$artefacts/journey-place-open-in-maps.png" "Open in Maps") ||
  journey_fail "the info panel offers no Open in Maps: $(journey_read_text "$artefacts/journey-place-open-in-maps.png")"
xdotool mousemove --window "$window" "$mx" "$my" click 1
opened() { grep -qx "geo:38.722300,-9.139300" "$home/maps-opened.txt" 2>/dev/null; }
journey_wait_for opened || journey_fail "the map application was not handed the photo's position"

# The tiles the lying server cut short are no tiles: after a restart against
# a sound server the open panel asks for them again, and keeps them whole.
journey_stop
rm "$home/tiles.cut"
: > "$home/nominatim.log"
"$zelto" &
pid=$!
journey_grid_ready || journey_fail "the grid shows no photo after the restart"
journey_act xdotool mousemove $((X + 394)) $((Y + 130)) click 1 || journey_fail "the click on the photo selected nothing"
journey_wait_within 60 panel_open || journey_fail "the info panel did not open after the restart"
journey_wait_for some_tiles || journey_fail "the cut tiles were not asked for again"
whole_tiles() {
  local f n=0
  for f in $(find "$XDG_CACHE_HOME/Zelto/map-tiles" -name '*.png'); do
    cmp -s "$f" "$home/tile.png" || return 1
    n=$((n + 1))
  done
  [ "$n" -gt 0 ]
}
journey_wait_for whole_tiles || journey_fail "the tile cache does not hold whole tiles"
echo "journey passed: the place was looked up for the cell's centre, shown, and opened in the map application; tiles came only with the open panel, and cut ones were fetched again"
