// The picture renders with a real renderer (rsvg-convert) to a PNG that is not
// blank and shows the marks a reader looks for: objects, sites, the best set's
// circles, the objects won, the best place and the best place without ties; at 10
// and at 100,000 objects. Ranks at one place share a marker that names them all.
#include "common/render/svg.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "common/random.h"
#include "common/render/svg_page.h"
#include "run_fixtures.h"
#include "tool_helpers.h"

namespace maxrnn::tools::testing {
namespace {

struct rgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // RGBA rows
};

rgbaImage readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  rgbaImage result;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  image.format = PNG_FORMAT_RGBA;
  result.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, result.pixels.data(), 0, nullptr)) return {};
  result.width = image.width;
  result.height = image.height;
  return result;
}

// Pixels close to each colour (the renderer blends edges), and the share not white.
struct colourCount {
  std::map<std::string, size_t> near;
  double inkShare = 0;
};

colourCount countColours(const rgbaImage& image, const std::map<std::string, uint32_t>& colours) {
  colourCount counts;
  size_t ink = 0;
  for (size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
    const int r = image.pixels[i], g = image.pixels[i + 1], b = image.pixels[i + 2];
    if (r < 235 || g < 235 || b < 235) ++ink;
    for (const auto& [name, rgb] : colours) {
      const int cr = (rgb >> 16) & 255, cg = (rgb >> 8) & 255, cb = rgb & 255;
      if (std::abs(r - cr) + std::abs(g - cg) + std::abs(b - cb) < 30) ++counts.near[name];
    }
  }
  counts.inkShare = static_cast<double>(ink) / static_cast<double>(image.pixels.size() / 4);
  return counts;
}

const std::map<std::string, uint32_t> kMarks = {
    {"site", 0x1864ab}, {"best circle", 0xe8590c}, {"won", 0xc92a2a}, {"witness", 0xae3ec9}};

rgbaImage render(const std::string& svgText, const fs::path& folder) {
  writeFile(folder / "picture.svg", svgText);
  const processResult rendered =
      runIn(folder, "/usr/bin/rsvg-convert", {"-o", "picture.png", "picture.svg"});
  EXPECT_EQ(rendered.status, 0) << "rsvg-convert (Debian package librsvg2-bin): " << rendered.err;
  return readPng(folder / "picture.png");
}

void expectMarks(const rgbaImage& image, size_t minimumPerMark,
                 const std::map<std::string, uint32_t>& marks = kMarks) {
  ASSERT_GT(image.width, 500u);
  ASSERT_GT(image.height, 300u);
  const colourCount counts = countColours(image, marks);
  EXPECT_GT(counts.inkShare, 0.02);
  EXPECT_LT(counts.inkShare, 0.95);
  for (const auto& [name, rgb] : marks) {
    EXPECT_GE(counts.near.count(name) ? counts.near.at(name) : 0, minimumPerMark) << name;
  }
}

TEST(SvgPicture, TenObjectsThroughTheProgram) {
  const scratchFolder scratch;
  ASSERT_EQ(
      runIn(scratch.path, genBin(),
            {"--out", "data", "--objects", "10", "--sites", "4", "--seed", "3", "--extent", "20"})
          .status,
      0);
  const processResult report =
      runIn(scratch.path, reportBin(), {"--conf", "data/conf.txt", "--svg", "picture.svg"});
  ASSERT_EQ(report.status, 0) << report.err;
  writeFile(scratch.path / "copy.svg", readFile(scratch.path / "picture.svg"));
  std::map<std::string, uint32_t> marks = kMarks;
  marks["best place without ties"] = 0x2b8a3e;
  expectMarks(render(readFile(scratch.path / "picture.svg"), scratch.path), 20, marks);
}

// 100,000 objects: the writer alone, on circles made here (a run of that size
// belongs in a benchmark). The best set's circles and the won objects must still
// show, through the inset when the place is small, and the file stays compact.
TEST(SvgPicture, HundredThousandObjectsStayReadable) {
  config cfg = makeConfig(5, {.objects = 100000, .sites = 5000, .extent = 1000});
  methodOutcome run;
  run.result.method = 2;
  run.info = cfg.rtreeInfo;
  seededRandom rng = seededRandom_new(6);
  for (const point& p : cfg.oList.items) {
    run.circles.items.push_back({1 + 4 * seededRandom_uniform(rng), p.coords[0], p.coords[1]});
  }
  reportModel model;
  model.method = 2;
  model.cfg = &cfg;
  model.run = &run;
  rankReport best;
  best.rank = 1;
  for (int32_t i = 0; i < 100000 && best.objects.size() < 12; ++i) {
    const point& p = cfg.oList.items[static_cast<size_t>(i)];
    if (std::abs(p.coords[0] - 500) < 4 && std::abs(p.coords[1] - 500) < 4)
      best.objects.push_back(i);
  }
  best.value = static_cast<int32_t>(best.objects.size());
  best.witness = witnessPoint{true, true, 500, 500, "test"};
  model.ranks.push_back(best);
  const std::string text = svg_build(model);
  EXPECT_LT(text.size(), 3'000'000u);
  // Not every circle: the plot holds only the best set's, the inset at most 2000.
  size_t circles = 0;
  for (size_t at = text.find("<circle "); at != std::string::npos;
       at = text.find("<circle ", at + 1)) {
    ++circles;
  }
  EXPECT_LT(circles, 2100u);
  EXPECT_NE(text.find("magnified"), std::string::npos);
  const scratchFolder scratch;
  expectMarks(render(text, scratch.path), 20);
}

// Hundreds of thousands of objects make path data of megabytes: librsvg refuses an
// attribute of 1 MB or more (a million objects held a 10 MB path), so the dots are
// split into paths below it, and the picture renders.
TEST(SvgPicture, EveryAttributeStaysUnderAMegabyte) {
  config cfg = makeConfig(5, {.objects = 400000, .sites = 50, .extent = 1000});
  methodOutcome run;
  run.result.method = 2;
  run.info = cfg.rtreeInfo;
  for (const point& p : cfg.oList.items) run.circles.items.push_back({2, p.coords[0], p.coords[1]});
  reportModel model;
  model.method = 2;
  model.cfg = &cfg;
  model.run = &run;
  rankReport best;
  best.rank = 1;
  best.objects = {0};
  best.value = 1;
  best.witness =
      witnessPoint{true, true, cfg.oList.items[0].coords[0], cfg.oList.items[0].coords[1], "test"};
  model.ranks.push_back(best);
  const std::string text = svg_build(model);
  ASSERT_GT(text.size(), 2'000'000u);
  size_t longest = 0;
  size_t paths = 0;
  for (size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 1)) {
    const size_t end = text.find('"', at + 2);
    longest = std::max(longest, end - at - 2);
    at = end;
  }
  for (size_t at = text.find("<path "); at != std::string::npos; at = text.find("<path ", at + 1)) {
    ++paths;
  }
  EXPECT_LT(longest, 1'000'000u);
  EXPECT_GT(paths, 4u);
  const scratchFolder scratch;
  const rgbaImage image = render(text, scratch.path);
  EXPECT_GT(image.width, 500u);
}

// The labels of the rank markers on the plot (not the inset), sorted.
std::vector<std::string> plotRankMarkers(const std::string& svgText) {
  const std::string plot = svgText.substr(0, svgText.find("clip-path=\"url(#inset)\""));
  std::vector<std::string> labels;
  const std::string open = "<g class=\"rank\" data-ranks=\"";
  for (size_t at = plot.find(open); at != std::string::npos; at = plot.find(open, at + 1)) {
    const size_t start = at + open.size();
    labels.push_back(plot.substr(start, plot.find('"', start) - start));
  }
  std::sort(labels.begin(), labels.end());
  return labels;
}

// Ranks whose witnesses coincide, or lie within a few pixels, share one marker that
// names them all, and the legend says so: no rank hides under another.
TEST(SvgPicture, RanksAtOnePlaceShareOneMarker) {
  config cfg = makeConfig(8, {.objects = 80, .sites = 20, .L = 7});
  methodOutcome run = runMethod(cfg, "");
  reportModel model = buildReport(cfg, run);
  ASSERT_EQ(model.ranks.size(), 7u);
  struct markerCase {
    const char* name;
    std::vector<std::pair<float, float>> witnesses;  // ranks 1 to 7
    std::vector<std::string> markers;                // sorted
    const char* legend;                              // null: no shared marker
  };
  const std::pair<float, float> a{10, 10}, b{60, 60};
  const markerCase cases[] = {
      {"apart",
       {a, {30, 80}, b, {90, 20}, {20, 50}, {70, 30}, {50, 90}},
       {"1", "2", "3", "4", "5", "6", "7"},
       nullptr},
      {"ranks 2 to 6 at one point",
       {a, b, b, b, b, b, {90, 20}},
       {"1", "2-6", "7"},
       "one marker: ranks at one point"},
      {"rank 5 within a pixel of the best",
       {a, {30, 80}, b, {90, 20}, {10.05f, 10}, {70, 30}, {50, 90}},
       {"1, 5", "2", "3", "4", "6", "7"},
       "one marker: ranks within 8 px"},
      {"ranks 2, 3 and 5 to 7 at one point",
       {a, b, b, {30, 80}, b, b, b},
       {"1", "2, 3, 5-7", "4"},
       "one marker: ranks at one point"},
  };
  for (const markerCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < 7; ++i) {
      model.ranks[i].witness =
          witnessPoint{true, true, c.witnesses[i].first, c.witnesses[i].second, "test"};
    }
    const std::string text = svg_build(model);
    EXPECT_EQ(plotRankMarkers(text), c.markers);
    if (c.legend != nullptr) {
      EXPECT_NE(text.find(c.legend), std::string::npos);
    } else {
      EXPECT_EQ(text.find("one marker"), std::string::npos);
    }
  }
}

TEST(NiceScaleLength, OneTwoOrFiveTimesAPowerOfTen) {
  EXPECT_EQ(niceScaleLength(7.3), 5);
  EXPECT_EQ(niceScaleLength(1.99), 1);
  EXPECT_EQ(niceScaleLength(230), 200);
  EXPECT_EQ(niceScaleLength(0.06), 0.05);
}

}  // namespace
}  // namespace maxrnn::tools::testing
