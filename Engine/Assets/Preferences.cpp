/*
 * Keeps one process-wide table of typed settings in memory and mirrors it to a JSON file. The
 * public calls that use the table take the store's lock and then run EnsureLoaded, which reads the
 * file once; from then on the map is the authority. Setters and deletions only mark the table
 * dirty, and Save passes the text from Serialize to ReplaceFile. A file that Parse rejects goes to
 * KeepAside, whose outcome decides whether Save may write at all. SetFolder resets this state, so
 * the next use loads again.
 */
#include "Engine/Assets/Preferences.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <type_traits>
#include <variant>

#include "Engine/Core/Errors.h"
#include "Engine/Json/JsonDocument.h"
#include "Engine/Json/JsonWriter.h"
#include "Engine/Core/Log.h"

namespace Engine {

namespace {

using Value = std::variant<int, float, std::string>;

// Every field is guarded by mutex. While loaded is false, values says nothing about the file;
// dirty means a save is due.
struct Store {
  std::mutex mutex;
  std::optional<std::filesystem::path> folder;  // unset: the per-user default
  bool loaded = false;
  bool dirty = false;
  // The file did not read and could not be moved aside: saving would lose it.
  bool unreadableInPlace = false;
  // Ordered by key, so the same table serializes in the same order each time.
  std::map<std::string, Value> values;
};

// The first call may come from any thread, since a function-local static is initialised under the
// language's own guard.
Store& S() {
  static Store* store = new Store();  // outlives static destructors of callers
  return *store;
}

// The executable's file name picks the default folder, so renaming the program makes it look for
// its preferences elsewhere. "/opt/hero/bin/hero" gives "hero".
std::string ProgramName() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "game";
  // readlink adds no terminator, so the length must come from its result.
  std::string path(buf, static_cast<size_t>(n));
  // Without a slash, npos + 1 wraps to 0 and the whole string is kept.
  return path.substr(path.find_last_of('/') + 1);
}

std::filesystem::path DefaultFolder() { return Preferences::UserDataFolder(ProgramName()); }

// The Locked helpers expect the caller to hold s.mutex. Code already under the lock must use them
// and not Folder() or FilePath(), because std::mutex is not recursive.
std::filesystem::path FolderLocked(Store& s) { return s.folder ? *s.folder : DefaultFolder(); }
std::filesystem::path FileLocked(Store& s) { return FolderLocked(s) / "preferences.json"; }

// Reads the file: {"key":{"int":1},"key2":{"float":0.5},"key3":{"text":"x"}}.
std::map<std::string, Value> Parse(const std::string& text) {
  // Filled locally and returned only when every entry passes, so an exception never leaves the
  // caller with half a table.
  std::map<std::string, Value> out;
  JsonDocument doc = JsonDocument::Parse(text);
  JsonNode root = doc.Root();
  if (!root.IsObject()) throw FormatError("the top level is not an object");
  for (size_t i = 0; i < root.Size(); ++i) {
    std::string key(root.MemberName(i));
    JsonNode entry = root.MemberValue(i);
    if (!entry.IsObject() || entry.Size() != 1) throw FormatError("the entry '" + key + "' is malformed");
    std::string_view kind = entry.MemberName(0);
    JsonNode v = entry.MemberValue(0);
    if (kind == "int" && v.IsInteger()) {
      std::optional<int64_t> n = v.AsInt64();
      // Checked before the cast: 2147483648 fits the 64-bit read but not an int, and rejects the
      // file.
      if (!n || *n < INT32_MIN || *n > INT32_MAX) throw FormatError("the entry '" + key + "' is out of range");
      out[key] = static_cast<int>(*n);
    } else if (kind == "float" && (v.IsNumber() || v.IsNull())) {
      // JSON has no number for NaN, so null is accepted for a float and read as one.
      out[key] = v.IsNull() ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v.AsDouble());
    } else if (kind == "text" && v.IsText()) {
      out[key] = std::string(v.AsText());
    } else {
      // A kind that disagrees with its value, such as {"int":"5"}, also ends here.
      throw FormatError("the entry '" + key + "' is malformed");
    }
  }
  return out;
}

// The inner member name records the variant's kind, so a float 1 comes back as a float and not as
// an integer.
std::string Serialize(const std::map<std::string, Value>& values) {
  JsonWriter w;
  w.BeginObject();
  for (const auto& [key, value] : values) {
    w.Key(key);
    w.BeginObject();
    if (auto* i = std::get_if<int>(&value)) {
      w.Key("int");
      w.Int(*i);
    } else if (auto* f = std::get_if<float>(&value)) {
      w.Key("float");
      w.Float(*f);
    } else {
      w.Key("text");
      w.String(std::get<std::string>(value));
    }
    w.EndObject();
  }
  w.EndObject();
  return w.Take();
}

// Temporary files of saves that failed or were killed: `<file>.tmp-<pid>`.
// Removes those whose process is gone; a live process may still be saving.
void RemoveStaleTemporaries(const std::filesystem::path& file) {
  const std::string prefix = file.filename().string() + ".tmp-";
  // The error-code forms do not throw for a missing folder, as on a first run: the loop just does
  // not start.
  std::error_code ec;
  for (std::filesystem::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string digits = name.substr(prefix.size());
    // Nine digits at most keep the number within a 32-bit pid_t and keep stol from throwing.
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // A leftover with this process's own id can stay: ReplaceFile truncates it when it next saves.
    if (pid == ::getpid()) continue;
    // Signal 0 delivers nothing; it only asks whether the process exists.
    if (pid > 0 && ::kill(pid, 0) == 0) continue;     // still running
    if (pid > 0 && errno == EPERM) continue;          // running, as another user
    std::error_code removeError;
    std::filesystem::remove(it->path(), removeError);
  }
}

// A file that does not read is renamed beside itself, never overwritten: it
// may hold a player's settings that a later version or a person can recover.
void KeepAside(Store& s, const std::filesystem::path& file, const std::string& reason) {
  char stamp[32] = "unknown";
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  if (gmtime_r(&now, &parts)) std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  std::filesystem::path aside;
  std::error_code error;
  // Several bad files within one second share a stamp, so the later ones get "-1", "-2" and so on.
  for (int n = 0; n < 1000; ++n) {
    aside = file.string() + ".unreadable-" + stamp + (n ? "-" + std::to_string(n) : "");
    if (!std::filesystem::exists(aside, error)) break;
  }
  std::filesystem::rename(file, aside, error);
  if (error) {
    // Save checks this flag and refuses to write while it is set.
    s.unreadableInPlace = true;
    Log::Error("The preferences file '" + file.string() + "' does not read (" + reason +
               ") and could not be moved aside (" + error.message() +
               "): the preferences start empty and are not saved over it.");
    return;
  }
  Log::Warning("The preferences file '" + file.string() + "' does not read (" + reason + "): it was kept as '" +
               aside.string() + "' and the preferences start empty.");
}

// Call with the lock held, before touching values.
void EnsureLoaded(Store& s) {
  if (s.loaded) return;
  // Set before the read, so a bad file is handled and logged once and not on every call. SetFolder
  // clears it again.
  s.loaded = true;
  s.dirty = false;
  s.unreadableInPlace = false;
  s.values.clear();
  const std::filesystem::path file = FileLocked(s);
  RemoveStaleTemporaries(file);
  std::ifstream in(file, std::ios::binary);
  if (!in) return;  // no file yet: empty preferences
  std::stringstream buffer;
  buffer << in.rdbuf();
  in.close();
  try {
    s.values = Parse(buffer.str());
  } catch (const std::exception& e) {
    s.values.clear();
    KeepAside(s, file, e.what());
  }
}

// write may accept only part of the data: if it takes 60 of 100 bytes, the next round starts at
// offset 60 with 40 left. On false, errno still holds the reason for ReplaceFile.
bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes `data` to `file` through a temporary file and a rename.
void ReplaceFile(const std::filesystem::path& file, const std::string& data) {
  std::filesystem::create_directories(file.parent_path());
  // Placed in the target's own folder because rename replaces a file atomically only within one
  // file system. The process id keeps two running programs from writing the same temporary.
  const std::filesystem::path temp = file.string() + ".tmp-" + std::to_string(::getpid());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create '" + temp.string() + "': " + std::strerror(errno));
  // Every step is checked, the close too: a full disk may show only there.
  int err = 0;
  // The data must reach the disk before the rename; otherwise a power loss could leave the final
  // name on incomplete content.
  if (!WriteAll(fd, data) || ::fsync(fd) != 0) err = errno;
  // The first error is the one reported; a later close failure does not hide it.
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot write '" + temp.string() + "': " + std::strerror(err));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    // Saved first, since remove may change errno.
    const int renameErr = errno;
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot replace '" + file.string() + "': " + std::strerror(renameErr));
  }
  // Make the rename itself durable.
  int dir = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that cannot be opened is no failure: the new file is already in place.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Keys and texts are kept as the file will hold them (ill-formed UTF-8 as
// U+FFFD), so a value reads the same before and after a restart.
std::string Text(const std::string& text) {
  return JsonWriter::IsValidUtf8(text) ? text : JsonWriter::ToValidUtf8(text);
}

// Loads before writing, because a later load would clear the new value.
template <class T>
void Set(const std::string& key, T value) {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  if constexpr (std::is_same_v<T, std::string>) value = Text(value);
  // Assignment replaces the kind along with the value. The key goes through Text here and in every
  // lookup, so both sides agree on its spelling.
  s.values[Text(key)] = std::move(value);
  s.dirty = true;
}

// Kinds are not converted: after SetInt("volume", 3), GetFloat("volume", 1.0f) gives 1.0.
template <class T>
T Get(const std::string& key, T defaultValue) {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  auto it = s.values.find(Text(key));
  if (it == s.values.end()) return defaultValue;
  if (const T* v = std::get_if<T>(&it->second)) return *v;
  return defaultValue;
}

}  // namespace

void Preferences::SetInt(const std::string& key, int value) { Set<int>(key, value); }
int Preferences::GetInt(const std::string& key, int defaultValue) { return Get<int>(key, defaultValue); }
void Preferences::SetFloat(const std::string& key, float value) { Set<float>(key, value); }
float Preferences::GetFloat(const std::string& key, float defaultValue) { return Get<float>(key, defaultValue); }
void Preferences::SetString(const std::string& key, const std::string& value) { Set<std::string>(key, value); }
std::string Preferences::GetString(const std::string& key, const std::string& defaultValue) {
  return Get<std::string>(key, defaultValue);
}

bool Preferences::HasKey(const std::string& key) {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  return s.values.count(Text(key)) != 0;
}

void Preferences::DeleteKey(const std::string& key) {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  EnsureLoaded(s);
  // Deleting a missing key leaves the table unchanged and causes no write.
  if (s.values.erase(Text(key))) s.dirty = true;
}

void Preferences::DeleteAll() {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  // Needed even though the table is emptied next: without it, the following call would load the
  // old entries back from the file.
  EnsureLoaded(s);
  s.values.clear();
  s.dirty = true;
}

void Preferences::Save() {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.loaded || !s.dirty) return;  // nothing read, nothing changed
  if (s.unreadableInPlace) {
    Log::Error("The preferences are not saved: the unreadable file '" + FileLocked(s).string() +
               "' could not be moved aside and would be lost.");
    return;
  }
  try {
    ReplaceFile(FileLocked(s), Serialize(s.values));
    // Reached only when ReplaceFile did not throw, so a failed save is tried again by the next
    // Save.
    s.dirty = false;
  } catch (const std::exception& e) {
    Log::Error(std::string("The preferences could not be saved: ") + e.what());
  }
}

std::filesystem::path Preferences::UserDataFolder(const std::string& name) {
  // A variable that is set but empty counts as unset and falls through to the next choice.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / name;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share" / name;
  return std::filesystem::temp_directory_path() / name;
}

// Reads nothing itself; the cleared loaded flag makes the next use read from the new folder.
void Preferences::SetFolder(const std::filesystem::path& folder) {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  s.folder = folder;
  s.loaded = false;
  s.dirty = false;
  s.unreadableInPlace = false;
  s.values.clear();
}

std::filesystem::path Preferences::Folder() {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  return FolderLocked(s);
}

std::filesystem::path Preferences::FilePath() {
  Store& s = S();
  std::lock_guard lock(s.mutex);
  return FileLocked(s);
}

}  // namespace Engine
