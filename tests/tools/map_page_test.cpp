// The map page of maxrnn-plan and maxrnn-report (--html), opened in headless
// Chromium with the network cut off: what its script says it drew, what the
// screenshot shows, what hovering a client tells, and that nothing left the page.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <thread>

#include "common/outputs/geojson.h"
#include "common/render/map_html.h"
#include "common/reporting/report_model.h"
#include "common/results/map_sources.h"
#include "hand_plan.h"
#include "planner/sphere.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

std::string planBin() {
  return programPath("MAXRNN_PLAN", MAXRNN_PLAN_PATH);
}

std::string chromiumBin() {
  return programPath("MAXRNN_CHROMIUM", MAXRNN_CHROMIUM_PATH);
}

// The page needs the npm packages of the build and a browser to be looked at.
#define SKIP_UNLESS_PAGE_CAN_BE_VIEWED()                                                 \
  do {                                                                                   \
    if (!mapAssets_available()) GTEST_SKIP() << "built without npm: no map page assets"; \
    if (chromiumBin().empty() || access(chromiumBin().c_str(), X_OK) != 0) {             \
      GTEST_SKIP() << "no Chromium to open the page in (Debian's chromium)";             \
    }                                                                                    \
  } while (0)

// A proxy that only listens: every request Chromium sends through it tried to leave,
// and its first line is kept to be shown. Connections that send nothing are not
// requests: Chromium opens them ahead of need and drops them at its exit.
class listeningProxy {
 public:
  listeningProxy() {
    socket_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(socket_, 16) != 0 ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "the proxy cannot listen";
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~listeningProxy() {
    stop_ = true;
    thread_.join();
    close(socket_);
  }
  listeningProxy(const listeningProxy&) = delete;
  listeningProxy& operator=(const listeningProxy&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::vector<std::string> requests() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd waiting{socket_, POLLIN, 0};
      if (poll(&waiting, 1, 50) <= 0) continue;
      const int client = accept(socket_, nullptr, nullptr);
      if (client < 0) continue;
      char line[512] = {};
      pollfd reading{client, POLLIN, 0};
      if (poll(&reading, 1, 500) > 0) (void)!read(client, line, sizeof line - 1);
      close(client);
      std::string request(line);
      request = request.substr(0, request.find('\r'));
      if (request.empty()) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
  }

  int socket_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

struct pageView {
  std::string dom;
  fs::path screenshot;
  std::vector<std::string> requests;  // what tried to leave the page
};

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kMapWidth = kWidth - 340;  // the side panel takes the rest

// Opens the page twice, for its DOM once drawn and for a screenshot, with every
// host name unresolvable and every request sent to a proxy that answers nothing.
pageView viewPage(const fs::path& folder, const fs::path& page) {
  listeningProxy proxy;
  auto run = [&](const std::string& what) {
    const std::vector<std::string> args = {
        "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-extensions", "--disable-default-apps", "--no-pings",
        "--disable-domain-reliability",
        "--disable-features=NetworkTimeServiceQuerying,OptimizationHints,MediaRouter,Translate",
        "--user-data-dir=" + (folder / "chromium-profile").string(),
        "--proxy-server=http://127.0.0.1:" + std::to_string(proxy.port()),
        "--proxy-bypass-list=<-loopback>",
        // The proxy is reached by its address; every name resolves to nothing.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--window-size=" + std::to_string(kWidth) + "," + std::to_string(kHeight),
        "--virtual-time-budget=10000", what, "file://" + page.string()};
    return runIn(folder, chromiumBin(), args);
  };
  pageView view;
  const processResult dom = run("--dump-dom");
  EXPECT_EQ(dom.status, 0) << dom.err;
  view.dom = dom.out;
  view.screenshot = folder / "screenshot.png";
  const processResult shot = run("--screenshot=" + view.screenshot.string());
  EXPECT_EQ(shot.status, 0) << shot.err;
  view.requests = proxy.requests();
  return view;
}

// data-<name> of the element with id maxrnn-drawn, or -1.
long drawnCount(const std::string& dom, const std::string& name) {
  const size_t start = dom.find("<div id=\"maxrnn-drawn\"");
  if (start == std::string::npos) return -1;
  const size_t end = dom.find('>', start);
  const std::string tag = dom.substr(start, end == std::string::npos ? end : end - start);
  const std::string attribute = "data-" + name + "=\"";
  const size_t at = tag.find(attribute);
  if (at == std::string::npos) return -1;
  const char* digits = tag.c_str() + at + attribute.size();
  if (*digits < '0' || *digits > '9') return -1;
  return std::strtol(digits, nullptr, 10);
}

struct rgb {
  int r, g, b;
};

// The page's colours (tools/map/map.js and page.css).
constexpr rgb kLand{241, 237, 228}, kWater{208, 228, 242}, kPlanarGround{248, 249, 250};
constexpr rgb kClient{73, 80, 87}, kWon{201, 42, 42}, kSite{24, 100, 171}, kPlace{43, 138, 62};
// The planner's places each in its own colour (planPlaceColour): 1, 2 and 3.
constexpr rgb kPlaceColours[] = {{232, 89, 12}, {25, 113, 194}, {47, 158, 68}};

struct screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;

  // Pixels within a few levels of colour in the columns [left, right) of the map
  // and the rows [top, bottom).
  [[nodiscard]] long count(rgb colour, int left = 0, int right = kMapWidth, int top = 0,
                           int bottom = kHeight) const {
    long n = 0;
    for (int y = top; y < std::min(bottom, height); ++y) {
      for (int x = left; x < std::min(right, width); ++x) {
        const unsigned char* p = &rgba[4 * (static_cast<size_t>(y) * width + x)];
        if (std::abs(p[0] - colour.r) <= 6 && std::abs(p[1] - colour.g) <= 6 &&
            std::abs(p[2] - colour.b) <= 6) {
          ++n;
        }
      }
    }
    return n;
  }
};

screenshot readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  screenshot shot;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": not a PNG";
    return shot;
  }
  image.format = PNG_FORMAT_RGBA;
  shot.width = static_cast<int>(image.width);
  shot.height = static_cast<int>(image.height);
  shot.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, shot.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
  }
  return shot;
}

// Points spread uniformly over a box of longitudes and latitudes, as GeoJSON with a
// name each; a longitude beyond 180 is written as the same meridian west of it.
std::string pointsGeojson(const char* prefix, int count, double lon0, double lon1, double lat0,
                          double lat1, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> lon(lon0, lon1), lat(lat0, lat1);
  std::string text = "{\"type\":\"FeatureCollection\",\"features\":[";
  for (int i = 0; i < count; ++i) {
    const double east = std::remainder(lon(random), 360.0);
    text += (i ? ",\n" : "\n");
    text += "{\"type\":\"Feature\",\"properties\":{\"name\":\"" + std::string(prefix) + " " +
            std::to_string(i) + "\"},\"geometry\":{\"type\":\"Point\",\"coordinates\":[" +
            std::to_string(east) + "," + std::to_string(lat(random)) + "]}}";
  }
  return text + "]}\n";
}

struct area {
  double lon0, lon1, lat0, lat1;
};
// Around Chicago, with Illinois, Indiana and Wisconsin; and across the Bering
// Strait, from Chukotka to Alaska on both sides of longitude 180.
constexpr area kMidwest{-90.0, -85.0, 40.5, 43.5};
constexpr area kBering{172.0, 195.0, 62.0, 67.0};
// Around Lake Victoria, far from any sea and from the US states' layer.
constexpr area kVictoria{31.0, 35.0, -3.0, 1.0};
constexpr int kClients = 300, kSites = 8;

// An imported folder (data/) of kClients clients and kSites sites in the area.
fs::path importedFolder(const fs::path& folder, const area& where) {
  writeFile(folder / "clients.geojson",
            pointsGeojson("town", kClients, where.lon0, where.lon1, where.lat0, where.lat1, 7));
  writeFile(folder / "sites.geojson",
            pointsGeojson("airport", kSites, where.lon0, where.lon1, where.lat0, where.lat1, 8));
  const processResult imported =
      runIn(folder, importBin(),
            {"--objects", "clients.geojson", "--sites", "sites.geojson", "--out", "data"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  return folder / "data";
}

processResult plan(const fs::path& folder, std::vector<std::string> more) {
  std::vector<std::string> args = {"--objects", "data/objects.txt", "--sites", "data/sites.txt"};
  args.insert(args.end(), more.begin(), more.end());
  return runIn(folder, planBin(), args);
}

// The host a proxy request names: "CONNECT host:443 HTTP/1.1", "GET http://host/...".
std::string requestHost(const std::string& request) {
  const auto hostFrom = [&](size_t at, const char* stops) {
    return request.substr(at, request.find_first_of(stops, at) - at);
  };
  if (request.rfind("CONNECT ", 0) == 0) return hostFrom(8, ": \r\n");
  const size_t space = request.find(' ');
  const size_t scheme = request.find("://");
  if (space != std::string::npos && scheme != std::string::npos && scheme > space &&
      request.find(' ', space + 1) > scheme) {
    return hostFrom(scheme + 3, ":/ \r\n");
  }
  return request;
}

// The text between prefix and the next stop after it in text; nothing when prefix
// is not there.
std::optional<std::string> textAfter(const std::string& text, const std::string& prefix,
                                     char stop) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  const size_t from = at + prefix.size();
  return text.substr(from, text.find(stop, from) - from);
}

// Chromium's own services, which it calls even headless and with its background
// networking switched off; no page asks for these hosts.
bool browserService(const std::string& host) {
  for (const char* service :
       {"update.googleapis.com", "accounts.google.com", "clients2.google.com",
        "android.clients.google.com", "redirector.gvt1.com", "edgedl.me.gvt1.com",
        "optimizationguide-pa.googleapis.com", "safebrowsing.googleapis.com",
        "content-autofill.googleapis.com", "clientservices.googleapis.com"}) {
    if (host == service) return true;
  }
  return false;
}

void expectNothingLeft(const pageView& view) {
  std::string seen;
  for (const std::string& request : view.requests) {
    if (!browserService(requestHost(request))) seen += "\n  " + request;
  }
  EXPECT_TRUE(seen.empty()) << "requests that left the page:" << seen;
}

TEST(MapPage, PlanOverTheBasemapDrawsEveryClientSiteAndPlaceWithoutTheNetwork) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  importedFolder(scratch.path, kMidwest);
  const processResult planned = plan(scratch.path, {"--places", "2", "--html", "page.html"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  EXPECT_NE(planned.out.find("Map page: page.html"), std::string::npos) << planned.out;
  const std::string html = readFile(scratch.path / "page.html");
  EXPECT_EQ(html.find("<script src"), std::string::npos) << "the page loads a script";
  EXPECT_EQ(html.find("<link"), std::string::npos) << "the page loads a style sheet";

  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  expectNothingLeft(view);
  EXPECT_EQ(drawnCount(view.dom, "clients"), kClients);
  EXPECT_EQ(drawnCount(view.dom, "sites"), kSites);
  EXPECT_EQ(drawnCount(view.dom, "places"), 2);
  EXPECT_GT(drawnCount(view.dom, "basemap"), 100) << "the world's countries";

  const screenshot shot = readPng(view.screenshot);
  ASSERT_EQ(shot.width, kWidth);
  const long mapPixels = static_cast<long>(kMapWidth) * shot.height;
  EXPECT_GT(shot.count(kLand), mapPixels / 4) << "the basemap's land";
  // The area has no sea: its water is Lake Michigan, which Natural Earth's countries
  // cover as land.
  EXPECT_GT(shot.count(kWater), mapPixels / 20) << "Lake Michigan";
  EXPECT_GT(shot.count(kClient), 100) << "clients not won";
  EXPECT_GT(shot.count(kSite), 20) << "sites";
  // Each place, its pin and the clients it wins, in its own colour.
  EXPECT_GT(shot.count(kPlaceColours[0]), 100) << "place 1 and the clients it wins";
  EXPECT_GT(shot.count(kPlaceColours[1]), 100) << "place 2 and the clients it wins";
  EXPECT_EQ(shot.count(kWon), 0) << "no client in the page's one colour of a won client";
  for (const char* line :
       {"Place 1 and its region", "Place 2 and its region", "Placed one after another"}) {
    EXPECT_NE(view.dom.find(line), std::string::npos) << line;
  }
}

// A plan by hand: two places at one point share a pin, which stands above their
// region and the clients they win with a leader line down to the point; the zones
// are bands with holes, listed with their values; the panel says the places were
// chosen together and what that gains.
TEST(MapPage, SharedPinBesideTheRegionZonesAndTheJointGain) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  handPlan hand;
  hand.result.places[1] = hand.result.places[0];
  hand.result.places[1].samePlaceAs = 0;
  std::string html = mapPage_html(mapPage_ofPlan(hand.report(), "Mode: by hand\n"));
  const std::string probe = R"(<script>
(function () {
  var drawn = document.getElementById('maxrnn-drawn');
  var label = document.querySelector('.maxrnn-shared .maxrnn-pin').getBoundingClientRect();
  var covered = [], regions = 0;
  document.querySelectorAll('.leaflet-maxrnnRegions-pane path').forEach(function (path) {
    if (path.getAttribute('stroke') === '#fcc419') return;  // a zone's band
    var r = path.getBoundingClientRect();
    ++regions;
    if (label.left < r.right && r.left < label.right && label.top < r.bottom && r.top < label.bottom) {
      covered.push('region');
    }
  });
  drawn.setAttribute('data-covered', covered.length ? covered.join(' ') : 'none');
  drawn.setAttribute('data-regions', String(regions));
  drawn.setAttribute('data-leaders', String(document.querySelectorAll('.maxrnn-leader').length));
  drawn.setAttribute('data-bands',
    String(document.querySelectorAll('.leaflet-maxrnnRegions-pane path[stroke="#fcc419"]').length));
}());
</script>)";
  html.insert(html.rfind("</body>"), probe);
  writeFile(scratch.path / "page.html", html);
  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  expectNothingLeft(view);
  EXPECT_EQ(drawnCount(view.dom, "places"), 2);
  EXPECT_EQ(drawnCount(view.dom, "leaders"), 1);
  EXPECT_GE(drawnCount(view.dom, "regions"), 1);
  EXPECT_EQ(drawnCount(view.dom, "bands"), 2);
  EXPECT_NE(view.dom.find("data-covered=\"none\""), std::string::npos) << "the pin covers a region";
  for (const char* text : {"zone 50%: value &gt;= 1.5, area 100, across 24.1661",
                           "zone 100%: value &gt;= 3, area 1, across 1.41421",
                           "Chosen together: +2 (+66.67%) over one after another", "1, 2"}) {
    EXPECT_NE(view.dom.find(text), std::string::npos) << text;
  }
}

TEST(MapPage, DataAcrossLongitude180StayTogetherWithTheBasemapOnBothSides) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  importedFolder(scratch.path, kBering);
  ASSERT_EQ(plan(scratch.path, {"--html", "page.html"}).status, 0);
  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  expectNothingLeft(view);
  EXPECT_EQ(drawnCount(view.dom, "clients"), kClients);
  EXPECT_EQ(drawnCount(view.dom, "sites"), kSites);
  // Split at longitude 180 the data would span the world and shrink to two strips;
  // together they fill the map, and east of 180 (the right half) there is land too.
  const screenshot shot = readPng(view.screenshot);
  const long halfPixels = static_cast<long>(kMapWidth / 2) * shot.height;
  EXPECT_GT(shot.count(kLand, 0, kMapWidth / 2), halfPixels / 20) << "west of 180";
  EXPECT_GT(shot.count(kLand, kMapWidth / 2, kMapWidth), halfPixels / 20) << "east of 180";
  EXPECT_GT(shot.count(kWater), halfPixels / 20) << "the Bering Sea";
  // Russia's ring steps from 180 to -180 there: drawn as it is, it would cut a band
  // across the map and leave the interior of Chukotka (the top left) as water.
  const long cornerPixels = static_cast<long>(kMapWidth / 4) * (kHeight / 4);
  EXPECT_GT(shot.count(kLand, 0, kMapWidth / 4, 0, kHeight / 4), cornerPixels * 3 / 4);
  EXPECT_GT(shot.count(kClient, 0, kMapWidth / 3), 20);
  EXPECT_GT(shot.count(kClient, 2 * kMapWidth / 3, kMapWidth), 20);
}

TEST(MapPage, LargeLakesAreWaterBeyondTheUnitedStatesToo) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  importedFolder(scratch.path, kVictoria);
  // On the importer's projection: no caps over the lake.
  ASSERT_EQ(plan(scratch.path, {"--planar", "--html", "page.html"}).status, 0);
  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  const screenshot shot = readPng(view.screenshot);
  const long mapPixels = static_cast<long>(kMapWidth) * shot.height;
  // Natural Earth's countries cover the lake; its lakes layer makes it water.
  EXPECT_GT(shot.count(kWater), mapPixels / 10) << "Lake Victoria";
  EXPECT_GT(shot.count(kLand), mapPixels / 10) << "Uganda, Kenya and Tanzania";
}

TEST(MapPage, PlanarDataGetThePlaneWithoutBasemap) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  importedFolder(scratch.path, kMidwest);
  ASSERT_EQ(plan(scratch.path, {"--no-projection", "--places", "3", "--html", "page.html"}).status,
            0);
  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  expectNothingLeft(view);
  EXPECT_EQ(drawnCount(view.dom, "clients"), kClients);
  EXPECT_EQ(drawnCount(view.dom, "sites"), kSites);
  EXPECT_EQ(drawnCount(view.dom, "places"), 3);
  EXPECT_EQ(drawnCount(view.dom, "basemap"), 0);
  const screenshot shot = readPng(view.screenshot);
  EXPECT_LT(shot.count(kLand), static_cast<long>(kMapWidth) * shot.height / 1000) << "no land";
  EXPECT_GT(shot.count(kPlanarGround), static_cast<long>(kMapWidth) * shot.height / 2);
  EXPECT_GT(shot.count(kClient), 100);
  long won = 0;
  for (const rgb& colour : kPlaceColours) won += shot.count(colour);
  EXPECT_GT(won, 50);
}

TEST(MapPage, ReportShowsTheBestPlaceWithoutTiesBesideTheMethodsRanks) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  const fs::path data = importedFolder(scratch.path, kMidwest);
  const processResult report = runIn(scratch.path, reportBin(),
                                     {"--conf", (data / "conf.txt").string(), "--html", "r.html"});
  ASSERT_EQ(report.status, 0) << report.err;
  // "Values by rank: 40 38 37": the method's ranks, each marked at its witness
  // beside the planner's place without ties.
  const std::optional<std::string> ranks = textAfter(report.out, "Values by rank:", '\n');
  ASSERT_TRUE(ranks) << report.out;
  std::istringstream values(*ranks);
  long rankCount = 0;
  for (long value = 0; values >> value;) ++rankCount;
  const pageView view = viewPage(scratch.path, scratch.path / "r.html");
  expectNothingLeft(view);
  EXPECT_EQ(drawnCount(view.dom, "clients"), kClients);
  EXPECT_EQ(drawnCount(view.dom, "sites"), kSites);
  EXPECT_EQ(drawnCount(view.dom, "places"), 1 + rankCount);
  EXPECT_NE(view.dom.find("Best place without ties"), std::string::npos);
  EXPECT_NE(view.dom.find("Rank 1 of the method"), std::string::npos);
}

// A client at the place (the only candidate is a client's own point): the hover at
// the tip of the place's pin finds that client, by the grid, and says it is won.
TEST(MapPage, HoverAtAClientTellsItsLabelWeightAndWhetherItIsWon) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  const fs::path data = importedFolder(scratch.path, kMidwest);
  // On the sphere (the default on an imported folder) a candidate is a longitude
  // and latitude.
  std::istringstream objects(readFile(data / "objects.lonlat.txt"));
  std::vector<std::string> values;  // label, x and y per point
  for (std::string value; objects >> value;) values.push_back(value);
  ASSERT_GE(values.size(), 3u * 18);
  writeFile(scratch.path / "candidate.txt",
            values[3 * 17] + " " + values[3 * 17 + 1] + " " + values[3 * 17 + 2] + "\n");
  // A name that reads like markup is shown as it is.
  std::string names = readFile(data / "objects.names.tsv");
  const size_t named = names.find("\ttown 17\n");
  ASSERT_NE(named, std::string::npos);
  names.replace(named, 9, "\t<b>Town & Co</b>\n");
  writeFile(data / "objects.names.tsv", names);
  ASSERT_EQ(plan(scratch.path, {"--candidates", "candidate.txt", "--html", "page.html"}).status, 0);
  const std::string probe = R"(<script>
(function () {
  var pin = document.querySelector('.maxrnn-place').getBoundingClientRect();
  var x = pin.left + pin.width / 2, y = pin.bottom - 1;
  var mapElement = document.getElementById('maxrnn-map');
  var tip = document.getElementById('maxrnn-tip');
  var drawn = document.getElementById('maxrnn-drawn');
  mapElement.dispatchEvent(new MouseEvent('mousemove', {clientX: x, clientY: y, bubbles: true}));
  drawn.setAttribute('data-tip-at-place', tip.hidden ? '(hidden)' : tip.textContent);
  mapElement.dispatchEvent(new MouseEvent('mousemove', {clientX: 2, clientY: 790, bubbles: true}));
  drawn.setAttribute('data-tip-away', tip.hidden ? '(hidden)' : tip.textContent);
}());
</script>)";
  std::string html = readFile(scratch.path / "page.html");
  html.insert(html.rfind("</body>"), probe);
  writeFile(scratch.path / "probed.html", html);
  const pageView view = viewPage(scratch.path, scratch.path / "probed.html");
  // The 18th feature's name, as text (the DOM dump escapes it as an attribute).
  const std::optional<std::string> tip = textAfter(view.dom, "data-tip-at-place=\"", '"');
  ASSERT_TRUE(tip);
  EXPECT_EQ(*tip, "&lt;b&gt;Town &amp; Co&lt;/b&gt;weight 1won by Place 1");
  EXPECT_NE(view.dom.find("data-tip-away=\"(hidden)\""), std::string::npos);
}

// Usable at 100,000 clients: one canvas draws them all, and the page stays a few
// megabytes (its speed is measured by hand, not here).
TEST(MapPage, DrawsOneHundredThousandClients) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  constexpr int kMany = 100000, kManySites = 2000;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> coordinate(0, 1000);
  auto points = [&](int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      text += std::to_string(i) + " " + std::to_string(coordinate(random)) + " " +
              std::to_string(coordinate(random)) + "\n";
    }
    return text;
  };
  fs::create_directory(scratch.path / "data");
  writeFile(scratch.path / "data/objects.txt", points(kMany));
  writeFile(scratch.path / "data/sites.txt", points(kManySites));
  ASSERT_EQ(plan(scratch.path, {"--places", "3", "--html", "page.html"}).status, 0);
  EXPECT_LT(fs::file_size(scratch.path / "page.html"), 8u << 20);
  const pageView view = viewPage(scratch.path, scratch.path / "page.html");
  EXPECT_EQ(drawnCount(view.dom, "clients"), kMany);
  EXPECT_EQ(drawnCount(view.dom, "sites"), kManySites);
  EXPECT_EQ(drawnCount(view.dom, "places"), 3);
  EXPECT_GT(readPng(view.screenshot).count(kClient), 10000);
}

// Names come from the user's data: one that reads like markup stays text, in the
// page's data and in its title.
TEST(MapPage, NamesCannotCloseTheScriptThatHoldsThem) {
  if (!mapAssets_available()) GTEST_SKIP() << "built without npm: no map page assets";
  auto closings = [](const std::string& html) {
    size_t n = 0;
    for (size_t at = html.find("</script>"); at != std::string::npos;
         at = html.find("</script>", at + 1)) {
      ++n;
    }
    return n;
  };
  mapPage plain;
  plain.title = "plain";
  plain.clients.push_back({{0, 0}, "a client"});
  mapPage hostile = plain;
  hostile.title = "</title><script>window.injected = 1</script>";
  hostile.clients[0].label = "</script><script>window.injected = 1</script>";
  hostile.sites.push_back({{1, 1}, "<!-- </SCRIPT>"});
  const std::string html = mapPage_html(hostile);
  EXPECT_EQ(closings(html), closings(mapPage_html(plain)));
  EXPECT_EQ(html.find("<script>window.injected"), std::string::npos);
  EXPECT_EQ(html.find("</SCRIPT>"), std::string::npos);
  EXPECT_NE(html.find("<title>&lt;/title&gt;&lt;script&gt;"), std::string::npos);
}

// Text that is not UTF-8 (a title from a file name in Latin-1) is shown with
// U+FFFD: the JSON library alone ended the page with its own message, naming no
// file.
TEST(MapPage, TextThatIsNotUtf8IsShownWithTheReplacementCharacter) {
  if (!mapAssets_available()) GTEST_SKIP() << "built without npm: no map page assets";
  mapPage page;
  page.title = "Z\xfcrich";
  page.clients.push_back({{0, 0}, "a client"});
  const std::string html = mapPage_html(page);
  EXPECT_NE(html.find("<title>Z\xef\xbf\xbdrich</title>"), std::string::npos);
  std::string checked = html;
  EXPECT_FALSE(utf8_repair(checked)) << "the page holds bytes that are not UTF-8";
}

// The page on the sphere. The data are unwrapped about the middle of what their
// widest gap of longitude leaves, so that data across 180 stay together; a ring is
// moved by whole turns, never cut point by point; a ring about a pole is cut
// afresh at the seam 180 degrees from the centre, so that it spans the map once.
TEST(MapPageSphere, RingsLieWholeAboutTheCentreOfTheData) {
  const auto centreOf = [](std::vector<double> lons) {
    mapPage page;
    page.sphere = true;
    for (double lon : lons) page.clients.push_back({{lon, 10}, "c"});
    return mapSphere_centreLongitude(page);
  };
  EXPECT_NEAR(std::abs(std::remainder(centreOf({170, 175, -175, -170}) - 180, 360.0)), 0, 1e-9);
  EXPECT_NEAR(centreOf({-10, 10, 2}), 0, 1e-9);
  EXPECT_NEAR(centreOf({100, 120}), 110, 1e-9);
  EXPECT_EQ(centreOf({}), 0);

  // A ring about 181.5 (the planner's unrolled longitudes), shown about 0 and
  // about 180: moved as one by a whole turn.
  const std::vector<planarPoint> ring = {{181, 0}, {182, 0}, {182, 1}, {181, 1}, {181, 0}};
  for (const auto& [centre, turn] : {std::pair{0.0, -360.0}, {180.0, 0.0}, {-170.0, -360.0}}) {
    const std::vector<planarPoint> shown = mapSphere_ring(ring, centre);
    ASSERT_EQ(shown.size(), ring.size());
    for (size_t i = 0; i < ring.size(); ++i) {
      EXPECT_EQ(shown[i].x, ring[i].x + turn) << centre;
      EXPECT_EQ(shown[i].y, ring[i].y);
    }
  }

  // About the north pole, as the planner closes it: boundary at latitude 80 from
  // -150 east to 180, then along the pole back to -150.
  std::vector<planarPoint> pole;
  for (double lon = -150; lon <= 180; lon += 30) pole.push_back({lon, 80});
  pole.push_back({180, 90});
  pole.push_back({-150, 90});
  pole.push_back({-150, 80});
  const std::vector<planarPoint> unrolled = lonLatRegionRing(pole);
  for (const double centre : {0.0, 100.0, -179.0}) {
    const std::vector<planarPoint> shown = mapSphere_ring(unrolled, centre);
    ASSERT_GE(shown.size(), 5u);
    const size_t n = shown.size();
    EXPECT_DOUBLE_EQ(shown[0].x, centre - 180) << centre;
    EXPECT_DOUBLE_EQ(shown[n - 4].x, centre + 180) << centre;
    EXPECT_EQ(shown[n - 3].y, 90);
    EXPECT_EQ(shown[n - 2].y, 90);
    EXPECT_EQ(shown[n - 1].x, shown[0].x);
    for (size_t i = 0; i + 3 < n; ++i) {
      EXPECT_DOUBLE_EQ(shown[i].y, 80) << centre;
      if (i > 0) {
        EXPECT_GE(shown[i].x, shown[i - 1].x) << centre;
      }
    }
  }
}

// A zone's polygon across 180 (the planner's longitudes run on past it) with a hole
// beyond 180: shown about 0, the hole moves with its ring, not a turn away from it.
TEST(MapPageSphere, HolesMoveWithTheirRing) {
  const std::vector<std::vector<planarPoint>> polygon = {
      {{100, -10}, {230, -10}, {230, 10}, {100, 10}, {100, -10}},
      {{200, -1}, {200, 1}, {210, 1}, {210, -1}, {200, -1}}};
  // About 0 the ring stays (its middle is 165) while the hole alone (205) would
  // move to -155.
  for (const double centre : {0.0, 180.0, -170.0, 100.0}) {
    const std::vector<std::vector<planarPoint>> shown = mapSphere_polygon(polygon, centre);
    ASSERT_EQ(shown.size(), 2u);
    const double turn = shown[0][0].x - polygon[0][0].x;
    EXPECT_EQ(std::remainder(turn, 360.0), 0) << centre;
    for (size_t r = 0; r < 2; ++r) {
      ASSERT_EQ(shown[r].size(), polygon[r].size());
      for (size_t i = 0; i < polygon[r].size(); ++i) {
        EXPECT_EQ(shown[r][i].x, polygon[r][i].x + turn) << centre << " ring " << r;
        EXPECT_EQ(shown[r][i].y, polygon[r][i].y);
      }
    }
  }
}

nlohmann::json pageData(const std::string& html) {
  const std::string open = "<script type=\"application/json\" id=\"maxrnn-data\">";
  const size_t from = html.find(open);
  if (from == std::string::npos) return nullptr;
  const size_t start = from + open.size();
  return nlohmann::json::parse(html.substr(start, html.find("</script>", start) - start));
}

// The sphere's page holds the caps and its own script; the plane's page neither.
TEST(MapPageSphere, OnlyThePageOnTheSphereCarriesTheCaps) {
  if (!mapAssets_available()) GTEST_SKIP() << "built without npm: no map page assets";
  mapPage page;
  page.clients.push_back({{179, 1}, "a", 1, 0});
  page.clients.push_back({{-179, -1}, "b", 1, 0});
  const nlohmann::json planar = pageData(mapPage_html(page));
  EXPECT_FALSE(planar.contains("sphere"));
  EXPECT_EQ(planar["geographic"], false);
  EXPECT_EQ(mapPage_html(page).find("maxrnnSphereCaps"), std::string::npos);
  page.sphere = true;
  page.sphereRadiusKm = kSphereRadiusKm;
  page.caps = {{{179, 1}, 250, 0}, {{-179, -1}, 300, 0}};
  page.capsLeftOut = 3;
  const std::string html = mapPage_html(page);
  EXPECT_NE(html.find("maxrnnSphereCaps"), std::string::npos);
  const nlohmann::json data = pageData(html);
  EXPECT_EQ(data["geographic"], true);
  const nlohmann::json& caps = data["sphere"]["caps"];
  EXPECT_EQ(caps["radiusKm"], nlohmann::json({250, 300}));
  // Both about 180, the second unwrapped beyond it.
  EXPECT_EQ(caps["x"], nlohmann::json({179, 181}));
  EXPECT_EQ(data["sphere"]["capsLeftOut"], 3);
  EXPECT_EQ(data["sphere"]["radiusKm"], kSphereRadiusKm);
}

// The caps as the page drew them, read through its test hook once it has drawn.
struct drawnCaps {
  double zoom = 0;
  double centreLon = 0;
  nlohmann::json caps;
};
drawnCaps viewCaps(const fs::path& folder, const std::string& page, const std::string& hash = "") {
  std::string html = readFile(folder / page);
  const std::string probe = R"(<script>
document.addEventListener('DOMContentLoaded', function () {
  var out = document.createElement('pre');
  out.id = 'maxrnn-probe';
  out.textContent = JSON.stringify(window.maxrnnSphereCaps());
  document.body.appendChild(out);
});
</script>)";
  html.insert(html.rfind("</body>"), probe);
  writeFile(folder / "probed.html", html);
  pageView view = viewPage(folder, folder / ("probed.html" + hash));
  expectNothingLeft(view);
  drawnCaps out;
  const std::optional<std::string> text = textAfter(view.dom, "<pre id=\"maxrnn-probe\">", '<');
  EXPECT_TRUE(text) << "the page did not draw its caps";
  if (!text) return out;
  const nlohmann::json read = nlohmann::json::parse(*text);
  out.zoom = read["zoom"].get<double>();
  out.caps = read["caps"];
  out.centreLon = pageData(html)["sphere"]["centreLon"].get<double>();
  EXPECT_EQ(drawnCount(view.dom, "caps"), static_cast<long>(out.caps.size()));
  return out;
}

planPoint at(const nlohmann::json& p) {
  return {p[0].get<double>(), p[1].get<double>()};
}

// Every point of every outline lies at the cap's radius from its centre.
void expectOnTheirCircles(const drawnCaps& drawn) {
  size_t points = 0;
  for (const nlohmann::json& cap : drawn.caps) {
    const planPoint centre{cap["lon"].get<double>(), cap["lat"].get<double>()};
    const double radius = cap["radiusKm"].get<double>();
    for (const nlohmann::json& p : cap["line"]) {
      ++points;
      ASSERT_NEAR(sphere_haversineKm(centre, at(p)), radius, 1e-6 * std::max(1.0, radius))
          << "a cap of " << radius << " km about " << centre.x << ", " << centre.y;
    }
  }
  EXPECT_GT(points, 0u);
}

// Points of longitude and latitude as a data file, uniform over a box.
std::string lonLatPoints(int count, double lon0, double lon1, double lat0, double lat1,
                         uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> lon(lon0, lon1), lat(lat0, lat1);
  std::string text;
  for (int i = 0; i < count; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%d %.6f %.6f\n", i + 1, std::remainder(lon(random), 360.0),
                  lat(random));
    text += line;
  }
  return text;
}

processResult planOnSphere(const fs::path& folder, const std::string& objects,
                           const std::string& sites) {
  writeFile(folder / "objects.txt", objects);
  writeFile(folder / "sites.txt", sites);
  return runIn(
      folder, planBin(),
      {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--html", "page.html"});
}

// A plan on the sphere of these clients and sites, its page opened (at hash): the
// caps it drew, each outline checked to lie on its circle.
drawnCaps capsOfPlan(const fs::path& folder, const std::string& objects, const std::string& sites,
                     const std::string& hash = "") {
  const processResult planned = planOnSphere(folder, objects, sites);
  EXPECT_EQ(planned.status, 0) << planned.err;
  const drawnCaps drawn = viewCaps(folder, "page.html", hash);
  EXPECT_FALSE(drawn.caps.empty());
  expectOnTheirCircles(drawn);
  return drawn;
}

// Clients about the north pole, their sites south of them: caps that hold the
// pole are closed along it and span the map once, from the seam to the seam.
TEST(MapPageSphere, CapsAboutAPoleAreClosedAlongItAndSpanTheMapOnce) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  const drawnCaps drawn = capsOfPlan(scratch.path, lonLatPoints(60, -180, 180, 80, 89.5, 3),
                                     "1 0 70\n2 120 72\n3 -120 71\n4 -179 80\n");
  size_t aboutThePole = 0;
  for (const nlohmann::json& cap : drawn.caps) {
    const nlohmann::json& line = cap["line"];
    const double span = line.back()[0].get<double>() - line.front()[0].get<double>();
    if (std::abs(span) < 1) continue;
    ++aboutThePole;
    EXPECT_NEAR(std::abs(span), 360, 1e-9);
    EXPECT_NEAR(std::min(line.front()[0].get<double>(), line.back()[0].get<double>()),
                drawn.centreLon - 180, 1e-9);
    bool alongThePole = false;
    for (const nlohmann::json& p : cap["rings"][0]) alongThePole = alongThePole || p[1] == 90;
    EXPECT_TRUE(alongThePole);
  }
  EXPECT_GT(aboutThePole, 0u);
}

// Clients in the Pacific about longitude 180, their sites a quarter of the world
// away or more: caps cross 180 without a break; with the sites farther still, a cap
// that holds both poles is the world less the cap about its antipode.
TEST(MapPageSphere, CapsAcross180StayWholeAndHemispheresHoldBothPoles) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  const std::string clients = lonLatPoints(40, 165, 195, -20, 20, 4);
  const drawnCaps near = capsOfPlan(scratch.path, clients, "1 10 0\n2 -60 -30\n3 100 40\n");
  size_t across = 0;
  for (const nlohmann::json& cap : near.caps) {
    const nlohmann::json& line = cap["line"];
    if (std::abs(line.back()[0].get<double>() - line.front()[0].get<double>()) > 1) continue;
    double west = INFINITY, east = -INFINITY, step = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const double lon = line[i][0].get<double>();
      west = std::min(west, lon);
      east = std::max(east, lon);
      if (i > 0 && std::abs(line[i][1].get<double>()) < 60) {
        step = std::max(step, std::abs(lon - line[i - 1][0].get<double>()));
      }
    }
    EXPECT_LT(step, 10) << "an outline that breaks";
    if (west < 180 && east > 180) ++across;
  }
  EXPECT_GT(across, 0u);

  const drawnCaps far = capsOfPlan(scratch.path, clients, "1 10 0\n2 -60 -30\n");
  size_t bothPoles = 0;
  for (const nlohmann::json& cap : far.caps) {
    const double delta = cap["radiusKm"].get<double>() / kSphereRadiusKm;
    const double lat = cap["lat"].get<double>() * M_PI / 180;
    if (delta <= M_PI / 2 + std::abs(lat)) continue;
    ++bothPoles;
    ASSERT_EQ(cap["rings"].size(), 2u) << "a cap of " << cap["radiusKm"] << " km";
    // The outer ring is the map's world, from seam to seam and pole to pole.
    double west = INFINITY, east = -INFINITY, south = INFINITY, north = -INFINITY;
    for (const nlohmann::json& p : cap["rings"][0]) {
      west = std::min(west, p[0].get<double>());
      east = std::max(east, p[0].get<double>());
      south = std::min(south, p[1].get<double>());
      north = std::max(north, p[1].get<double>());
    }
    EXPECT_EQ(east - west, 360);
    EXPECT_EQ(north - south, 180);
  }
  EXPECT_GT(bothPoles, 0u);
}

// The zones as the page drew them: per zone layer, per polygon, each ring's
// longitudes and latitudes as Leaflet holds them.
nlohmann::json drawnZones(const fs::path& folder, const std::string& page) {
  std::string html = readFile(folder / page);
  const std::string probe = R"(<script>
(function () {
  var map = null;
  L.Map.addInitHook(function () { if (!map) map = this; });
  document.addEventListener('DOMContentLoaded', function () {
    var data = JSON.parse(document.getElementById('maxrnn-data').textContent);
    var colours = data.zones.map(function (z) { return z.colour; });
    var zones = [];
    map.eachLayer(function (layer) {
      if (!(layer instanceof L.Polygon) || colours.indexOf(layer.options.fillColor) < 0) return;
      zones.push(layer.getLatLngs().map(function (polygon) {
        return polygon.map(function (ring) {
          return ring.map(function (q) { return [q.lng, q.lat]; });
        });
      }));
    });
    var out = document.createElement('pre');
    out.id = 'maxrnn-probe';
    out.textContent = JSON.stringify(zones);
    document.body.appendChild(out);
  });
})();
</script>)";
  // After the map library, before the page's own script (the last), to take hold
  // of the map it makes.
  html.insert(html.rfind("<script>"), probe);
  writeFile(folder / "probed.html", html);
  const pageView view = viewPage(folder, folder / "probed.html");
  expectNothingLeft(view);
  const std::optional<std::string> text = textAfter(view.dom, "<pre id=\"maxrnn-probe\">", '<');
  EXPECT_TRUE(text) << "the page did not draw its zones";
  return text ? nlohmann::json::parse(*text) : nlohmann::json::array();
}

// Clients about longitude 180 and about the north pole: the zones across 180 are
// drawn as one shape across it, the zone about the pole spans the map once from
// seam to seam, and every hole lies within its ring's longitudes.
TEST(MapPageSphere, ZonesAcross180AndAboutAPoleAreDrawnWhole) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  writeFile(scratch.path / "objects.txt",
            lonLatPoints(150, 165, 195, -15, 15, 3) + lonLatPoints(150, -180, 180, 75, 89, 4));
  std::string objects = readFile(scratch.path / "objects.txt");
  // Number the second block on from the first.
  std::string numbered;
  int32_t id = 0;
  for (size_t from = 0; from < objects.size();) {
    const size_t end = objects.find('\n', from);
    const std::string line = objects.substr(from, end - from);
    numbered += std::to_string(++id) + line.substr(line.find(' ')) + "\n";
    from = end + 1;
  }
  writeFile(scratch.path / "objects.txt", numbered);
  writeFile(scratch.path / "sites.txt",
            "1 -170 25\n2 160 -25\n3 0 70\n4 120 72\n5 -120 71\n6 178 0\n");
  const processResult planned =
      runIn(scratch.path, planBin(),
            {"--objects", "objects.txt", "--sites", "sites.txt", "--geographic", "--zones",
             "0.3,0.6,0.9", "--html", "page.html"});
  ASSERT_EQ(planned.status, 0) << planned.err;
  const double centre = pageData(readFile(scratch.path / "page.html"))["sphere"]["centreLon"];
  const nlohmann::json zones = drawnZones(scratch.path, "page.html");
  ASSERT_EQ(zones.size(), 3u);
  size_t across = 0, aboutThePole = 0;
  for (const nlohmann::json& zone : zones) {
    for (const nlohmann::json& polygon : zone) {
      std::vector<planBox> boxes;
      for (const nlohmann::json& ring : polygon) {
        planBox b{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const nlohmann::json& p : ring) {
          b = {std::min(b.minX, p[0].get<double>()), std::min(b.minY, p[1].get<double>()),
               std::max(b.maxX, p[0].get<double>()), std::max(b.maxY, p[1].get<double>())};
        }
        boxes.push_back(b);
      }
      const planBox& outer = boxes.front();
      EXPECT_GE(outer.minX, centre - 180 - 1e-6);
      EXPECT_LE(outer.maxX, centre + 180 + 1e-6);
      for (size_t h = 1; h < boxes.size(); ++h) {
        EXPECT_GE(boxes[h].minX, outer.minX) << "a hole outside its ring";
        EXPECT_LE(boxes[h].maxX, outer.maxX) << "a hole outside its ring";
      }
      if (outer.maxX - outer.minX > 359.999) {
        ++aboutThePole;
      } else if (std::abs(std::remainder(outer.minX - 180, 360.0)) < 20 &&
                 std::remainder(outer.minX - 180, 360.0) < 0 &&
                 std::remainder(outer.maxX - 180, 360.0) > 0 && outer.maxX - outer.minX < 90) {
        ++across;
      }
    }
  }
  EXPECT_GT(across, 0u);
  EXPECT_GT(aboutThePole, 0u);
}

// Zoomed in to a place, the outlines are drawn with the points that zoom needs:
// no chord strays a pixel from its circle.
TEST(MapPageSphere, OutlinesStayWithinAPixelOfTheirCirclesZoomedIn) {
  SKIP_UNLESS_PAGE_CAN_BE_VIEWED();
  scratchFolder scratch;
  const std::string clients = lonLatPoints(120, -90, -85, 40.5, 43.5, 5);
  const std::string sites = lonLatPoints(6, -90, -85, 40.5, 43.5, 6);
  const drawnCaps whole = capsOfPlan(scratch.path, clients, sites);
  const drawnCaps drawn = capsOfPlan(scratch.path, clients, sites, "#place=1");
  ASSERT_GT(drawn.zoom, whole.zoom + 1);
  double worst = 0;
  for (const nlohmann::json& cap : drawn.caps) {
    const planPoint centre{cap["lon"].get<double>(), cap["lat"].get<double>()};
    const double radius = cap["radiusKm"].get<double>();
    const nlohmann::json& line = cap["line"];
    for (size_t i = 1; i < line.size(); ++i) {
      const planPoint p = at(line[i - 1]), q = at(line[i]);
      const planPoint middle{(p.x + q.x) / 2, (p.y + q.y) / 2};
      const double pixelsPerKm =
          256 * std::pow(2, drawn.zoom) / (2 * M_PI * 6378.137 * std::cos(middle.y * M_PI / 180));
      worst = std::max(worst, std::abs(sphere_haversineKm(centre, middle) - radius) * pixelsPerKm);
    }
  }
  EXPECT_LT(worst, 1) << "pixels between a chord and its circle at zoom " << drawn.zoom;
}

TEST(MapPage, RefusesAnOutputThatIsAnInput) {
  scratchFolder scratch;
  fs::create_directory(scratch.path / "data");
  writeFile(scratch.path / "data/objects.txt", "1 0 0\n2 1 1\n");
  writeFile(scratch.path / "data/sites.txt", "1 0.5 0.5\n");
  const processResult refused = plan(scratch.path, {"--html", "data/sites.txt"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("--html"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("the site file"), std::string::npos) << refused.err;
  EXPECT_EQ(readFile(scratch.path / "data/sites.txt"), "1 0.5 0.5\n");
}

}  // namespace
}  // namespace maxrnn::tools::testing
