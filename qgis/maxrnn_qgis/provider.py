"""The provider: maxrnn's planner under Processing's "maxrnn" group."""

from qgis.core import QgsProcessingProvider

from .algorithms import BestNewSite, RankCandidateSites, SeveralNewSites, Zones


class MaxrnnProvider(QgsProcessingProvider):
    def id(self):
        return "maxrnn"

    def name(self):
        return "maxrnn"

    def longName(self):  # noqa: N802
        return "maxrnn: where new sites win the most clients"

    def loadAlgorithms(self):  # noqa: N802
        for algorithm in (BestNewSite(), SeveralNewSites(), Zones(), RankCandidateSites()):
            self.addAlgorithm(algorithm)
