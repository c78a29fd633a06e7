/*
 * Turns the outcome of a report or of a plan into one mapPage: labelled points, places, headline
 * lines and, for a plan, shaded zones and influence caps. Clients go in first and in input order,
 * because places name them by index. Each place marks the clients it wins just before it is
 * appended, so the page's place count at that moment is its own index. Caps come last, since they
 * read the marks the places left.
 */
#include "common/results/map_sources.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "common/planning/plan_svg.h"
#include "common/reporting/summary.h"

namespace maxrnn::tools {

namespace {

// A name replaces the number here, while siteLabel keeps both: label 7 without a name reads
// "object 7", and site 3 named Depot reads "site 3 (Depot)".
std::string clientLabel(const std::map<int32_t, std::string>& names, int32_t label) {
  const auto name = names.find(label);
  return name == names.end() ? "object " + std::to_string(label) : name->second;
}

std::string siteLabel(const std::map<int32_t, std::string>& names, int32_t label) {
  const auto name = names.find(label);
  return "site " + std::to_string(label) + (name == names.end() ? "" : " (" + name->second + ")");
}

// A final newline adds no empty line, so the last entry is the last printed line; empty text gives
// no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every client a place wins is marked by the first place in the list that wins it.
void markWon(mapPage& page, const std::vector<int32_t>& objects, size_t place) {
  // The objects are indices into page.clients, not labels, so the clients must be filled before
  // any call. A negative wonBy means unclaimed: if places 0 and 1 both win client 5, the first
  // call sets 0 and the second leaves it.
  for (int32_t i : objects) {
    mapClient& client = page.clients[static_cast<size_t>(i)];
    if (client.wonBy < 0) client.wonBy = static_cast<int32_t>(place);
  }
}

std::vector<planarPoint> ringOf(const std::vector<planPoint>& region) {
  std::vector<planarPoint> ring;
  ring.reserve(region.size());
  for (const planPoint& p : region) ring.push_back({p.x, p.y});
  return ring;
}

// Reads model.strict unchecked, so the caller tests it first. It runs before the method's places
// are added, which gives it index 0 and the marks of the clients it shares with them.
void addStrict(mapPage& page, const reportModel& model) {
  const plannedPlace& strict = *model.strict;
  mapPlace place;
  place.mark = "1";
  place.name = "Best place without ties";
  place.kind = "the exact planner's: wins outright, d < r";
  place.at = {strict.x, strict.y};
  place.value = static_cast<double>(strict.objects.size());
  place.objectsWon = strict.objects.size();
  place.notes.push_back(summary_placeText(model.proj, strict.x, strict.y));
  place.region = ringOf(strict.region);
  // The current size is the index this place is about to get, so the marking has to come before
  // the push_back.
  markWon(page, strict.objects, page.places.size());
  page.places.push_back(std::move(place));
}

// The method's ranks as it reports them, counting ties, at their witness points; the
// first ten, as the picture marks them.
void addRanks(mapPage& page, const reportModel& model) {
  constexpr size_t kRanksShown = 10;
  for (const rankReport& rank : model.ranks) {
    // Stopping here relies on model.ranks being in ascending order. The limit is on the rank
    // number, so ranks skipped below for want of a witness are not made up for by later ones.
    if (static_cast<size_t>(rank.rank) > kRanksShown) break;
    if (!rank.witness.found) continue;
    mapPlace place;
    place.mark = "M";
    place.mark += std::to_string(rank.rank);
    place.name = "Rank " + std::to_string(rank.rank) + " of the method";
    place.kind = "the method's set counting ties, at a witness point";
    place.primary = false;
    place.at = {rank.witness.x, rank.witness.y};
    place.value = rank.value;
    place.objectsWon = rank.objects.size();
    place.notes.push_back(summary_placeText(model.proj, rank.witness.x, rank.witness.y));
    markWon(page, rank.objects, page.places.size());
    page.places.push_back(std::move(place));
  }
}

// Reads model.region unchecked, as addStrict does its place. The value is the number of objects at
// the centre; the sampled average appears in the kind text only.
void addSweepRegion(mapPage& page, const reportModel& model) {
  const regionReport& region = *model.region;
  mapPlace place;
  place.mark = "M";
  place.name = "The plane sweep's region";
  place.kind = "sampled average " + std::to_string(region.sampledAverage);
  place.primary = false;
  place.at = {region.centreX, region.centreY};
  place.value = static_cast<double>(region.objectsAtCentre.size());
  place.objectsWon = region.objectsAtCentre.size();
  place.notes.push_back("centre " + summary_placeText(model.proj, region.centreX, region.centreY));
  // Five steps over four corners: j = 4 comes back to corner 0 and closes the ring.
  for (int j = 0; j <= 4; ++j) {
    place.region.push_back({region.corners.x[j % 4], region.corners.y[j % 4]});
  }
  markWon(page, region.objectsAtCentre, page.places.size());
  page.places.push_back(std::move(place));
}

const char* placeKind(planMode mode) {
  switch (mode) {
    case planMode::best:
      return "the best place for one new site";
    case planMode::places:
      return "a new site, after the earlier ones";
    case planMode::alternatives:
      return "an alternative place for one new site";
    case planMode::candidates:
      return "a candidate";
  }
  return "";
}

// The caps of the clients won, each once, for the place that marks it; the first
// kCapsShown of them (by place, then by client), since each is drawn anew as the
// view moves.
constexpr size_t kCapsShown = 2000;

// The index p serves both result.places and page.places, so the page must hold exactly the plan's
// places, in the same order.
void addCaps(mapPage& page, const planResult& result) {
  // Radii are looked up by client index; unless there is one for each client, no caps are drawn.
  if (result.radius.size() != page.clients.size()) return;
  for (size_t p = 0; p < page.places.size(); ++p) {
    for (int32_t o : result.places[p].objects) {
      const mapClient& client = page.clients[static_cast<size_t>(o)];
      if (client.wonBy != static_cast<int32_t>(p)) continue;
      // The loop goes on past the limit only to count: 2300 clients won give 2000 caps and raise
      // capsLeftOut by 300.
      if (page.caps.size() == kCapsShown) {
        ++page.capsLeftOut;
        continue;
      }
      page.caps.push_back({client.at, result.radius[static_cast<size_t>(o)], client.wonBy});
    }
  }
}

// Five decimals of a degree are about a metre on the ground.
std::string degreesText(double lon, double lat) {
  char text[96];
  std::snprintf(text, sizeof text, "longitude %.5f, latitude %.5f", lon, lat);
  return text;
}

}  // namespace

std::string map_captured(const std::function<void(std::FILE*)>& print) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) throw std::runtime_error("the map page: out of memory");
  print(stream);
  // Closing comes before reading, because open_memstream brings buffer and size up to date only on
  // a flush or close. The buffer then belongs to this function, which copies and frees it.
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

mapPage mapPage_ofReport(const reportModel& model, const std::string& summary) {
  mapPage page;
  page.title = "maxrnn-report: " + std::filesystem::path(model.cfg->oFileName).filename().string();
  page.summary = summary;
  const std::vector<std::string> lines = linesOf(summary);
  for (size_t i = 0; i < lines.size() && i < 3; ++i) page.headline.push_back(lines[i]);
  page.proj = model.proj;
  for (const point& o : model.cfg->oList.items) {
    page.clients.push_back({{o.coords[0], o.coords[1]}, clientLabel(model.objectNames, o.label)});
  }
  for (const point& s : model.cfg->pList.items) {
    page.sites.push_back({{s.coords[0], s.coords[1]}, siteLabel(model.siteNames, s.label)});
  }
  // A strict place that wins no object is left off the page.
  if (model.strict && !model.strict->objects.empty()) addStrict(page, model);
  if (model.region) {
    addSweepRegion(page, model);
  } else {
    addRanks(page, model);
  }
  return page;
}

// A non-null onSphere switches the page to degrees and kilometres and adds the caps; it is read
// only during the call.
mapPage mapPage_ofPlan(const planReport& report, const std::string& summary,
                       const mapPlanSphere* onSphere) {
  const bool sphere = onSphere != nullptr;
  const planInputs& inputs = *report.inputs;
  mapPage page;
  page.title = "maxrnn-plan: " + std::filesystem::path(inputs.objectFile).filename().string();
  // The sphere's lines join the full summary only; the headline is cut from the plan's own lines
  // below.
  page.summary = summary + (sphere ? onSphere->lines : "");
  const std::vector<std::string> lines = linesOf(summary);
  for (size_t i = 0; i < lines.size() && i < 2; ++i) page.headline.push_back(lines[i]);
  // The last line follows the first two only when there are more than two, so a short summary does
  // not show a line twice.
  if (lines.size() > 2) page.headline.push_back(lines.back());
  page.proj = report.proj;
  if (sphere) {
    page.sphere = true;
    page.sphereRadiusKm = onSphere->radiusKm;
    page.headline.push_back(
        "On the sphere: great-circle distances in km, the influence caps "
        "drawn as they lie on it");
  }
  for (size_t i = 0; i < inputs.objects.size(); ++i) {
    const labelledPoint& o = inputs.objects[i];
    page.clients.push_back({{o.x, o.y},
                            clientLabel(report.objectNames, o.label),
                            planWeight(report, static_cast<int32_t>(i))});
  }
  for (const labelledPoint& s : inputs.sites) {
    page.sites.push_back({{s.x, s.y}, siteLabel(report.siteNames, s.label)});
  }
  const std::vector<plannedPlace>& places = report.result->places;
  for (size_t i = 0; i < places.size(); ++i) {
    const plannedPlace& p = places[i];
    mapPlace place;
    place.mark = std::to_string(i + 1);
    place.name = "Place " + place.mark;
    // Places chosen jointly have no earlier and later, so the wording of the mode gives way; with
    // jointApart set it is used again.
    place.kind = report.result->joint && !report.result->jointApart
                     ? "a new site, chosen together with the others"
                     : placeKind(report.params->mode);
    place.at = {p.x, p.y};
    place.value = p.value;
    place.objectsWon = p.objects.size();
    place.notes.push_back(sphere ? degreesText(p.x, p.y)
                                 : summary_placeText(report.proj, p.x, p.y));
    place.notes.push_back("margin " + planDistanceText(report, p.margin));
    if (p.siteAt >= 0) place.notes.push_back("at " + planSiteText(report, p.siteAt));
    if (p.samePlaceAs >= 0) {
      // The index counts from 0 and the marks from 1: index 0 reads "same place as 1".
      place.notes.push_back("same place as " + std::to_string(p.samePlaceAs + 1));
    }
    place.region = ringOf(p.region);
    place.colour = planPlaceColour(i);
    markWon(page, p.objects, page.places.size());
    page.places.push_back(std::move(place));
  }
  // The lowest fraction, the largest zone, first: each band adds its shade.
  const std::vector<planZone>& zones = report.result->zones;
  for (size_t z : planZonesUpward(report)) {
    const planZone& zone = zones[z];
    mapZone band;
    band.label = planZoneText(report, zone);
    band.colour = planZoneColour();
    band.opacity = planZoneOpacity(zones.size());
    for (const auto& rings : zone.polygons) {
      std::vector<std::vector<planarPoint>> polygon;
      for (const auto& ring : rings) polygon.push_back(ringOf(ring));
      band.polygons.push_back(std::move(polygon));
    }
    page.zones.push_back(std::move(band));
  }
  // Has to follow the loop over the places, which sets wonBy and fills page.places.
  if (sphere) addCaps(page, *report.result);
  const std::vector<std::string> chosen = planChosenLines(report);
  if (!chosen.empty()) {
    std::string line = chosen.front();
    for (size_t i = 1; i < chosen.size(); ++i) line += " " + chosen[i];
    page.headline.push_back(line);
  }
  return page;
}

}  // namespace maxrnn::tools
