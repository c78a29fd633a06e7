#pragma once
// The files the map page inlines, compiled into the programs so that they write
// the page wherever they run: the page's own template, script and style
// (tools/map/), and the npm packages the build installs (the map library, the
// TopoJSON decoder, the world's countries and the US states).
#include <string_view>

namespace maxrnn::tools {

struct mapAssets {
  bool installed = false;  // the npm packages were there at build time
  std::string_view pageHtml, pageJs, pageCss;
  std::string_view sphereJs;  // what the page on the sphere adds: the caps
  std::string_view leafletJs, leafletCss, topojsonJs;
  std::string_view worldTopology, statesTopology;  // TopoJSON
};

[[nodiscard]] const mapAssets& mapAssets_get();

}  // namespace maxrnn::tools
