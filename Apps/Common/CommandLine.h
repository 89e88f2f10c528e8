// The programs' command lines (CLI11): --help and --version on stdout with
// exit code 0; misuse on stderr with exit code 2, an unknown option or a
// stray argument named first ("unknown option --bogus"), before what else is
// wrong.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace Apps {

// Parses the command line into `app`'s options. Nothing when the program goes
// on; else the exit code it ends with (help or version shown, or misuse said).
inline std::optional<int> ParseCommandLine(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) return app.exit(e);
    // CLI11 checks the required options before it looks at what is left
    // over, so an unknown option would hide behind "--x is required".
    const std::vector<std::string> left = app.remaining(true);
    if (!left.empty()) {
      const std::string& arg = left.front();
      const bool option = arg.size() > 1 && arg[0] == '-';
      std::fprintf(stderr, "%s: %s %s\nRun with --help for more information.\n", app.get_name().c_str(),
                   option ? "unknown option" : "unexpected argument", arg.c_str());
      return 2;
    }
    app.exit(e);
    return 2;
  }
}

}  // namespace Apps
