// Engine::Preferences: typed key-value settings (integers, floats, texts)
// kept in memory and persisted to one file, "preferences.json", in a data
// folder.
//
// Storage: the file is read on first use. Save() writes the whole table to a
// temporary file beside it, flushes it to the disk and renames it over the
// old file, so a crash or a kill at any moment leaves either the old or the
// new file, never a torn one. A file that cannot be read as preferences is
// renamed beside itself ("preferences.json.unreadable-<UTC time>"), with a
// warning naming both files, and the preferences start empty; it is never
// overwritten (when it cannot be moved, Save() refuses with an error).
//
// Application::Shutdown saves what is still pending.
//
// Values: each key holds one kind. A getter for another kind, or for a
// missing key, returns its default. Setting a key replaces its value and kind.
// Changes stay in memory until Save(). Keys and texts are UTF-8: an
// ill-formed sequence is stored as U+FFFD (what the file can hold), so a
// value reads the same before and after a restart.
//
// Folder: SetFolder() chooses the data folder; by default it is
// UserDataFolder(<program>). Changing the folder drops unsaved changes and
// reads the new folder's file on next use.
//
// Threads: every function may be called from any thread (one lock).
#pragma once

#include <filesystem>
#include <string>

namespace Engine {

class Preferences {
 public:
  static void SetInt(const std::string& key, int value);
  static int GetInt(const std::string& key, int defaultValue = 0);
  static void SetFloat(const std::string& key, float value);
  static float GetFloat(const std::string& key, float defaultValue = 0.0f);
  static void SetString(const std::string& key, const std::string& value);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");

  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();

  // Writes the table to its file now (see the header comment). Writes nothing
  // when nothing changed since the last load or save. A failure to write is
  // logged at error level and the changes stay pending.
  static void Save();

  static void SetFolder(const std::filesystem::path& folder);
  static std::filesystem::path Folder();
  // The per-user data folder named `name`: $XDG_DATA_HOME/<name>, else
  // ~/.local/share/<name>, else <temporary folder>/<name>. `name` is one
  // folder name; the caller makes sure it holds no separator or "..".
  static std::filesystem::path UserDataFolder(const std::string& name);
  // The file inside Folder().
  static std::filesystem::path FilePath();
};

}  // namespace Engine
