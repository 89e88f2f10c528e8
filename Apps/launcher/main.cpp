// launcher: the game's entry. Loads the built-in resources (the settings
// asset "AssetSettings", the launcher scene "Launcher" with its view, and the
// trusted public key "ManifestPublicKey" that every manifest must be signed
// with),
// then runs frames in real time until the game or the player quits. The
// launcher scene's component brings the content up to date and opens the
// content's scene "Game"; this program draws the launcher's view in the
// terminal and answers its dialogs from the keyboard or standard input.
//
//   launcher [--yes] [--env NAME] [--server URL] [--data DIR] [--log FILE]
//            [--resources DIR] [--allow-unsigned] [--audio-out FILE]
//
//   --yes            confirm every download question (scripts, or when
//                    standard input is not a terminal)
//   --env NAME       the settings' environment to use
//   --server URL     replaces the chosen environment's content-server
//                    addresses (main and fallback) with URL
//   --data DIR       the folder of the content cache (DIR/Cache), of the
//                    highest version-answer sequence accepted per package
//                    (DIR/PackageState) and of the preferences
//   --log FILE       write the log to FILE instead of the terminal
//   --resources DIR  the built-in resources folder (default: "Resources"
//                    beside the program)
//   --allow-unsigned development only: run content whose manifest is not
//                    signed by a trusted key (no ManifestPublicKey, or an
//                    environment in editor simulation), code included; said
//                    on every start
//   --audio-out FILE also write everything played to the WAV file FILE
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
// an invalid play mode, a scene "Game" that does not load), 2 on misuse.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "Apps/launcher/StandardInput.h"
#include "Apps/launcher/TerminalFrontEnd.h"
#include "Engine/App/Application.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Assets/Preferences.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Assets/TextAsset.h"
#include "Platform/CodeRuntime/MetadataLoader.h"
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

int Usage() {
  std::fprintf(stderr,
               "usage: launcher [--yes] [--env NAME] [--server URL] [--data DIR] [--log FILE] [--resources DIR] "
               "[--allow-unsigned] [--audio-out FILE]\n");
  return 2;
}

std::optional<Options> Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::optional<std::string>& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--yes") o.yes = true;
    else if (arg == "--allow-unsigned") o.allowUnsigned = true;
    else if (arg == "--env") { if (!value(o.environment)) return std::nullopt; }
    else if (arg == "--server") { if (!value(o.server)) return std::nullopt; }
    else if (arg == "--data") { if (!value(o.data)) return std::nullopt; }
    else if (arg == "--log") { if (!value(o.log)) return std::nullopt; }
    else if (arg == "--resources") { if (!value(o.resources)) return std::nullopt; }
    else if (arg == "--audio-out") { if (!value(o.audioOut)) return std::nullopt; }
    else return std::nullopt;
  }
  return o;
}

// Shows log lines above the drawn view on a terminal.
class FrontEndLogSink final : public Engine::LogSink {
 public:
  void Write(const Engine::LogEntry& entry) override {
    Launcher::TerminalFrontEnd::LogLine("[" + std::string(Engine::ToString(entry.level)) + "] " + entry.message);
  }
};

void OnSignal(int) { Engine::Application::Quit(); }

// Runs frames on the real clock until a quit request. While the launcher's
// view is up, frames come every millisecond: each launch step waits on I/O
// from one frame to the next, so a short frame shortens the launch, and a
// frame of the launcher costs microseconds. The game then runs at 60 frames
// per second.
void RunFrames(const Launcher::TerminalFrontEnd& front) {
  using Clock = std::chrono::steady_clock;
  auto last = Clock::now();
  auto next = last;
  while (!Engine::Application::IsQuitRequested()) {
    auto now = Clock::now();
    // A long stall counts as a quarter second at most, so timers do not jump.
    float dt = std::min(0.25f, std::chrono::duration<float>(now - last).count());
    last = now;
    Engine::Application::RunFrame(dt);
    auto period = front.IsLaunching() ? std::chrono::microseconds(1000) : std::chrono::microseconds(16667);
    next += std::chrono::duration_cast<Clock::duration>(period);
    now = Clock::now();
    if (next < now - period) next = now;  // fell behind: do not try to catch up
    std::this_thread::sleep_until(next);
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
  auto options = Parse(argc, argv);
  if (!options) return Usage();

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
  if (options->data) {
    Engine::Preferences::SetFolder(*options->data);
    Game::Core::PackageFileSystems::SetCacheRoot(std::filesystem::path(*options->data) / "Cache");
  }
  // The program's own compiled modules, which supplementary metadata may serve.
  Platform::CodeRuntime::MetadataLoader::DeclareCompiledModule("Engine");
  Platform::CodeRuntime::MetadataLoader::DeclareCompiledModule("Framework");

  auto settings = Game::Core::AssetSettings::Instance();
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

  Engine::AudioOutputOptions audio;
  if (options->audioOut) audio.wavPath = *options->audioOut;
  if (!Engine::AudioSystem::Start(audio)) {
    std::fprintf(stderr, "launcher: cannot write the audio file '%s'\n", audio.wavPath.c_str());
    return 1;
  }

  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  Launcher::StandardInput::Start();

  RunFrames(*front);

  int exitCode = front->ExitCode();
  front->Finish();
  Launcher::StandardInput::Restore();
  Engine::Application::Shutdown();
  Engine::AudioSystem::Stop();  // closes the WAV file
  Platform::Packages::PackageManager::Shutdown();
  return exitCode;
}
