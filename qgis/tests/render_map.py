"""Renders the plugin's output layers, with the styles stored in them, to a PNG.

    QT_QPA_PLATFORM=offscreen python3 render_map.py OUT.png CLIENTS SITES PLACES REGIONS WON [ZONES]

The clients and sites are drawn plain (grey dots, black triangles) under the
regions, the clients won and the places, and over the zones, as QGIS opens them. Used by the tests
and for the README's picture.
"""

import os
import sys

from qgis.core import (
    QgsApplication,
    QgsMapRendererParallelJob,
    QgsMapSettings,
    QgsMarkerSymbol,
    QgsRectangle,
    QgsSingleSymbolRenderer,
    QgsVectorLayer,
)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor


def _styled(path, name):
    layer = QgsVectorLayer(str(path), name, "ogr")
    assert layer.isValid(), path
    # A GeoPackage's default style is loaded with the layer; loadDefaultStyle
    # names what it found.
    layer.loadDefaultStyle()
    return layer


def main(out, clients, sites, places, regions, won, zones=None):
    app = QgsApplication([], False)
    app.initQgis()
    layers = []
    for path, name in ((won, "clients won"), (places, "places"), (regions, "regions")):
        layers.append(_styled(path, name))
    for path, name, symbol in (
        (sites, "sites", {"name": "triangle", "size": "4", "color": "black"}),
        (clients, "clients", {"name": "circle", "size": "1.6", "color": "#9e9e9e",
                              "outline_style": "no"}),
    ):
        layer = QgsVectorLayer(str(path), name, "ogr")
        assert layer.isValid(), path
        layer.setRenderer(QgsSingleSymbolRenderer(QgsMarkerSymbol.createSimple(symbol)))
        layers.append(layer)
    extent = QgsRectangle(layers[-1].extent())
    if zones:
        layers.append(_styled(zones, "zones"))

    settings = QgsMapSettings()
    settings.setLayers(layers)  # top first
    settings.setDestinationCrs(layers[0].crs())
    extent.scale(1.08)
    settings.setExtent(extent)
    settings.setOutputSize(QSize(900, 800))
    settings.setBackgroundColor(QColor("white"))
    job = QgsMapRendererParallelJob(settings)
    job.start()
    job.waitForFinished()
    if not job.renderedImage().save(str(out), "PNG"):
        raise SystemExit(f"cannot write {out}")
    # Leaving QGIS with its layers and jobs still referenced crashes it on
    # the way out; the picture is written, so the process ends here.
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    if len(sys.argv) not in (7, 8):
        raise SystemExit(__doc__)
    main(*sys.argv[1:])
