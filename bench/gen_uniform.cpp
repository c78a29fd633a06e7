// Writes a ready-to-run folder of uniform random data: conf.txt, objects.txt and
// sites.txt. The same arguments always give the same files (a fixed 64-bit
// generator and integer arithmetic for the coordinates), on every platform.
//
//   gen_uniform DIR OBJECTS SITES [name=value ...]
//
// names (defaults): seed (1), method (2), k (1), L (3), m (20), M (50),
// reinsert_p (15), range (10000: coordinates lie in [0, range)), decimals (4: digits
// after the point, 1 to 9), object_side (0: the objects lie in [0, range) like the
// sites; n > 0: in [0, n) in units of the last decimal, so object_side=1 puts every
// object at the origin).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace {

struct options {
  std::map<std::string, int64_t> values{
      {"seed", 1}, {"method", 2},      {"k", 1},         {"L", 3},        {"m", 20},
      {"M", 50},   {"reinsert_p", 15}, {"range", 10000}, {"decimals", 4}, {"object_side", 0}};
};

bool parseWhole(const char* text, int64_t& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return errno == 0 && end != text && *end == '\0';
}

int usage(const char* message) {
  std::fprintf(stderr, "gen_uniform: %s\n", message);
  std::fprintf(stderr,
               "usage: gen_uniform DIR OBJECTS SITES [name=value ...]\n"
               "names: seed method k L m M reinsert_p range decimals object_side\n");
  return 2;
}

// Coordinates in units of the last decimal (unit = 10^decimals of them make 1), drawn
// as whole numbers below cells so that the text is exact.
void writePoints(const std::string& path, int64_t count, uint64_t cells, int decimals,
                 uint64_t unit, std::mt19937_64& rng) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) {
    std::fprintf(stderr, "gen_uniform: %s cannot be written\n", path.c_str());
    std::exit(1);
  }
  for (int64_t i = 0; i < count; ++i) {
    const uint64_t x = rng() % cells;
    const uint64_t y = rng() % cells;
    std::fprintf(out, "%lld\n%llu.%0*llu %llu.%0*llu\n", static_cast<long long>(i),
                 static_cast<unsigned long long>(x / unit), decimals,
                 static_cast<unsigned long long>(x % unit),
                 static_cast<unsigned long long>(y / unit), decimals,
                 static_cast<unsigned long long>(y % unit));
  }
  std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage("missing arguments");
  const std::string dir = argv[1];
  int64_t objects = 0;
  int64_t sites = 0;
  if (!parseWhole(argv[2], objects) || objects < 0) return usage("OBJECTS is not a count");
  if (!parseWhole(argv[3], sites) || sites < 1) return usage("SITES is not a positive count");
  options opt;
  for (int i = 4; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos || opt.values.count(arg.substr(0, eq)) == 0) {
      return usage(("unknown option " + arg).c_str());
    }
    if (!parseWhole(arg.c_str() + eq + 1, opt.values[arg.substr(0, eq)])) {
      return usage(("not a whole number: " + arg).c_str());
    }
  }
  auto& v = opt.values;
  if (v["decimals"] < 1 || v["decimals"] > 9) return usage("decimals must be between 1 and 9");
  const auto decimals = static_cast<int>(v["decimals"]);
  uint64_t unit = 1;
  for (int d = 0; d < decimals; ++d) unit *= 10;
  // range x 10^decimals stays below 2^62, so the cell count cannot wrap.
  if (v["range"] < 1 || v["range"] > (int64_t{1} << 32)) {
    return usage("range must be between 1 and 2^32");
  }
  if (v["object_side"] < 0) return usage("object_side must not be negative");
  const uint64_t cells = static_cast<uint64_t>(v["range"]) * unit;
  const uint64_t objectCells =
      v["object_side"] > 0 ? static_cast<uint64_t>(v["object_side"]) : cells;
  std::mt19937_64 rng(static_cast<uint64_t>(v["seed"]));
  writePoints(dir + "/objects.txt", objects, objectCells, decimals, unit, rng);
  writePoints(dir + "/sites.txt", sites, cells, decimals, unit, rng);
  std::FILE* conf = std::fopen((dir + "/conf.txt").c_str(), "w");
  if (conf == nullptr) {
    std::fprintf(stderr, "gen_uniform: %s/conf.txt cannot be written\n", dir.c_str());
    return 1;
  }
  std::fprintf(conf, "%lld\n%lld\nobjects.txt\nsites.txt\n%lld\n%lld\n%lld\n\n",
               static_cast<long long>(objects), static_cast<long long>(sites),
               static_cast<long long>(v["k"]), static_cast<long long>(v["L"]),
               static_cast<long long>(v["method"]));
  std::fprintf(conf, "%lld\n%lld\n2\n%lld\n0\ndata.txt\nquery.txt\n",
               static_cast<long long>(v["m"]), static_cast<long long>(v["M"]),
               static_cast<long long>(v["reinsert_p"]));
  std::fclose(conf);
  return 0;
}
