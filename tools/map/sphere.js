// What the map page adds on the sphere: the influence caps of the clients won, each
// drawn as its true outline (a small circle of the sphere, in longitude and
// latitude), computed afresh as the view moves so that its chords stay within a
// quarter of a pixel of the circle at any zoom. A cap about a pole is closed along
// it and cut at the seam 180 degrees from the page's centre, as the regions are; a
// cap that holds both poles is the world less the cap about its antipode.
//
// It runs before the page's script, so as to take hold of the map that script
// makes, and draws once the page's script has drawn the rest.
(function () {
  'use strict';

  var data = JSON.parse(document.getElementById('maxrnn-data').textContent);
  var sphere = data.sphere;
  if (!sphere) return;
  var map = null;
  L.Map.addInitHook(function () {
    if (!map) map = this;
  });

  var kDegree = Math.PI / 180;
  var kWebMapRadius = 6378137;  // metres: the web map's own sphere, for its scale
  var kCoarse = 64;             // points of an outline out of view
  var kMost = 16384;

  function remainder(a, m) {
    return a - m * Math.round(a / m);
  }

  // The cap's outline from bearing 0 round to 2 pi: n + 1 points (the last the
  // first again), each longitude continued from the one before, so that an outline
  // about a pole ends a whole turn from where it began.
  function outline(cap, n) {
    var phi = cap.lat * kDegree, sp = Math.sin(phi), cp = Math.cos(phi);
    var sd = Math.sin(cap.delta), cd = Math.cos(cap.delta);
    var points = [], previous = cap.lon;
    for (var i = 0; i <= n; ++i) {
      var theta = 2 * Math.PI * (i % n) / n;
      var sLat = Math.max(-1, Math.min(1, sp * cd + cp * sd * Math.cos(theta)));
      var lat = Math.asin(sLat);
      var lon = cap.lon + Math.atan2(Math.sin(theta) * sd * cp, cd - sp * sLat) / kDegree;
      lon = previous + remainder(lon - previous, 360);
      points.push([lon, lat / kDegree]);
      previous = lon;
    }
    return points;
  }

  // A path that goes a whole turn east or west, cut where it crosses the seam 180
  // degrees from centre and run from there round to the seam again (mirrored to go
  // east while it is cut).
  function recut(path, centre) {
    var turn = path[path.length - 1][0] - path[0][0];
    var dir = turn > 0 ? 1 : -1;
    var seam = dir * centre - 180;
    var shift = 360 * Math.ceil((seam - dir * path[0][0]) / 360);
    var p = path.map(function (q) { return [dir * q[0] + shift, q[1]]; });
    var k = p.length - 1, twice = p.slice();
    for (var i = 1; i <= k; ++i) twice.push([p[i][0] + 360, p[i][1]]);
    var cut = seam + 360, a = 0;
    while (a < k && !(twice[a][0] < cut && twice[a + 1][0] >= cut)) ++a;
    if (a === k) return path;
    var t = (cut - twice[a][0]) / (twice[a + 1][0] - twice[a][0]);
    var start = [seam, twice[a][1] + t * (twice[a + 1][1] - twice[a][1])];
    var out = [start];
    for (var j = a + 1; j <= a + k; ++j) out.push([twice[j][0] - 360, twice[j][1]]);
    out.push([start[0] + 360, start[1]]);
    return out.map(function (q) { return [dir * q[0], q[1]]; });
  }

  // Where the outline of a cap about one pole crosses the meridian lon, which it
  // crosses once: sin(lat) A + cos(lat) B = cos(delta), of the two solutions the
  // one nearest near.
  function seamLatitude(cap, lon, near) {
    var phi = cap.lat * kDegree;
    var a = Math.sin(phi), b = Math.cos(phi) * Math.cos((lon - cap.lon) * kDegree);
    var rho = Math.sqrt(a * a + b * b), alpha = Math.atan2(b, a);
    var s = Math.asin(Math.max(-1, Math.min(1, Math.cos(cap.delta) / rho)));
    var best = near, distance = Infinity;
    [s - alpha, Math.PI - s - alpha].forEach(function (t) {
      var lat = remainder(t, 2 * Math.PI) / kDegree;
      if (lat >= -90 && lat <= 90 && Math.abs(lat - near) < distance) {
        best = lat;
        distance = Math.abs(lat - near);
      }
    });
    return best;
  }

  // What to draw of a cap at n points: its outline as a line, and the area it
  // covers as polygon rings.
  function shapes(cap, n) {
    var centre = sphere.centreLon;
    var world = [[centre - 180, -90], [centre + 180, -90], [centre + 180, 90], [centre - 180, 90]];
    if (cap.delta >= Math.PI) return {line: [], rings: [world]};
    var line = outline(cap, n);
    var north = Math.PI / 2 - cap.lat * kDegree < cap.delta;
    var south = Math.PI / 2 + cap.lat * kDegree < cap.delta;
    if (north && south) return {line: line, rings: [world, line]};
    if (north || south) {
      line = recut(line, centre);
      // The cut ends lie on the seam: on the circle itself, not on a chord.
      var end = seamLatitude(cap, line[0][0], line[0][1]);
      line[0] = [line[0][0], end];
      line[line.length - 1] = [line[line.length - 1][0], end];
      var pole = north ? 90 : -90;
      var first = line[0], last = line[line.length - 1];
      return {line: line, rings: [line.concat([[last[0], pole], [first[0], pole]])]};
    }
    return {line: line, rings: [line]};
  }

  // How many points keep the chords within a quarter pixel of the outline at this
  // zoom: the sagitta r (1 - cos(pi / n)), r the radius in pixels where the web map
  // stretches the cap the most.
  function pointsFor(cap, zoom) {
    var poleward = Math.min(85.0511, Math.abs(cap.lat) + cap.delta / kDegree);
    var perMetre = 256 * Math.pow(2, zoom) /
      (2 * Math.PI * kWebMapRadius * Math.cos(poleward * kDegree));
    var radius = Math.min(cap.delta, Math.PI / 2) * kWebMapRadius * perMetre;
    if (radius <= 0.25) return 16;
    var n = Math.ceil(Math.PI / Math.acos(1 - 0.25 / radius));
    return Math.max(kCoarse, Math.min(kMost, n));
  }

  function latLngs(points) {
    return points.map(function (p) { return L.latLng(p[1], p[0]); });
  }

  var drawn = [];
  function placeTint(place) {
    var p = data.places[place];
    return p && p.colour ? p.colour : '#2b8a3e';
  }

  function draw() {
    var columns = sphere.caps;
    map.createPane('maxrnnCaps').style.zIndex = 370;
    map.getPane('maxrnnCaps').style.pointerEvents = 'none';
    var renderer = L.canvas({pane: 'maxrnnCaps', padding: 0.3});
    // Where all the caps overlap (the places' regions) their fills add up to about
    // two fifths; the outlines fade as they grow many.
    var count = Math.max(1, columns.x.length);
    var fillOpacity = Math.min(0.05, 0.5 / count);
    var lineOpacity = Math.max(0.2, Math.min(0.6, 30 / count));
    for (var i = 0; i < columns.x.length; ++i) {
      var cap = {lon: columns.x[i], lat: columns.y[i],
        delta: columns.radiusKm[i] / sphere.radiusKm, n: kCoarse};
      if (!(cap.delta > 0)) continue;
      var tint = placeTint(columns.place[i]);
      var shape = shapes(cap, cap.n);
      cap.fill = L.polygon(shape.rings.map(latLngs), {
        pane: 'maxrnnCaps', renderer: renderer, interactive: false, stroke: false,
        fillColor: tint, fillOpacity: fillOpacity, fillRule: 'evenodd'
      }).addTo(map);
      cap.line = L.polyline(latLngs(shape.line), {
        pane: 'maxrnnCaps', renderer: renderer, interactive: false,
        color: tint, weight: 0.9, opacity: lineOpacity, smoothFactor: 0
      }).addTo(map);
      cap.reach = shape.line.length ? L.latLngBounds(latLngs(shape.line)).pad(0.1) : null;
      drawn.push(cap);
    }
    refine();
    map.on('moveend', refine);
    legend();
    document.getElementById('maxrnn-drawn').setAttribute('data-caps', String(drawn.length));
  }

  // The caps in view get the points their size on the map needs; the others a few.
  function refine() {
    var view = map.getBounds().pad(0.3), zoom = map.getZoom();
    drawn.forEach(function (cap) {
      var inView = !cap.reach || cap.reach.intersects(view) ||
        cap.reach.getEast() - cap.reach.getWest() >= 360;
      var n = inView ? pointsFor(cap, zoom) : kCoarse;
      if (n === cap.n) return;
      cap.n = n;
      var shape = shapes(cap, n);
      cap.fill.setLatLngs(shape.rings.map(latLngs));
      cap.line.setLatLngs(latLngs(shape.line));
    });
  }

  function legend() {
    var box = document.querySelector('.maxrnn-legend');
    if (!box || !drawn.length) return;
    var line = document.createElement('p');
    var swatch = document.createElement('span');
    swatch.className = 'cap';
    swatch.style.border = '1.5px solid ' + placeTint(0);
    swatch.style.background = 'transparent';
    swatch.style.boxSizing = 'border-box';
    line.appendChild(swatch);
    var text = 'influence cap of a client won: where a new site is nearer to it than its ' +
      'serving site, drawn as its true outline on the sphere';
    if (sphere.capsLeftOut > 0) {
      text += ' (' + drawn.length + ' drawn; the caps of ' + sphere.capsLeftOut +
        ' more clients won are not)';
    }
    line.appendChild(document.createTextNode(text));
    box.appendChild(line);
  }

  // What a test reads of the caps as drawn: the zoom, and per cap its centre and
  // radius, its outline and the rings it fills, in longitude and latitude.
  window.maxrnnSphereCaps = function () {
    var ll = function (p) { return [p.lng, p.lat]; };
    return {zoom: map.getZoom(), caps: drawn.map(function (cap) {
      var rings = cap.fill.getLatLngs();
      if (rings.length && !Array.isArray(rings[0])) rings = [rings];
      return {lon: cap.lon, lat: cap.lat, radiusKm: cap.delta * sphere.radiusKm,
        line: cap.line.getLatLngs().map(ll),
        rings: rings.map(function (ring) { return ring.map(ll); })};
    })};
  };

  document.addEventListener('DOMContentLoaded', function () {
    if (map) draw();
  });
}());
