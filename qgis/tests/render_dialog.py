"""Grabs the "Several new sites" dialog, offscreen, as a PNG (the README's picture).

    QT_QPA_PLATFORM=offscreen QGIS_PLUGINPATH=<repo>/qgis python3 render_dialog.py OUT.png CLIENTS SITES
"""

import os
import sys

from qgis.core import QgsApplication, QgsProject, QgsVectorLayer

sys.path.insert(0, "/usr/share/qgis/python/plugins")


def main(out, clients, sites):
    app = QgsApplication([], True)
    app.initQgis()
    from processing.core.Processing import Processing

    Processing.initialize()
    sys.path.insert(0, os.environ["QGIS_PLUGINPATH"])
    from maxrnn_qgis.provider import MaxrnnProvider

    provider = MaxrnnProvider()
    QgsApplication.processingRegistry().addProvider(provider)
    project = QgsProject.instance()
    client_layer = QgsVectorLayer(clients, "clients", "ogr")
    site_layer = QgsVectorLayer(sites, "sites", "ogr")
    project.addMapLayers([client_layer, site_layer])

    from processing.gui.AlgorithmDialog import AlgorithmDialog

    algorithm = QgsApplication.processingRegistry().algorithmById("maxrnn:severalnewsites")
    dialog = AlgorithmDialog(algorithm.create(), False, None)
    dialog.setParameters({"CLIENTS": client_layer.id(), "SITES": site_layer.id(),
                          "WEIGHT": "population", "PLACES": 3, "JOINT": True})
    dialog.resize(1000, 720)
    dialog.show()
    for _ in range(20):
        app.processEvents()
    # Down to the mode's own parameters: the number of sites and how they are chosen.
    from qgis.PyQt.QtWidgets import QScrollArea

    for area in dialog.findChildren(QScrollArea):
        if area.verticalScrollBar().maximum() > 0:
            area.verticalScrollBar().setValue(area.verticalScrollBar().maximum())
            break
    for _ in range(5):
        app.processEvents()
    if not dialog.grab().save(out, "PNG"):
        raise SystemExit(f"cannot write {out}")
    dialog.close()
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main(*sys.argv[1:])
