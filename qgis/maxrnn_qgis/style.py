"""The output layers' styles: graduated colours by value (or rank) and labels."""

from qgis.core import (
    QgsClassificationJenks,
    QgsFeatureRequest,
    QgsFillSymbol,
    QgsGradientColorRamp,
    QgsGraduatedSymbolRenderer,
    QgsMarkerSymbol,
    QgsPalLayerSettings,
    QgsTextBufferSettings,
    QgsTextFormat,
    QgsVectorLayerSimpleLabeling,
)
from qgis.PyQt.QtGui import QColor, QFont


def _ramp(low, high):
    # Both ends stay well off white, so that the lowest class still shows on a
    # light basemap (the named ramps of QGIS's style start near white).
    return QgsGradientColorRamp(QColor(low), QColor(high))


def _graduate(layer, field, symbol, ramp):
    renderer = QgsGraduatedSymbolRenderer(field)
    renderer.setSourceSymbol(symbol)
    renderer.setSourceColorRamp(ramp)
    renderer.setClassificationMethod(QgsClassificationJenks())
    distinct = len(layer.uniqueValues(layer.fields().indexOf(field)))
    renderer.updateClasses(layer, max(1, min(5, distinct)))
    if not renderer.ranges():
        # An empty layer classifies nothing; it draws with the plain symbol then.
        return
    layer.setRenderer(renderer)


def _label(layer, expression, size, placement_offset=True):
    text = QgsTextFormat()
    font = QFont("DejaVu Sans")
    font.setBold(True)
    text.setFont(font)
    text.setSize(size)
    buffer = QgsTextBufferSettings()
    buffer.setEnabled(True)
    buffer.setSize(1.0)
    buffer.setColor(QColor("white"))
    text.setBuffer(buffer)
    settings = QgsPalLayerSettings()
    settings.fieldName = expression
    settings.isExpression = True
    settings.setFormat(text)
    if placement_offset:
        settings.placement = QgsPalLayerSettings.OrderedPositionsAroundPoint
        settings.dist = 1.5
    layer.setLabeling(QgsVectorLayerSimpleLabeling(settings))
    layer.setLabelsEnabled(True)


def style_places(layer):
    """Green stars graduated by the value won, labelled with rank and value."""
    symbol = QgsMarkerSymbol.createSimple(
        {"name": "star", "size": "6", "outline_color": "#1b3d1b", "outline_width": "0.4"})
    _graduate(layer, "value", symbol, _ramp("#a1d99b", "#00441b"))
    _label(layer, "'#' || \"rank\" || ': ' || format_number(\"value\", 0)", 10)
    layer.triggerRepaint()


def style_regions(layer):
    """Translucent fills graduated by value, outlined, labelled with their rank."""
    symbol = QgsFillSymbol.createSimple(
        {"color": "#74c476", "outline_color": "#00441b", "outline_width": "0.5"})
    symbol.setOpacity(0.45)
    _graduate(layer, "value", symbol, _ramp("#a1d99b", "#00441b"))
    _label(layer, "'#' || \"rank\"", 8, placement_offset=False)
    layer.triggerRepaint()


def style_clients(layer):
    """The clients won, red dots graduated by the rank of their place."""
    symbol = QgsMarkerSymbol.createSimple(
        {"name": "circle", "size": "2.2", "outline_color": "#67000d", "outline_width": "0.2"})
    _graduate(layer, "rank", symbol, _ramp("#fb6a4a", "#67000d"))
    layer.triggerRepaint()


def style_zones(layer):
    """Translucent bands graduated by fraction, the narrowest darkest and drawn last,
    labelled with their fraction in %."""
    symbol = QgsFillSymbol.createSimple(
        {"color": "#fdae6b", "outline_color": "#7f2704", "outline_width": "0.4"})
    symbol.setOpacity(0.55)
    _graduate(layer, "fraction", symbol, _ramp("#fdd0a2", "#a63603"))
    renderer = layer.renderer()
    renderer.setOrderBy(QgsFeatureRequest.OrderBy([QgsFeatureRequest.OrderByClause("fraction", True)]))
    renderer.setOrderByEnabled(True)
    _label(layer, "format_number(100 * \"fraction\", 0) || ' %'", 8, placement_offset=False)
    layer.triggerRepaint()


def save_with_layer(layer, feedback):
    """Stores the style where QGIS finds it again: in a GeoPackage, else a .qml beside."""
    provider = layer.dataProvider()
    if provider is None or provider.name() != "ogr":
        return
    path = layer.source().split("|")[0]
    if path.lower().endswith(".gpkg"):
        message = layer.saveStyleToDatabase(layer.name() or "maxrnn", "maxrnn", True, "")
        if message:
            feedback.pushWarning(f"{path}: the style was not saved ({message})")
        return
    message, saved = layer.saveNamedStyle(path.rsplit(".", 1)[0] + ".qml")
    if not saved:
        feedback.pushWarning(f"{path}: the style was not saved ({message})")
