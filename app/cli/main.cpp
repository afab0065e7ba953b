// Tessaly: tessaly-batch, the batch run from a command line.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/batch_options.h"
#include "app/cli/console_services.h"
#include "app/main_form.h"
#include "app/run_report.h"
#include "app/startup.h"

int main(int argc, char** argv) {
  using namespace tessaly;
  // The program name in argv[0] is left out, so args holds only the options and paths.
  const std::vector<std::string> args(argv + 1, argv + argc);
  TBatchOptions options;
  std::string error;
  // A command line that cannot be parsed exits with status 2, with the usage text after the error
  // on stderr, so scripts can tell a bad call from a run whose photos failed (status 1).
  if (!ParseBatchOptions(args, options, error)) {
    std::fprintf(stderr, "tessaly-batch: %s\n%s", error.c_str(), BatchUsage());
    return 2;
  }
  // Help and version are answered before InitializeImageLibrary, so they need no image library set
  // up.
  if (options.Help) {
    std::fputs(BatchUsage(), stdout);
    return 0;
  }
  if (options.Version) {
    std::printf("tessaly-batch %s\n", TESSALY_VERSION);
    return 0;
  }
  InitializeImageLibrary();
  TConsoleServices services(options.Quiet, options.Json);
  TMainForm form(services);
  try {
    // ApplyBatchOptions can raise for settings it refuses; the catch below reports that as a
    // one-line error with status 1.
    ApplyBatchOptions(options, form);
    // A dry run returns before the output folder is created, so it leaves nothing on disk, not
    // even the folder.
    if (options.DryRun) {
      // ---- a dry run: the photos are measured, nothing is written or made
      form.AddPaths(options.Paths);
      const std::vector<TBatchPhotoReport> plan = form.PlanBatch();
      int failed = 0;
      for (const TBatchPhotoReport& photo : plan) {
        // Each planned photo goes through PhotoFinished, so a dry run prints the same lines, text
        // or JSON, as a real run would.
        services.PhotoFinished(photo);
        if (photo.Outcome == TBatchPhotoReport::kFailed) ++failed;
      }
      if (!options.Json && !options.Quiet) std::printf("%s (dry run: nothing written)\n", ResultCounts(plan).c_str());
      return failed > 0 ? 1 : 0;
    }
    // create_directories raises std::filesystem_error when it cannot make the folder, which the
    // catch below reports.
    if (options.OutDir) std::filesystem::create_directories(*options.OutDir);
    form.AddPaths(options.Paths);
    form.DoClick();
  } catch (const std::exception& e) {
    // A bar already drawn on stderr is ended with its newline first, so the error message starts a
    // line of its own.
    services.ProgressClose();
    std::fprintf(stderr, "tessaly-batch: %s\n", e.what());
    return 1;
  }
  const TBatchSummary& run = form.LastRun();
  // JSON lines stay one object per photo; the exit status tells of failures.
  if (!options.Json && (!options.Quiet || run.Failed > 0)) {
    std::printf("%d written, %d skipped, %d failed%s\n", run.Written, run.Skipped, run.Failed,
                run.Cancelled ? " (cancelled)" : "");
    if (!run.LastOutputFolder.empty()) std::printf("output folder: %s\n", run.LastOutputFolder.c_str());
  }
  // A cancel alone exits 0; only failed photos make the status 1.
  return run.Failed > 0 ? 1 : 0;
}
