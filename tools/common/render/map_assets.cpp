/*
 * Embeds the map page's files in the program's read-only data and hands them out as string views.
 * Each embedding at file scope defines a begin and an end symbol, from which the accessor below
 * works out the view's length. Files from the npm packages are embedded and assigned only under
 * the same build condition.
 */
#include "common/render/map_assets.h"

#include <cstddef>

// The build names each file by its path (MAXRNN_MAP_<NAME>); the assembler includes
// it whole, so neither a generated source nor a compiler's string limits stand in
// the way of a megabyte of basemap.
#define MAXRNN_INCBIN(name, path)                                         \
  __asm__(".pushsection .rodata\n.balign 16\n.globl maxrnn_map_" #name    \
          "_begin\n.hidden maxrnn_map_" #name "_begin\nmaxrnn_map_" #name \
          "_begin:\n.incbin \"" path "\"\n.globl maxrnn_map_" #name       \
          "_end\n.hidden maxrnn_map_" #name "_end\nmaxrnn_map_" #name     \
          "_end:\n"                                                       \
          ".byte 0\n.popsection\n");                                      \
  extern "C" const char maxrnn_map_##name##_begin[];                      \
  extern "C" const char maxrnn_map_##name##_end[]

// The zero byte lies after the end symbol, so it is not counted in the length.
#define MAXRNN_ASSET(name)                    \
  std::string_view(maxrnn_map_##name##_begin, \
                   static_cast<size_t>(maxrnn_map_##name##_end - maxrnn_map_##name##_begin))

// The path must be a string literal, because it is pasted into the assembler text.
MAXRNN_INCBIN(page_html, MAXRNN_MAP_PAGE_HTML);
MAXRNN_INCBIN(page_js, MAXRNN_MAP_PAGE_JS);
MAXRNN_INCBIN(page_css, MAXRNN_MAP_PAGE_CSS);
MAXRNN_INCBIN(sphere_js, MAXRNN_MAP_SPHERE_JS);
#if MAXRNN_MAP_INSTALLED
MAXRNN_INCBIN(leaflet_js, MAXRNN_MAP_LEAFLET_JS);
MAXRNN_INCBIN(leaflet_css, MAXRNN_MAP_LEAFLET_CSS);
MAXRNN_INCBIN(topojson_js, MAXRNN_MAP_TOPOJSON_JS);
MAXRNN_INCBIN(world, MAXRNN_MAP_WORLD);
MAXRNN_INCBIN(states, MAXRNN_MAP_STATES);
#endif

namespace maxrnn::tools {

const mapAssets& mapAssets_get() {
  // Filled once, on the first call; the views point into the program image, so they stay valid
  // while it runs.
  static const mapAssets assets = [] {
    mapAssets a;
    a.pageHtml = MAXRNN_ASSET(page_html);
    a.pageJs = MAXRNN_ASSET(page_js);
    a.pageCss = MAXRNN_ASSET(page_css);
    a.sphereJs = MAXRNN_ASSET(sphere_js);
#if MAXRNN_MAP_INSTALLED
    // Otherwise this stays false and the package views stay empty, which mapAssets_require checks
    // before a page is built.
    a.installed = true;
    a.leafletJs = MAXRNN_ASSET(leaflet_js);
    a.leafletCss = MAXRNN_ASSET(leaflet_css);
    a.topojsonJs = MAXRNN_ASSET(topojson_js);
    a.worldTopology = MAXRNN_ASSET(world);
    a.statesTopology = MAXRNN_ASSET(states);
#endif
    return a;
  }();
  return assets;
}

}  // namespace maxrnn::tools
