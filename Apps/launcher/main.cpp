// launcher: the game's entry. Loads the built-in resources (the settings
// asset "AssetSettings", the launcher scene "Launcher" with its view, and the
// trusted public key "ManifestPublicKey" that every manifest must be signed
// with),
// then runs frames in real time until the game or the player quits. The
// launcher scene's component brings the content up to date and opens the
// content's scene "Game"; this program draws the launcher's view in the
// terminal and answers its dialogs from the keyboard or standard input.
//
//   launcher [options]   (launcher --help describes them)
//
// Without --allow-unsigned the launcher refuses to start when it could load
// code from content whose manifest no trusted key signed: with the key, the
// package refuses every manifest that the key did not sign.
//
// Sound goes to the audio device when one opens; without one (a server, CI)
// a null output keeps real time, so the game runs the same.
//
// Keys on a terminal: Enter confirms, Escape cancels (Cancel on the download
// question quits). With standard input from a pipe or file, one command per
// line: "confirm" (or an empty line), "cancel", "key" (see StandardInput.h).
//
// Exit code: 0 when the game or the player quit, 1 when the launch could not
// go on (missing resources, no trusted key, a dialog nothing can answer, or,
// with --yes or piped input, a launch that stopped for good: no environment,
// an invalid play mode, a scene "Game" that does not load), 2 on misuse,
// 128 + the signal's number after a quit on SIGINT (130) or SIGTERM (143).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Apps/Common/CommandLine.h"
#include "Apps/launcher/StandardInput.h"
#include "Apps/launcher/TerminalFrontEnd.h"
#include "Engine/App/Application.h"
#include "Engine/App/ApplicationInfo.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/MainThreadQueue.h"
#include "Engine/Assets/Preferences.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Assets/TextAsset.h"
#include "Platform/CodeRuntime/MetadataLoader.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/PlayMode.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Assets/Update/PackageFileSystems.h"

namespace {

struct Options {
  bool yes = false;
  bool allowUnsigned = false;
  std::optional<std::string> environment, server, data, log, resources, audioOut;
};

constexpr const char* kExitCodes =
    "Keys on a terminal: Enter confirms a dialog, Escape cancels (Cancel on the download question quits).\n"
    "Piped standard input: one command per line: confirm (or an empty line), cancel, key.\n"
    "Exit code: 0 when the game or the player quit; 1 when the launch cannot go on (missing resources, no\n"
    "trusted key, a dialog nothing can answer, or with --yes or piped input a launch that stopped for good);\n"
    "2 on misuse; 130 after a quit on SIGINT (Ctrl-C), 143 on SIGTERM.";

// The options; nothing when the program is done (help, version or misuse,
// with its exit code in `exitCode`).
std::optional<Options> Parse(int argc, char** argv, int& exitCode) {
  Options o;
  CLI::App app{"Brings the game's downloadable content up to date and starts it, drawing the launcher's view in the "
               "terminal.",
               "launcher"};
  app.set_version_flag("--version", std::string("launcher ") + CORE_PROJECT_VERSION,
                       "Print the program's version (the core's) and exit");
  app.footer(kExitCodes);
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  std::string environment, server, data, log, resources, audioOut;
  app.add_flag("--yes", o.yes, "Confirm every download question (scripts, or standard input that is not a terminal)");
  auto* env = app.add_option("--env", environment, "The settings' environment to use")->type_name("NAME");
  auto* srv = app.add_option("--server", server,
                             "Replace the chosen environment's content-server addresses (main and fallback) with URL")
                  ->type_name("URL");
  auto* dat = app.add_option("--data", data,
                             "The data folder: the content cache (DIR/Cache), the highest version-answer sequence accepted per "
                             "package (DIR/PackageState) and the preferences (default: the "
                             "per-user data folder named after the game's package, $XDG_DATA_HOME/<package> or "
                             "~/.local/share/<package>)")
                  ->type_name("DIR");
  auto* lg = app.add_option("--log", log, "Write the log to FILE instead of the terminal")->type_name("FILE");
  auto* res = app.add_option("--resources", resources,
                             "The built-in resources folder (default: \"Resources\" beside the program)")
                  ->type_name("DIR");
  app.add_flag("--allow-unsigned", o.allowUnsigned,
               "Development only: run content whose manifest no trusted key signed (no ManifestPublicKey, or an "
               "environment in editor simulation), code included; said on every start");
  auto* audio = app.add_option("--audio-out", audioOut, "Also write everything played to the WAV file FILE")
                    ->type_name("FILE");
  if (auto done = Apps::ParseCommandLine(app, argc, argv)) {
    exitCode = *done;
    return std::nullopt;
  }
  auto take = [](CLI::Option* option, std::string& value, std::optional<std::string>& into) {
    if (option->count() > 0) into = std::move(value);
  };
  take(env, environment, o.environment);
  take(srv, server, o.server);
  take(dat, data, o.data);
  take(lg, log, o.log);
  take(res, resources, o.resources);
  take(audio, audioOut, o.audioOut);
  return o;
}

// Shows log lines above the drawn view on a terminal.
class FrontEndLogSink final : public Engine::LogSink {
 public:
  void Write(const Engine::LogEntry& entry) override {
    Launcher::TerminalFrontEnd::LogLine("[" + std::string(Engine::ToString(entry.level)) + "] " + entry.message);
  }
};

// The signal that asked to quit, 0 when none: the frame loop ends as on any
// quit request, and the program then exits with 128 + its number.
volatile std::sig_atomic_t s_QuitSignal = 0;
void OnSignal(int signal) {
  s_QuitSignal = signal;
  Engine::Application::Quit();
}

// Runs frames on the real clock until a quit request. While the launcher's
// view is up, frames come every millisecond, and sooner when another thread
// posts a result: each launch step waits on I/O from one frame to the next,
// so a short frame shortens the launch, and a frame of the launcher costs
// microseconds. The game then runs at 60 frames per second.
//
// `onPastVersionCheck` runs once, after the frame in which the launch got
// past its version check (see TerminalFrontEnd::LaunchPastVersionCheck).
void RunFrames(Launcher::TerminalFrontEnd& front, const std::function<void()>& onPastVersionCheck) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  auto next = last;
  bool pastVersionCheck = false;
  bool startedEarly = false;
  while (!Engine::Application::IsQuitRequested()) {
    auto now = Clock::now();
    // A long stall counts as a quarter second at most, so timers do not jump.
    float dt = std::min(0.25f, std::chrono::duration<float>(now - last).count());
    last = now;
    Engine::Application::RunFrame(dt);
    if (!pastVersionCheck && front.LaunchPastVersionCheck()) {
      pastVersionCheck = true;
      onPastVersionCheck();
    }
    const bool launching = front.IsLaunching();
    auto period = launching ? std::chrono::microseconds(1000) : std::chrono::microseconds(16667);
    next += std::chrono::duration_cast<Clock::duration>(period);
    now = Clock::now();
    if (next < now - period) next = now;  // fell behind: do not try to catch up
    // While launching, a result another thread posts (a response, a checked
    // file) starts the next frame at once, and the period counts from then;
    // at most every other frame starts so, so a stream of posts cannot run
    // frames faster than two a period.
    if (launching && !startedEarly) {
      if (Engine::MainThreadQueue::WaitForPost(next)) {
        next = Clock::now();
        startedEarly = true;
      }
    } else {
      std::this_thread::sleep_until(next);
      startedEarly = false;
    }
  }
}

// The environment AssetSettings::Initialize() will choose: the first with the
// settings' environment name, else the last.
std::shared_ptr<Game::Core::EnvironmentSetting> ChosenEnvironment(Game::Core::AssetSettings& settings) {
  auto& list = settings.environmentsSettings();
  for (const auto& entry : list)
    if (entry && entry->Name && *entry->Name == settings.Environment()) return entry;
  return list.empty() ? nullptr : list.back();
}

}  // namespace

int main(int argc, char** argv) {
  int parseExit = 0;
  auto options = Parse(argc, argv, parseExit);
  if (!options) return parseExit;

  const bool terminalOutput = ::isatty(STDOUT_FILENO) == 1;
  if (options->log) {
    auto file = std::make_shared<Engine::FileSink>(*options->log);
    if (!file->IsOpen()) {
      std::fprintf(stderr, "launcher: cannot write the log file '%s'\n", options->log->c_str());
      return 1;
    }
    Engine::Log::AddSink(file);
    Engine::Log::SetTerminalEnabled(false);
  } else if (terminalOutput) {
    Engine::Log::AddSink(std::make_shared<FrontEndLogSink>());
    Engine::Log::SetTerminalEnabled(false);
  }

  if (options->resources) Engine::Resources::SetFolder(*options->resources);
  if (!std::filesystem::is_directory(Engine::Resources::Folder())) {
    // An installed launcher has no resources of its own: say where it looked
    // and where the install keeps the template a game starts from.
    std::fprintf(stderr, "launcher: the built-in resources folder '%s' does not exist (pass --resources DIR)\n",
                 Engine::Resources::Folder().c_str());
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    const auto templateFolder = program.parent_path().parent_path() / "share/GameClientCore/launcher";
    if (std::filesystem::is_directory(templateFolder))
      std::fprintf(stderr, "launcher: start from the template in '%s' (see its README.md)\n",
                   templateFolder.lexically_normal().c_str());
    return 1;
  }
  if (options->data) {
    Engine::Preferences::SetFolder(*options->data);
    Game::Core::PackageFileSystems::SetCacheRoot(std::filesystem::path(*options->data) / "Cache");
  }
  // The program's own compiled modules, which supplementary metadata may serve.
  Platform::CodeRuntime::MetadataLoader::DeclareCompiledModule("Engine");
  Platform::CodeRuntime::MetadataLoader::DeclareCompiledModule("Framework");

  auto settings = Game::Core::AssetSettings::Instance();
  // Each game has a data folder of its own by default, named after its
  // package; a name that could leave that folder (a separator, "..") names
  // none.
  if (!options->data) {
    if (!Platform::Packages::ContentLayout::IsPlainName(settings->Package())) {
      std::fprintf(stderr,
                   "launcher: the settings' package name '%s' is not a plain name (letters, digits, '.', '_', '-', "
                   "'+'), so it names no data folder (pass --data DIR)\n",
                   settings->Package().c_str());
      return 1;
    }
    Engine::Preferences::SetFolder(Engine::Preferences::UserDataFolder(settings->Package()));
  }
  // The game's application version for the version label, else the core's.
  if (auto info = Engine::Resources::Load<Engine::ApplicationInfo>("Application"); info && !info->version.empty())
    Engine::Application::SetVersion(info->version);
  if (options->environment) settings->SetEnvironment(*options->environment);
  if (options->server) {
    auto environment = ChosenEnvironment(*settings);
    if (!environment) {
      std::fprintf(stderr, "launcher: --server given, but the settings list no environment\n");
      return 1;
    }
    environment->CdnUrl = *options->server;
    environment->CdnFallbackUrl = *options->server;
  }
  if (options->allowUnsigned) {
    const char* warning =
        "[Launcher] --allow-unsigned: content whose manifest is not signed by a trusted key is loaded and its code is "
        "run. For development only.";
    std::fprintf(stderr, "launcher: %s\n", warning);
    Engine::Log::Warning(warning);
  }
  if (auto key = Engine::Resources::Load<Engine::TextAsset>("ManifestPublicKey")) {
    Game::Core::PackageFileSystems::SetTrustedPublicKey(key->Text());
  } else if (!options->allowUnsigned) {
    std::fprintf(stderr,
                 "launcher: the built-in resources in '%s' hold no trusted public key (ManifestPublicKey.pem): "
                 "downloaded code could not be checked, so nothing is loaded (pass --allow-unsigned for development)\n",
                 Engine::Resources::Folder().c_str());
    return 1;
  } else {
    Engine::Log::Warning("[Launcher] No trusted public key in the built-in resources: manifests are checked by hash only.");
  }
  // Editor simulation reads a build folder that has no manifest to sign.
  if (auto environment = ChosenEnvironment(*settings);
      environment && !options->allowUnsigned &&
      environment->PlayMode == static_cast<int32_t>(Platform::Packages::PlayMode::EditorSimulate)) {
    std::fprintf(stderr,
                 "launcher: the environment '%s' runs the editor simulation, whose content has no signed manifest "
                 "(pass --allow-unsigned for development)\n",
                 environment->Name ? environment->Name->c_str() : "");
    return 1;
  }

  auto scene = Engine::Resources::Load<Engine::TextAsset>("Launcher");
  if (!scene) {
    std::fprintf(stderr, "launcher: the built-in resources in '%s' hold no launcher scene (Launcher.scene)\n",
                 Engine::Resources::Folder().c_str());
    return 1;
  }
  try {
    Engine::Documents::LoadSceneFromText(scene->Text(), "Launcher", Engine::LoadSceneMode::Single, "Launcher.scene");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "launcher: the launcher scene does not load: %s\n", e.what());
    return 1;
  }

  auto frontObject = Engine::GameObject::Create("TerminalFrontEnd");
  Engine::SceneManager::KeepAcrossSceneLoads(frontObject);
  auto front = frontObject->AddComponent<Launcher::TerminalFrontEnd>();
  front->Configure(options->yes, terminalOutput);

  // The output's thread loads the sound library (SDL and the fifty or so
  // libraries it needs: milliseconds). While a library loads, the dynamic
  // loader holds a lock that every thread start takes, so a thread started
  // meanwhile waits for the whole load; the launch's first steps start
  // theirs (the request worker, the package loader threads) in its first
  // frames and would wait with it. The library is therefore loaded once the
  // launch is past its version check, or 0.1 s after the start at the latest
  // (at once when the program ends sooner). The WAV file is opened here all
  // the same, and a sound played before the output is up is rendered from
  // its start once it is.
  Engine::AudioOutputOptions audio;
  if (options->audioOut) audio.wavPath = *options->audioOut;
  std::promise<void> openOutput;
  audio.beforeDeviceOpen = [open = openOutput.get_future().share()] { open.wait_for(std::chrono::milliseconds(100)); };
  bool outputReleased = false;
  auto releaseOutput = [&] {
    if (outputReleased) return;
    outputReleased = true;
    openOutput.set_value();
  };
  if (!Engine::AudioSystem::Start(audio)) {
    std::fprintf(stderr, "launcher: cannot write the audio file '%s'\n", audio.wavPath.c_str());
    return 1;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  Launcher::StandardInput::Start();

  RunFrames(*front, releaseOutput);
  releaseOutput();
  if (s_QuitSignal != 0)
    Engine::Log::Info(std::string("[Launcher] Quitting on ") + (s_QuitSignal == SIGINT ? "SIGINT" : "SIGTERM") + ".");

  int exitCode = front->ExitCode();
  front->Finish();
  Launcher::StandardInput::Restore();
  Engine::Application::Shutdown();
  Engine::AudioSystem::Stop();  // closes the WAV file
  Platform::Packages::PackageManager::Shutdown();
  if (s_QuitSignal != 0) return 128 + s_QuitSignal;
  return exitCode;
}
