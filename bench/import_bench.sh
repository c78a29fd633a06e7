#!/usr/bin/env bash
# The importer against GDAL's own reading of the same files: a million points
# (longitude and latitude on WGS 84 over a square degree, a name each) and 20,000
# sites, as GeoPackage, GeoJSON and Shapefile. For each format it prints the wall
# seconds, processor seconds and peak memory of maxrnn-import, and, as GDAL's
# reading speed, the same of `ogrinfo -al -so` (the layer's summary, which counts
# without reading every feature) and of `ogr2ogr -f CSV` to /vsistdout/ (every
# feature read, and written as text).
#
#   bench/import_bench.sh [-n POINTS] [-b BUILD_DIR] [-w WORK_DIR] [-f FORMATS]
#
#   -n  object count (default 1000000)
#   -b  build directory with tools/maxrnn-import (default build/release)
#   -w  where the data and the outputs go (default BUILD_DIR/import-bench)
#   -f  comma-separated formats among gpkg, geojson, shp (default all three)
#
# The data are made once (Debian's python3 and ogr2ogr) and reused.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
points=1000000
build="$repo/build/release"
work=""
formats=gpkg,geojson,shp
while getopts "n:b:w:f:h" opt; do
  case $opt in
    n) points=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    f) formats=$OPTARG ;;
    *) sed -n '2,/^[^#]/s/^# \{0,1\}//p' "$0"; exit 2 ;;
  esac
done
importer="$build/tools/maxrnn-import"
[[ -x $importer ]] || { echo "import_bench.sh: build $importer first (make build)" >&2; exit 1; }
for tool in ogr2ogr ogrinfo /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "import_bench.sh: $tool is needed" >&2; exit 1; }
done
work=${work:-$build/import-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# Points $2 of seed $3 as CSV $1: the same arguments, the same file.
make_csv() {
  /usr/bin/python3 - "$@" <<'EOF'
import random, sys
path, count, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
r = random.Random(seed)
with open(path, "w") as f:
    f.write("id,name,lon,lat\n")
    for i in range(count):
        f.write(f"{i},place {i},{13 + r.random():.6f},{52 + r.random():.6f}\n")
EOF
}

# Wall, processor seconds and peak MB of a command, its output thrown away.
measure() {
  local report="$work/time.txt"
  /usr/bin/time -f '%e %U %S %M' -o "$report" "$@" >/dev/null 2>&1
  awk '{ printf "%8.2f %8.2f %8d", $1, $2 + $3, $4 / 1024 }' "$report"
}

objects_csv="$work/objects-$points.csv"
sites_csv="$work/sites.csv"
[[ -f $objects_csv ]] || make_csv "$objects_csv" "$points" 1
[[ -f $sites_csv ]] || make_csv "$sites_csv" 20000 2
csv_open=(-oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -a_srs EPSG:4326)
printf "%-8s %9s %-22s %8s %8s %8s\n" format points command wall cpu peakMB
IFS=, read -ra format_list <<<"$formats"
for format in "${format_list[@]}"; do
  case $format in
    gpkg) driver=GPKG ;;
    geojson) driver=GeoJSON ;;
    shp) driver="ESRI Shapefile" ;;
    *) echo "import_bench.sh: unknown format $format" >&2; exit 2 ;;
  esac
  objects="$work/objects-$points.$format"
  sites="$work/sites.$format"
  [[ -f $objects ]] || ogr2ogr -f "$driver" "$objects" "$objects_csv" "${csv_open[@]}" -nln objects
  [[ -f $sites ]] || ogr2ogr -f "$driver" "$sites" "$sites_csv" "${csv_open[@]}" -nln sites
  rm -rf "$work/out"
  printf "%-8s %9s %-22s %s\n" "$format" "$points" maxrnn-import \
    "$(measure "$importer" --objects "$objects" --sites "$sites" --out "$work/out")"
  printf "%-8s %9s %-22s %s\n" "$format" "$points" "ogrinfo -al -so" \
    "$(measure ogrinfo -al -so "$objects")"
  printf "%-8s %9s %-22s %s\n" "$format" "$points" "ogr2ogr -f CSV" \
    "$(measure ogr2ogr -f CSV /vsistdout/ "$objects" -lco GEOMETRY=AS_XY)"
done
