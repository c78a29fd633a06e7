"""Registers the provider with QGIS's Processing registry, desktop and qgis_process alike."""

from qgis.core import QgsApplication


class MaxrnnPlugin:
    def __init__(self, iface):
        self.iface = iface
        self.provider = None

    def initProcessing(self):  # noqa: N802 - QGIS's hook, called by qgis_process too
        from .provider import MaxrnnProvider

        self.provider = MaxrnnProvider()
        QgsApplication.processingRegistry().addProvider(self.provider)

    def initGui(self):  # noqa: N802
        self.initProcessing()

    def unload(self):
        if self.provider is not None:
            QgsApplication.processingRegistry().removeProvider(self.provider)
            self.provider = None
