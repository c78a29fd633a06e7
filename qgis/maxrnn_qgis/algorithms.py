"""The Processing algorithms: maxrnn-plan's modes on QGIS layers.

Each reads the clients and the existing sites from any point or polygon layer
(a polygon through its representative point, a multipoint through each of its
points), plans with maxrnn.plan in a metric CRS and writes three layers in the
clients' CRS: the places, the regions where a new site wins the same clients, and
the clients won. The parameters and their defaults are maxrnn-plan's: k 1, no
ties, no service radius, one place.

Longitude and latitude are planned in the azimuthal equidistant projection about
the clients of maxrnn.geo.local_projection (metres); maxrnn.geo.best_places plans
them on the sphere instead. A projected layer is planned in its own coordinates
and units, the answer maxrnn-plan gives its points.
"""

import math
import sys

from qgis.core import (
    QgsCoordinateReferenceSystem,
    QgsCoordinateTransform,
    QgsFeature,
    QgsFeatureSink,
    QgsField,
    QgsFields,
    QgsGeometry,
    QgsPointXY,
    QgsProcessing,
    QgsProcessingAlgorithm,
    QgsProcessingException,
    QgsProcessingLayerPostProcessorInterface,
    QgsProcessingOutputNumber,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterNumber,
    QgsProcessingUtils,
    QgsWkbTypes,
)
from qgis.PyQt.QtCore import QVariant

from . import style

CLIENTS = "CLIENTS"
SITES = "SITES"
WEIGHT = "WEIGHT"
K = "K"
TIES = "TIES"
MAX_RADIUS = "MAX_RADIUS"
PLACES = "PLACES"
ALTERNATIVES = "ALTERNATIVES"
SEPARATION = "SEPARATION"
CANDIDATES = "CANDIDATES"
OUTPUT_PLACES = "OUTPUT_PLACES"
OUTPUT_REGIONS = "OUTPUT_REGIONS"
OUTPUT_CLIENTS = "OUTPUT_CLIENTS"
TOTAL = "TOTAL"

_POINT_OR_POLYGON = [QgsProcessing.TypeVectorPoint, QgsProcessing.TypeVectorPolygon]

# Post-processors must outlive the algorithm's run: QGIS calls them once the
# layers are loaded, after the algorithm object may be gone.
_post_processors = []


def _maxrnn():
    try:
        import maxrnn
        import maxrnn.geo  # noqa: F401 - the local projection for longitude/latitude
    except ImportError as error:
        raise QgsProcessingException(
            f"the maxrnn Python package cannot be imported by QGIS's Python ({sys.executable}): "
            f"{error}; install it with pip install ./python from the maxrnn sources "
            "(see the plugin's README)"
        ) from None
    return maxrnn


class _Points:
    """A layer's features as points: per point its coordinates, feature and weight."""

    def __init__(self):
        self.xy = []
        self.features = []
        self.weights = []


def _read_points(source, name, transform, feedback, weight_field=None):
    """The points of a source in the planning CRS, each with the feature it came from.

    A feature without geometry is skipped (and reported, as the importer does); a
    NULL or non-numeric weight is refused with its feature id.
    """
    points = _Points()
    total = source.featureCount()
    skipped = []
    for i, feature in enumerate(source.getFeatures()):
        if feedback.isCanceled():
            raise QgsProcessingException("cancelled")
        if total > 0 and i % 1000 == 0:
            feedback.setProgress(10.0 * i / total)
        geometry = feature.geometry()
        if geometry is None or geometry.isNull() or geometry.isEmpty():
            skipped.append(feature.id())
            continue
        kind = QgsWkbTypes.geometryType(geometry.wkbType())
        if kind == QgsWkbTypes.PolygonGeometry:
            parts = [geometry.pointOnSurface().asPoint()]
        elif kind == QgsWkbTypes.PointGeometry:
            parts = geometry.asMultiPoint() if geometry.isMultipart() else [geometry.asPoint()]
        else:
            raise QgsProcessingException(
                f"{name}: feature {feature.id()} is a {QgsWkbTypes.displayString(geometry.wkbType())}; "
                "give points or polygons"
            )
        weight = 1.0
        if weight_field:
            value = feature[weight_field]
            try:
                weight = float(value)
            except (TypeError, ValueError):
                raise QgsProcessingException(
                    f"{name}: feature {feature.id()} has the weight {value!r} in {weight_field!r}; "
                    "every weight must be a number, 0 or more"
                ) from None
            if not math.isfinite(weight) or weight < 0:
                raise QgsProcessingException(
                    f"{name}: feature {feature.id()} has the weight {value!r} in {weight_field!r}; "
                    "every weight must be a finite number, 0 or more"
                )
        for part in parts:
            p = transform.transform(QgsPointXY(part)) if transform is not None else part
            points.xy.append((p.x(), p.y()))
            points.features.append(feature)
            points.weights.append(weight)
    if skipped:
        shown = ", ".join(map(str, skipped[:10])) + (" ..." if len(skipped) > 10 else "")
        feedback.pushWarning(f"{name}: {len(skipped)} features without geometry skipped: {shown}")
    return points


def _array(xy):
    import numpy as np

    return np.array(xy, dtype=np.float64).reshape(-1, 2)


def _planning_crs(maxrnn, source, transform_context, feedback):
    """The CRS the planner works in: the clients' own when projected, else maxrnn.geo's."""
    crs = source.sourceCrs()
    if not crs.isValid():
        raise QgsProcessingException(
            "the clients layer has no CRS: set one (EPSG:4326 for longitude and latitude)"
        )
    if not crs.isGeographic():
        return crs, None
    from pyproj import CRS

    lonlat = []
    for feature in source.getFeatures():
        geometry = feature.geometry()
        if geometry is None or geometry.isNull() or geometry.isEmpty():
            continue
        c = geometry.centroid().asPoint()
        lonlat.append((c.x(), c.y()))
    local = maxrnn.geo.local_projection(_array(lonlat), CRS.from_wkt(crs.toWkt(QgsCoordinateReferenceSystem.WKT_PREFERRED)))
    work = QgsCoordinateReferenceSystem.fromWkt(local.to_wkt())
    if not work.isValid():
        raise QgsProcessingException(f"QGIS cannot use the local projection {local.name}")
    feedback.pushInfo(f"Planning in {local.name}, metres")
    return work, QgsCoordinateTransform(crs, work, transform_context)


def _fields(*specs):
    fields = QgsFields()
    for name, kind in specs:
        fields.append(QgsField(name, kind))
    return fields


PLACE_FIELDS = (
    ("rank", QVariant.Int),
    ("value", QVariant.Double),
    ("share", QVariant.Double),
    ("margin", QVariant.Double),
    ("won", QVariant.Int),
    ("site_fid", QVariant.LongLong),
    ("same_as", QVariant.Int),
    ("cand_fid", QVariant.LongLong),
)
REGION_FIELDS = (("rank", QVariant.Int), ("value", QVariant.Double), ("won", QVariant.Int))
CLIENT_FIELDS = (
    ("rank", QVariant.Int),
    ("client_fid", QVariant.LongLong),
    ("weight", QVariant.Double),
    ("site_dist", QVariant.Double),
    ("place_dist", QVariant.Double),
)


_COMMON_HELP = (
    "<p>Every client is served by its k-th nearest existing site; a new site wins it where "
    "it is nearer (with Ties, or as near) and within the service radius. A polygon counts "
    "at its representative point, every point of a multipoint on its own.</p>"
    "<p>Distances (service radius, separation) are in metres for longitude/latitude "
    "layers, planned in an azimuthal equidistant projection about the clients; else in the "
    "clients' CRS units. The outputs are in the clients' CRS: the places (rank, value, "
    "share of the total weight in %, margin, clients won), the regions where a new site "
    "wins the same clients, and the clients won with the rank of their place, their "
    "distance to their current site and to the place.</p>"
)


class _PlanAlgorithm(QgsProcessingAlgorithm):
    """What the three algorithms share: the inputs, the plan and the three layers."""

    def shortHelpString(self):  # noqa: N802
        return f"<p>{self.modeHelp()}</p>{_COMMON_HELP}"

    def group(self):
        return "Site planning"

    def groupId(self):  # noqa: N802
        return "siteplanning"

    def createInstance(self):  # noqa: N802
        return type(self)()

    def initAlgorithm(self, config=None):  # noqa: N802
        self.addParameter(QgsProcessingParameterFeatureSource(
            CLIENTS, "Clients (points, or polygons)",
            _POINT_OR_POLYGON))
        self.addParameter(QgsProcessingParameterFeatureSource(
            SITES, "Existing sites", _POINT_OR_POLYGON))
        self.addParameter(QgsProcessingParameterField(
            WEIGHT, "Weight field (empty: every client weighs 1)", parentLayerParameterName=CLIENTS,
            type=QgsProcessingParameterField.Numeric, optional=True))
        self.addParameter(QgsProcessingParameterNumber(
            K, "k: a client is served by its k-th nearest site", QgsProcessingParameterNumber.Integer,
            defaultValue=1, minValue=1))
        self.addParameter(QgsProcessingParameterBoolean(
            TIES, "Ties: as near as the serving site wins too", defaultValue=False))
        self.addParameter(QgsProcessingParameterNumber(
            MAX_RADIUS,
            "Service radius (empty: no limit)",
            QgsProcessingParameterNumber.Double, defaultValue=None, optional=True, minValue=0))
        self.addModeParameters()
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_PLACES, "Places", QgsProcessing.TypeVectorPoint))
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_REGIONS, "Regions (where a new site wins the same clients)",
            QgsProcessing.TypeVectorPolygon))
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_CLIENTS, "Clients won", QgsProcessing.TypeVectorPoint))
        self.addOutput(QgsProcessingOutputNumber(TOTAL, "Total weight won"))

    def addModeParameters(self):  # noqa: N802
        pass

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        """maxrnn.plan's keyword arguments for the mode, and the candidates read."""
        return {}, None

    def _optional_number(self, parameters, name, context):
        value = parameters.get(name)
        if value is None or value == "":
            return None
        return self.parameterAsDouble(parameters, name, context)

    def processAlgorithm(self, parameters, context, feedback):  # noqa: N802
        maxrnn = _maxrnn()
        clients = self.parameterAsSource(parameters, CLIENTS, context)
        sites = self.parameterAsSource(parameters, SITES, context)
        if clients is None or sites is None:
            raise QgsProcessingException("the clients and the sites must be layers")
        weight_field = self.parameterAsString(parameters, WEIGHT, context) or None
        crs = clients.sourceCrs()
        transform_context = context.transformContext()
        work_crs, to_work = _planning_crs(maxrnn, clients, transform_context, feedback)

        feedback.setProgressText("Reading the clients")
        client_points = _read_points(clients, "clients", to_work, feedback, weight_field)
        feedback.setProgressText("Reading the sites")
        site_transform = None
        if sites.sourceCrs() != work_crs:
            site_transform = QgsCoordinateTransform(sites.sourceCrs(), work_crs, transform_context)
        site_points = _read_points(sites, "sites", site_transform, feedback)
        mode, candidate_points = self.modeArguments(
            parameters, context, work_crs, transform_context, feedback)

        feedback.setProgressText(
            f"Planning: {len(client_points.xy)} clients, {len(site_points.xy)} sites")
        feedback.setProgress(20)
        try:
            result = maxrnn.plan(
                _array(client_points.xy),
                _array(site_points.xy),
                k=self.parameterAsInt(parameters, K, context),
                weights=client_points.weights if weight_field else None,
                ties=self.parameterAsBool(parameters, TIES, context),
                max_radius=self._optional_number(parameters, MAX_RADIUS, context),
                **mode,
            )
        except (ValueError, TypeError) as error:
            raise QgsProcessingException(str(error)) from None
        feedback.setProgress(80)
        if feedback.isCanceled():
            return {}

        from_work = None
        if work_crs != crs:
            from_work = QgsCoordinateTransform(work_crs, crs, transform_context)
        outputs = self._write(parameters, context, result, crs, from_work,
                              client_points, site_points, candidate_points)
        feedback.setProgress(100)
        total_weight = sum(client_points.weights)
        feedback.pushInfo(
            f"Total: {_number(result.total)} of {_number(total_weight)}"
            f" ({100.0 * result.total / total_weight if total_weight else 0.0:.1f}%)")
        for dest in (outputs[OUTPUT_PLACES], outputs[OUTPUT_REGIONS], outputs[OUTPUT_CLIENTS]):
            if context.willLoadLayerOnCompletion(dest):
                post = _StylePostProcessor(self._style_for(dest, outputs))
                _post_processors.append(post)
                context.layerToLoadOnCompletionDetails(dest).setPostProcessor(post)
        self._outputs = outputs
        outputs[TOTAL] = result.total
        return outputs

    def _style_for(self, dest, outputs):
        if dest == outputs[OUTPUT_PLACES]:
            return style.style_places
        if dest == outputs[OUTPUT_REGIONS]:
            return style.style_regions
        return style.style_clients

    def postProcessAlgorithm(self, context, feedback):  # noqa: N802
        # The styles go into the files too (a GeoPackage's layer_styles, else a .qml
        # beside), so that layers written by qgis_process open styled.
        outputs = getattr(self, "_outputs", None) or {}
        for key in (OUTPUT_PLACES, OUTPUT_REGIONS, OUTPUT_CLIENTS):
            dest = outputs.get(key)
            if not dest:
                continue
            layer = QgsProcessingUtils.mapLayerFromString(dest, context)
            if layer is None:
                continue
            self._style_for(dest, outputs)(layer)
            style.save_with_layer(layer, feedback)
        return {}

    def _write(self, parameters, context, result, crs, from_work, client_points, site_points,
               candidate_points):
        def back(x, y):
            if from_work is None:
                return QgsPointXY(x, y)
            return from_work.transform(QgsPointXY(x, y))

        outputs = {}
        places, outputs[OUTPUT_PLACES] = self.parameterAsSink(
            parameters, OUTPUT_PLACES, context, _fields(*PLACE_FIELDS), QgsWkbTypes.Point, crs)
        regions, outputs[OUTPUT_REGIONS] = self.parameterAsSink(
            parameters, OUTPUT_REGIONS, context, _fields(*REGION_FIELDS), QgsWkbTypes.Polygon, crs)
        client_fields = _fields(*CLIENT_FIELDS)
        source_fields = client_points.features[0].fields() if client_points.features else QgsFields()
        own = {field[0] for field in CLIENT_FIELDS}
        carried = [f for f in source_fields if f.name() not in own]
        for field in carried:
            client_fields.append(field)
        clients, outputs[OUTPUT_CLIENTS] = self.parameterAsSink(
            parameters, OUTPUT_CLIENTS, context, client_fields, QgsWkbTypes.Point, crs)

        total_weight = sum(client_points.weights)
        for rank, place in enumerate(result, start=1):
            won = len(place.objects)
            feature = QgsFeature()
            feature.setGeometry(QgsGeometry.fromPointXY(back(place.x, place.y)))
            site_fid = site_points.features[place.site_at].id() if place.site_at is not None else None
            cand_fid = (candidate_points.features[place.candidate].id()
                        if place.candidate is not None and candidate_points else None)
            same = place.same_place_as + 1 if place.same_place_as is not None else None
            share = 100.0 * place.value / total_weight if total_weight else 0.0
            feature.setAttributes([rank, float(place.value), share, float(place.margin), won,
                                   site_fid, same, cand_fid])
            places.addFeature(feature, QgsFeatureSink.FastInsert)

            region = QgsFeature()
            geometry = _region_geometry(place.region, back)
            if geometry is not None:
                region.setGeometry(geometry)
            region.setAttributes([rank, float(place.value), won])
            regions.addFeature(region, QgsFeatureSink.FastInsert)

            for i in place.objects.tolist():
                source = client_points.features[i]
                x, y = client_points.xy[i]
                won_client = QgsFeature()
                won_client.setGeometry(QgsGeometry.fromPointXY(back(x, y)))
                place_dist = math.hypot(x - place.x, y - place.y)
                won_client.setAttributes(
                    [rank, source.id(), client_points.weights[i], float(result.radius[i]), place_dist]
                    + [source[f.name()] for f in carried])
                clients.addFeature(won_client, QgsFeatureSink.FastInsert)
        return outputs


def _number(value):
    return str(int(value)) if float(value).is_integer() else repr(float(value))


def _region_geometry(region, back):
    """A planned region in the layer's CRS: a polygon, or None where it shrinks to a point or a segment."""
    if region is None or getattr(region, "geom_type", None) != "Polygon" or region.is_empty:
        return None
    ring = [back(x, y) for x, y in region.exterior.coords]
    return QgsGeometry.fromPolygonXY([ring])


class _StylePostProcessor(QgsProcessingLayerPostProcessorInterface):
    def __init__(self, apply):
        super().__init__()
        self._apply = apply

    def postProcessLayer(self, layer, context, feedback):  # noqa: N802
        self._apply(layer)


class BestNewSite(_PlanAlgorithm):
    def name(self):
        return "bestnewsite"

    def displayName(self):  # noqa: N802
        return "Best new site"

    def modeHelp(self):  # noqa: N802
        return (
            "Where one new site wins the most clients (their weight, with a weight field): "
            "maxrnn-plan's best place. With Alternatives above 1, that many places for the one "
            "new site, each at least Separation from the earlier (maxrnn-plan --alternatives L "
            "--separation D)."
        )

    def addModeParameters(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterNumber(
            ALTERNATIVES, "Alternatives: places for the one new site", QgsProcessingParameterNumber.Integer,
            defaultValue=1, minValue=1))
        self.addParameter(QgsProcessingParameterNumber(
            SEPARATION, "Separation: least distance between alternatives",
            QgsProcessingParameterNumber.Double, defaultValue=None, optional=True, minValue=0))

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        alternatives = self.parameterAsInt(parameters, ALTERNATIVES, context)
        separation = self._optional_number(parameters, SEPARATION, context)
        if alternatives == 1 and separation is None:
            return {}, None
        if separation is None:
            raise QgsProcessingException(
                "Alternatives above 1 need a Separation, the least distance between the places")
        return {"alternatives": alternatives, "separation": separation}, None


class SeveralNewSites(_PlanAlgorithm):
    def name(self):
        return "severalnewsites"

    def displayName(self):  # noqa: N802
        return "Several new sites"

    def modeHelp(self):  # noqa: N802
        return (
            "Places N new sites one after another, each where it wins the most of the clients "
            "the earlier leave (greedy: maxrnn-plan --places N). A place's value counts only "
            "the clients no earlier new site wins; Total is their sum."
        )

    def addModeParameters(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterNumber(
            PLACES, "Number of new sites", QgsProcessingParameterNumber.Integer,
            defaultValue=2, minValue=1))

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        return {"places": self.parameterAsInt(parameters, PLACES, context)}, None


class RankCandidateSites(_PlanAlgorithm):
    def name(self):
        return "rankcandidatesites"

    def displayName(self):  # noqa: N802
        return "Rank candidate sites"

    def modeHelp(self):  # noqa: N802
        return (
            "Ranks the candidate sites of a layer by the clients each would win as the one new "
            "site, best first (maxrnn-plan --candidates FILE)."
        )

    def addModeParameters(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterFeatureSource(
            CANDIDATES, "Candidate sites", _POINT_OR_POLYGON))

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        source = self.parameterAsSource(parameters, CANDIDATES, context)
        if source is None:
            raise QgsProcessingException("the candidate sites must be a layer")
        transform = None
        if source.sourceCrs() != work_crs:
            transform = QgsCoordinateTransform(source.sourceCrs(), work_crs, transform_context)
        points = _read_points(source, "candidates", transform, feedback)
        if not points.xy:
            raise QgsProcessingException("the candidate layer holds no point")
        return {"candidates": _array(points.xy)}, points
