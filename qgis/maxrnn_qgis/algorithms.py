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
    QgsProcessingOutputBoolean,
    QgsProcessingOutputNumber,
    QgsProcessingOutputString,
    QgsProcessingParameterBoolean,
    QgsProcessingParameterFeatureSink,
    QgsProcessingParameterFeatureSource,
    QgsProcessingParameterField,
    QgsProcessingParameterNumber,
    QgsProcessingParameterString,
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
MIN_SITE_DISTANCE = "MIN_SITE_DISTANCE"
PLACES = "PLACES"
JOINT = "JOINT"
TIME_LIMIT = "TIME_LIMIT"
ALTERNATIVES = "ALTERNATIVES"
SEPARATION = "SEPARATION"
CANDIDATES = "CANDIDATES"
FRACTIONS = "FRACTIONS"
OUTPUT_ZONES = "OUTPUT_ZONES"
OUTPUT_PLACES = "OUTPUT_PLACES"
OUTPUT_REGIONS = "OUTPUT_REGIONS"
OUTPUT_CLIENTS = "OUTPUT_CLIENTS"
TOTAL = "TOTAL"
CHOSEN = "CHOSEN"
GREEDY_TOTAL = "GREEDY_TOTAL"
BOUND = "BOUND"
OPTIMAL = "OPTIMAL"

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
ZONE_FIELDS = (
    ("fraction", QVariant.Double),
    ("min_value", QVariant.Double),
    ("area", QVariant.Double),
    ("across", QVariant.Double),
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
    "at its representative point, every point of a multipoint on its own. With a least "
    "distance from the existing sites, no new site is placed closer to one (maxrnn-plan "
    "--min-site-distance D); ranked candidates closer are left out, named in the log.</p>"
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
        self.addParameter(QgsProcessingParameterNumber(
            MIN_SITE_DISTANCE,
            "Least distance of a new site from the existing sites (empty: none)",
            QgsProcessingParameterNumber.Double, defaultValue=None, optional=True, minValue=0))
        self.addModeParameters()
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_PLACES, "Places", QgsProcessing.TypeVectorPoint))
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_REGIONS, "Regions (where a new site wins the same clients)",
            QgsProcessing.TypeVectorPolygon))
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_CLIENTS, "Clients won", QgsProcessing.TypeVectorPoint))
        self.addModeSinks()
        self.addOutput(QgsProcessingOutputNumber(TOTAL, "Total weight won"))

    # The layers written and the style of each.
    LAYER_STYLES = {OUTPUT_PLACES: style.style_places, OUTPUT_REGIONS: style.style_regions,
                    OUTPUT_CLIENTS: style.style_clients}

    def addModeSinks(self):  # noqa: N802
        pass

    def writeModeLayers(self, parameters, context, result, crs, back, outputs):  # noqa: N802
        """The mode's own layers beside the three, their destinations into outputs."""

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
        least = self._optional_number(parameters, MIN_SITE_DISTANCE, context)
        if least is not None:
            mode["min_site_distance"] = least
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
        self.writeModeLayers(parameters, context, result, crs, _back_to(from_work), outputs)
        feedback.setProgress(100)
        total_weight = sum(client_points.weights)
        feedback.pushInfo(
            f"Total: {_number(result.total)} of {_number(total_weight)}"
            f" ({100.0 * result.total / total_weight if total_weight else 0.0:.1f}%)")
        for key, apply in self.LAYER_STYLES.items():
            dest = outputs.get(key)
            if dest and context.willLoadLayerOnCompletion(dest):
                post = _StylePostProcessor(apply)
                _post_processors.append(post)
                context.layerToLoadOnCompletionDetails(dest).setPostProcessor(post)
        self._outputs = outputs
        outputs[TOTAL] = result.total
        outputs.update(self.modeOutputs(result, feedback))
        return outputs

    def modeOutputs(self, result, feedback):  # noqa: N802
        """The mode's own results beside the layers and the total."""
        return {}

    def postProcessAlgorithm(self, context, feedback):  # noqa: N802
        # The styles go into the files too (a GeoPackage's layer_styles, else a .qml
        # beside), so that layers written by qgis_process open styled.
        outputs = getattr(self, "_outputs", None) or {}
        for key, apply in self.LAYER_STYLES.items():
            dest = outputs.get(key)
            if not dest:
                continue
            layer = QgsProcessingUtils.mapLayerFromString(dest, context)
            if layer is None:
                continue
            apply(layer)
            style.save_with_layer(layer, feedback)
        return {}

    def _write(self, parameters, context, result, crs, from_work, client_points, site_points,
               candidate_points):
        back = _back_to(from_work)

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


def _back_to(from_work):
    """A planned point (x, y) in the layers' CRS."""
    def back(x, y):
        if from_work is None:
            return QgsPointXY(x, y)
        return from_work.transform(QgsPointXY(x, y))
    return back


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
            "the clients no earlier new site wins; Total is their sum. With Choose them "
            "together, the N sites are chosen jointly for the greatest total, proved by a "
            "branch and bound (maxrnn-plan --places N --joint); a Time limit stops the proof "
            "and keeps the best found with its proven Bound (--time-limit S). One after "
            "another can lose up to about 37 % of what the sites win together. With a "
            "Separation D, one after another keeps each new site at least D from the earlier "
            "(--separation D); chosen together takes none."
        )

    def addModeParameters(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterNumber(
            PLACES, "Number of new sites", QgsProcessingParameterNumber.Integer,
            defaultValue=2, minValue=1))
        self.addParameter(QgsProcessingParameterNumber(
            SEPARATION, "Separation: least distance between the new sites (one after another)",
            QgsProcessingParameterNumber.Double, defaultValue=None, optional=True, minValue=0))
        self.addParameter(QgsProcessingParameterBoolean(
            JOINT, "Choose them together (joint, proved best total; off: one after another)",
            defaultValue=False))
        self.addParameter(QgsProcessingParameterNumber(
            TIME_LIMIT, "Time limit of the joint proof, seconds (empty: none)",
            QgsProcessingParameterNumber.Double, defaultValue=None, optional=True, minValue=0))
        self.addOutput(QgsProcessingOutputString(CHOSEN, "How the sites were chosen (greedy or joint)"))
        self.addOutput(QgsProcessingOutputNumber(GREEDY_TOTAL, "Total won one after another"))
        self.addOutput(QgsProcessingOutputNumber(BOUND, "Proven upper bound of the total (joint)"))
        self.addOutput(QgsProcessingOutputBoolean(OPTIMAL, "Whether the total is proved the best (joint)"))

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        arguments = {"places": self.parameterAsInt(parameters, PLACES, context)}
        joint = self.parameterAsBool(parameters, JOINT, context)
        time_limit = self._optional_number(parameters, TIME_LIMIT, context)
        if time_limit is not None and not joint:
            raise QgsProcessingException("a Time limit goes with Choose them together (joint)")
        if time_limit is not None and not time_limit > 0:
            raise QgsProcessingException(
                f"the Time limit is {_number(time_limit)} s; give more than 0 seconds, or none")
        separation = self._optional_number(parameters, SEPARATION, context)
        if separation is not None:
            arguments["separation"] = separation
        if joint:
            arguments["joint"] = True
            if time_limit is not None:
                arguments["time_limit"] = time_limit
        return arguments, None

    def modeOutputs(self, result, feedback):  # noqa: N802
        if not result.joint:
            feedback.pushInfo("Chosen one after another (greedy)")
            return {CHOSEN: "greedy", GREEDY_TOTAL: result.total}
        gain = result.total - result.greedy_total
        feedback.pushInfo(
            f"Chosen together (joint): {_number(result.total)}, "
            + (f"{_number(gain)} more than" if gain > 0 else "the same as")
            + f" one after another ({_number(result.greedy_total)})")
        if result.optimal:
            feedback.pushInfo(f"Proved optimal: no {len(result)} places win more")
        else:
            feedback.pushWarning(
                f"Not proved: {len(result)} places win at most {_number(result.bound)}, "
                f"{_number(result.bound - result.total)} more than these")
        return {CHOSEN: "joint", GREEDY_TOTAL: result.greedy_total, BOUND: result.bound,
                OPTIMAL: bool(result.optimal)}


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
        self._candidates = points
        return {"candidates": _array(points.xy)}, points

    def modeOutputs(self, result, feedback):  # noqa: N802
        close = getattr(result, "candidates_too_close", None) or []
        if close:
            fids = [self._candidates.features[i].id() for i in close]
            shown = ", ".join(map(str, fids[:10])) + (" ..." if len(fids) > 10 else "")
            feedback.pushWarning(
                f"{len(fids)} candidates left out, closer than the least distance to a site: "
                f"features {shown}")
        return {}


class Zones(_PlanAlgorithm):
    LAYER_STYLES = dict(_PlanAlgorithm.LAYER_STYLES, **{OUTPUT_ZONES: style.style_zones})

    def name(self):
        return "zones"

    def displayName(self):  # noqa: N802
        return "Zones"

    def modeHelp(self):  # noqa: N802
        return (
            "Where a new site does nearly as well as at the best place: for each fraction F "
            "of Fractions (e.g. 0.9,0.5), the zone where one new site wins at least F x the "
            "best value (min_value), with its area and its greatest extent (across), and the "
            "best place (maxrnn-plan's zones). A zone is exact up to its drawing: its arcs "
            "are chords within 1e-3 of the arc's radius. Area and across are in the planning "
            "CRS's units (square metres and metres for longitude/latitude layers)."
        )

    def addModeParameters(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterString(
            FRACTIONS, "Fractions of the best value, each above 0 and at most 1, comma-separated",
            defaultValue="0.9,0.5"))

    def addModeSinks(self):  # noqa: N802
        self.addParameter(QgsProcessingParameterFeatureSink(
            OUTPUT_ZONES, "Zones (where a new site wins at least a fraction of the best)",
            QgsProcessing.TypeVectorPolygon))

    def modeArguments(self, parameters, context, work_crs, transform_context, feedback):  # noqa: N802
        import inspect

        fractions = _fractions(self.parameterAsString(parameters, FRACTIONS, context))
        if "zones" not in inspect.signature(_maxrnn().plan).parameters:
            raise QgsProcessingException(
                "this maxrnn Python package plans no zones; install the one of these sources "
                "(see the plugin's README)")
        return {"zones": fractions}, None

    def writeModeLayers(self, parameters, context, result, crs, back, outputs):  # noqa: N802
        zones, outputs[OUTPUT_ZONES] = self.parameterAsSink(
            parameters, OUTPUT_ZONES, context, _fields(*ZONE_FIELDS), QgsWkbTypes.MultiPolygon, crs)
        # The widest zones first, so that the narrower draw over them.
        for zone in sorted(result.zones, key=lambda z: z.fraction):
            feature = QgsFeature()
            geometry = _zone_geometry(zone.polygons, back)
            if geometry is not None:
                feature.setGeometry(geometry)
            feature.setAttributes([float(zone.fraction), float(zone.min_value), float(zone.area),
                                   float(zone.across)])
            zones.addFeature(feature, QgsFeatureSink.FastInsert)


def _fractions(text):
    """The fractions of a text such as "0.9,0.5": each a number above 0 and at most 1."""
    fractions = []
    for item in text.replace(";", ",").split(","):
        if not item.strip():
            continue
        try:
            value = float(item)
        except ValueError:
            raise QgsProcessingException(
                f"Fractions: {item.strip()!r} is not a number; give fractions of the best "
                "value such as 0.9,0.5") from None
        if not (0 < value <= 1):
            raise QgsProcessingException(
                f"Fractions: {item.strip()} is not above 0 and at most 1")
        fractions.append(value)
    if not fractions:
        raise QgsProcessingException("Fractions: give at least one, such as 0.9,0.5")
    return fractions


def _zone_geometry(polygons, back):
    """A zone's polygons in the layer's CRS as one multipolygon, or None when it has none."""
    if hasattr(polygons, "geoms"):  # shapely
        parts = [[list(p.exterior.coords)] + [list(r.coords) for r in p.interiors]
                 for p in polygons.geoms]
    else:
        parts = [[[tuple(q) for q in ring] for ring in polygon] for polygon in polygons]
    parts = [[[back(x, y) for x, y in ring] for ring in polygon] for polygon in parts if polygon]
    if not parts:
        return None
    return QgsGeometry.fromMultiPolygonXY(parts)
