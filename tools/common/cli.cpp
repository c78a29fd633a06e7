#include "common/cli.h"

#include <cstdio>

namespace maxrnn::tools {

void cli_addConfOptions(CLI::App& app, confValues& c) {
  app.add_option("-k", c.k, "conf: k")->capture_default_str();
  app.add_option("-L", c.L, "conf: L")->capture_default_str();
  app.add_option("--method", c.method, "conf: method code")->capture_default_str();
  app.add_option("-m", c.m, "conf: m of the R*-tree")->capture_default_str();
  app.add_option("-M", c.M, "conf: M of the R*-tree")->capture_default_str();
  app.add_option("--dim", c.dim, "conf: dim (the runs need 2)")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  app.add_option("--reinsert-p", c.reinsert_p, "conf: reinsert_p")->capture_default_str();
  app.add_option("--no-histogram", c.no_histogram, "conf: no_histogram")->capture_default_str();
  app.add_option("--objects-file", c.objectFile, "conf: object file name")->capture_default_str();
  app.add_option("--sites-file", c.siteFile, "conf: site file name")->capture_default_str();
  app.add_option("--data-file-name", c.dataFileName, "conf: line 13")->capture_default_str();
  app.add_option("--query-file-name", c.queryFileName, "conf: line 14")->capture_default_str();
}

int cli_run(CLI::App& app, int argc, char** argv, const std::function<int()>& body) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error);
  }
  try {
    return body();
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", app.get_name().c_str(), error.what());
    return 1;
  }
}

}  // namespace maxrnn::tools
