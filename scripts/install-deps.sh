#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when some are
# missing and the script may use apt-get (as root). Shared by the Makefile's run
# and test targets and by CI, so that one list serves a fresh machine everywhere.
#
#   scripts/install-deps.sh          the build and test packages
#   scripts/install-deps.sh --ci     also those CI's fuzzing and memcheck need
set -euo pipefail

packages=(cmake g++ make libgtest-dev libgmock-dev libbenchmark-dev libboost-dev python3
          libcli11-dev nlohmann-json3-dev libgmp-dev libpng-dev librsvg2-bin fonts-dejavu-core
          libgeographiclib-dev)

# The Python package (python/) and its tests, for Debian's own interpreter:
packages+=(python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest python3-tqdm
           python3-pyproj python3-shapely python3-geopandas python3-matplotlib)

# GIS input and output (GDAL/OGR, PROJ), the map page's browser test, the Dask cluster:
packages+=(libgdal-dev libproj-dev gdal-bin chromium python3-dask python3-distributed)

# The QGIS Processing plugin's tests (qgis_process, headless) and the PostGIS round
# trip, which starts its own PostgreSQL server with the PostGIS extension:
packages+=(qgis python3-qgis postgresql postgresql-15-postgis-3 python3-psycopg2)

# The map page's npm packages are installed at build time: Debian's npm where no npm
# is on the PATH (a Node.js from elsewhere brings its own).
command -v npm >/dev/null || packages+=(npm)

if [ "${1:-}" = --ci ]; then
  packages+=(clang libclang-rt-14-dev valgrind)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ] || ! command -v apt-get >/dev/null; then
  echo "install-deps.sh: missing packages: ${missing[*]} (install them as root with apt-get)" >&2
  exit 0
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
