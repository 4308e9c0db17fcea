// SPowerLoss: a power cut for tests, on POSIX. While it lives, every entry of
// file_system::SystemCalls() goes through it, and it keeps what the disk
// below one folder (the "volume") would hold after a power cut: the data
// each file had at its last sync, and the names each folder had at its last
// sync (like leveldb's FaultInjectionTestEnv). Apply then puts exactly that
// on the disk: a file reverts to its last synced bytes (or to nothing), and
// a create, rename or delete that its folder never synced is undone.
//
// A file's data follows the file, not its name (the system's inode): a file
// synced and then renamed without a sync of its folder comes back under its
// old name, with its new bytes.
//
//   syncFile      the file's bytes, mode and modification time
//   syncFolder    the names in that folder
//   syncVolumeOf  everything below the root
// The system itself is not asked to sync (a test has no use for it): only
// what the seam keeps counts.
//
// CutAt(n) cuts the power at the nth change from now (creating, writing,
// renaming, deleting, setting dates or attributes, flushing, syncing,
// closing): that change and every later one do nothing and fail, so the
// run under test goes on as on a dead disk until it gives up. Reads still
// see the disk. One at a time; main thread only; the root holds no links to
// folders and nothing below it is changed by another process.
//
//   SPowerLoss power(home);
//   power.CutAt(12);
//   RunSomething();
//   power.Apply();  // the disk as the next start finds it
#ifndef ORVA_FRAMEWORK_POWER_LOSS_FOR_TEST_H_
#define ORVA_FRAMEWORK_POWER_LOSS_FOR_TEST_H_

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/file_system.h"

class SPowerLoss {
 public:
  // What one item holds: a folder, a file's bytes or a link's target.
  struct Item {
    bool folder = false;
    bool link = false;
    std::string bytes;  // a file's data or a link's target
    mode_t mode = 0;
    struct timespec modified = {};
  };
  // A whole tree, by path relative to its root, parents before children.
  using Tree = std::vector<std::pair<std::string, Item>>;

  explicit SPowerLoss(const std::string& root) : m_root(root), m_saved(file_system::SystemCalls()) {
    assert(s_active == nullptr);
    s_active = this;
    m_rootId = IdOf(m_root);
    SyncTree(m_root);
    using C = file_system::Calls;
    file_system::Calls& c = file_system::SystemCalls();
    Change<&C::deleteFile>(&c);
    Change<&C::removeFolder>(&c);
    Change<&C::createFolder>(&c);
    Change<&C::createNewFile>(&c);
    Change<&C::moveItem>(&c);
    Change<&C::replaceWithNewFile>(&c);
    Change<&C::setReadOnly>(&c);
    Change<&C::setHidden>(&c);
    Change<&C::setPermissions>(&c);
    Change<&C::copyTimesAndAttributes>(&c);
    Change<&C::setDates>(&c);
    Change<&C::writeFile>(&c);
    Change<&C::flushFile>(&c);
    Change<&C::syncFile>(&c);
    Change<&C::truncateFile>(&c);
    Change<&C::closeFile>(&c);
    Change<&C::syncFolder>(&c);
    Change<&C::syncVolumeOf>(&c);
    Change<&C::openFile>(&c);
  }

  ~SPowerLoss() {
    file_system::SystemCalls() = m_saved;
    s_active = nullptr;
  }

  SPowerLoss(const SPowerLoss&) = delete;
  SPowerLoss& operator=(const SPowerLoss&) = delete;

  // The power goes at the `n`th change from now (1: the next one).
  void CutAt(int n) { m_cutAt = m_changes + n; }
  bool IsCut() const { return m_cut; }
  // Changes seen so far, the one the power went at included.
  int Changes() const { return m_changes; }

  // Puts on the disk what survives the cut. A file for which `wholeFile`
  // answers true keeps everything written to it and its name, as when the
  // system happened to write it out just before the cut while the rest was
  // still waiting.
  void Apply(const std::function<bool(const std::string& path)>& wholeFile = {}) {
    m_cut = true;
    if (wholeFile) KeepWhole(m_root, wholeFile);
    Tree tree;
    std::set<Id> visiting;
    Durable(m_rootId, std::string(), &visiting, &tree);
    PutTree(m_root, tree);
  }

  // The tree below `root` as it is now.
  static Tree SaveTree(const std::string& root) {
    Tree tree;
    SaveInto(root, std::string(), &tree);
    return tree;
  }

  // Makes the folder `root` hold exactly `tree`, with its modes and times.
  static void PutTree(const std::string& root, const Tree& tree) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(root, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    std::vector<std::pair<std::string, const Item*>> folders;
    for (const auto& [rel, item] : tree) {
      const std::string path = root + "/" + rel;
      if (item.folder) {
        mkdir(path.c_str(), 0700);
        folders.emplace_back(path, &item);
        continue;
      }
      if (item.link) {
        [[maybe_unused]] const int linked = symlink(item.bytes.c_str(), path.c_str());
        continue;
      }
      std::ofstream(path, std::ios::binary) << item.bytes;
      SetModeAndTime(path, item);
    }
    // Folders last: writing their files changed their times.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) SetModeAndTime(it->first, *it->second);
  }

 private:
  using Id = unsigned long long;
  using Key = std::pair<dev_t, ino_t>;

  static void SetModeAndTime(const std::string& path, const Item& item) {
    chmod(path.c_str(), item.mode & 07777);
    const struct timespec times[2] = {item.modified, item.modified};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  }

  static bool Look(const std::string& path, Item* item) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    item->folder = S_ISDIR(st.st_mode);
    item->link = S_ISLNK(st.st_mode);
    item->mode = st.st_mode;
    item->modified = st.st_mtim;
    item->bytes.clear();
    if (item->link) {
      char target[4096];
      const ssize_t n = readlink(path.c_str(), target, sizeof target);
      if (n > 0) item->bytes.assign(target, static_cast<size_t>(n));
    } else if (!item->folder) {
      std::ifstream in(path, std::ios::binary);
      std::ostringstream bytes;
      bytes << in.rdbuf();
      item->bytes = bytes.str();
    }
    return true;
  }

  static std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (struct dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      closedir(dir);
    }
    return names;
  }

  static void SaveInto(const std::string& folder, const std::string& rel, Tree* tree) {
    for (const std::string& name : Names(folder)) {
      Item item;
      const std::string path = folder + "/" + name;
      if (!Look(path, &item)) continue;
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      tree->emplace_back(childRel, item);
      if (item.folder) SaveInto(path, childRel, tree);
    }
  }

  // ---- Identities: a file's or folder's inode, renumbered when a new
  // item may have taken a deleted one's inode ----
  static bool KeyOf(const std::string& path, Key* key) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    *key = Key(st.st_dev, st.st_ino);
    return true;
  }

  Id IdOf(const std::string& path) {
    Key key;
    if (!KeyOf(path, &key)) return 0;
    auto [it, added] = m_live.emplace(key, 0);
    if (added) it->second = ++m_lastId;
    return it->second;
  }

  // A new item made at `path`: never the same as one that went before it.
  void Fresh(const std::string& path) {
    Key key;
    if (KeyOf(path, &key)) m_live[key] = ++m_lastId;
  }

  void Forget(const Key& key) { m_live.erase(key); }

  // ---- What is on the disk for good ----
  void SyncData(const std::string& path) {
    const Id id = IdOf(path);
    Item item;
    if (id != 0 && Look(path, &item) && !item.folder) m_data[id] = item;
  }

  void SyncNames(const std::string& folder) {
    const Id id = IdOf(folder);
    if (id == 0) return;
    std::map<std::string, Id>& names = m_names[id];
    names.clear();
    for (const std::string& name : Names(folder)) {
      const std::string path = folder + "/" + name;
      const Id child = IdOf(path);
      if (child == 0) continue;
      names[name] = child;
      Item item;
      if (Look(path, &item) && item.folder) {
        m_folders.insert(child);
        m_data[child] = item;
      }
    }
  }

  void SyncTree(const std::string& folder) {
    SyncNames(folder);
    for (const std::string& name : Names(folder)) {
      const std::string path = folder + "/" + name;
      Item item;
      if (!Look(path, &item)) continue;
      if (item.folder) {
        SyncTree(path);
      } else {
        SyncData(path);
      }
    }
  }

  // Makes the files `wholeFile` picks durable, data and name, one by one.
  void KeepWhole(const std::string& folder,
                 const std::function<bool(const std::string& path)>& wholeFile) {
    for (const std::string& name : Names(folder)) {
      const std::string path = folder + "/" + name;
      Item item;
      if (!Look(path, &item)) continue;
      if (item.folder) {
        KeepWhole(path, wholeFile);
      } else if (wholeFile(path)) {
        SyncData(path);
        const Id parent = IdOf(folder);
        if (parent != 0) m_names[parent][name] = IdOf(path);
      }
    }
  }

  // The durable tree below the folder `id`, as paths relative to the root.
  // A file whose data never reached the disk is there, empty.
  void Durable(Id id, const std::string& rel, std::set<Id>* visiting, Tree* tree) {
    if (!visiting->insert(id).second) return;
    auto names = m_names.find(id);
    if (names != m_names.end()) {
      for (const auto& [name, child] : names->second) {
        const std::string childRel = rel.empty() ? name : rel + "/" + name;
        Item item;
        auto data = m_data.find(child);
        if (data != m_data.end()) {
          item = data->second;
        } else {
          item.mode = S_IFREG | 0600;
        }
        if (m_folders.count(child) != 0) item.folder = true;
        tree->emplace_back(childRel, item);
        if (item.folder) Durable(child, childRel, visiting, tree);
      }
    }
    visiting->erase(id);
  }

  // ---- The table's wrappers ----
  // Counts a change; true when the power is off for it.
  bool Off() {
    if (m_cut) return true;
    if (++m_changes == m_cutAt) m_cut = true;
    return m_cut;
  }

  template <typename R>
  static R Failure() {
    if constexpr (std::is_same_v<R, bool>) {
      return false;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else {
      return -1;
    }
  }

  // Whether two entries of the table are the same (entries of different
  // types never are).
  template <auto A, auto B>
  static constexpr bool Is() {
    if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
      return A == B;
    } else {
      return false;
    }
  }

  // The `I`th argument when it is a path, else null.
  template <size_t I, typename... Args>
  static const char* PathArgument(Args... args) {
    if constexpr (I < sizeof...(Args)) {
      const auto value = std::get<I>(std::tuple<Args...>(args...));
      if constexpr (std::is_same_v<std::remove_const_t<decltype(value)>, const char*>) {
        return value;
      } else {
        return nullptr;
      }
    } else {
      return nullptr;
    }
  }

  // What a successful change leaves to note. `before` is the key the first
  // path had before the call (a deleted or replaced item's).
  template <auto Member>
  void Noted(const char* first, const char* second, const Key* before, bool existed) {
    using C = file_system::Calls;
    if constexpr (Is<Member, &C::deleteFile>() || Is<Member, &C::removeFolder>()) {
      if (before != nullptr) Forget(*before);
    } else if constexpr (Is<Member, &C::replaceWithNewFile>()) {
      if (before != nullptr) Forget(*before);
    } else if constexpr (Is<Member, &C::createFolder>() || Is<Member, &C::createNewFile>()) {
      Fresh(first);
    } else if constexpr (Is<Member, &C::openFile>()) {
      if (!existed) Fresh(first);
    } else if constexpr (Is<Member, &C::syncFolder>()) {
      SyncNames(first);
    } else if constexpr (Is<Member, &C::syncVolumeOf>()) {
      SyncTree(m_root);
    }
    (void)second;
  }

  template <auto Member, typename Fn>
  struct Wrapper;
  template <auto Member, typename R, typename... Args>
  struct Wrapper<Member, R (*)(Args...)> {
    static R Call(Args... args) {
      SPowerLoss* power = s_active;
      const file_system::Calls& real = power->m_saved;
      using C = file_system::Calls;
      if constexpr (Is<Member, &C::openFile>()) {
        const auto [path, mode] = std::tuple<Args...>(args...);
        if (mode == file_system::OpenMode::kRead) return real.openFile(path, mode);
        if (power->Off()) return nullptr;
        Key key;
        const bool existed = KeyOf(path, &key);
        file_system::FileHandle* file = real.openFile(path, mode);
        if (file != nullptr) {
          power->m_open[file] = path;
          power->Noted<Member>(path, nullptr, nullptr, existed);
        }
        return file;
      } else if constexpr (Is<Member, &C::closeFile>()) {
        const auto [file] = std::tuple<Args...>(args...);
        power->m_open.erase(file);
        // A dead disk still lets the handle go; what it flushes is lost at Apply.
        const bool off = power->Off();
        const bool closed = real.closeFile(file);
        return !off && closed;
      } else if constexpr (Is<Member, &C::syncFile>()) {
        const auto [file] = std::tuple<Args...>(args...);
        if (power->Off()) return false;
        // The seam keeps what is durable itself: the data only has to reach
        // the system, where it is read back from.
        const bool synced = real.flushFile(file);
        auto open = power->m_open.find(file);
        if (synced && open != power->m_open.end()) power->SyncData(open->second);
        return synced;
      } else {
        if (power->Off()) return Failure<R>();
        const char* first = PathArgument<0>(args...);
        const char* second = PathArgument<1>(args...);
        // The item a delete or replace ends.
        Key gone;
        const char* ended = Is<Member, &C::replaceWithNewFile>() ? second : first;
        const bool had = ended != nullptr && KeyOf(ended, &gone);
        R result;
        if constexpr (Is<Member, &C::syncFolder>() || Is<Member, &C::syncVolumeOf>()) {
          // Nothing is waited for: the seam keeps what is durable itself.
          Key key;
          result = KeyOf(first, &key);
        } else {
          result = (real.*Member)(args...);
        }
        bool ok = false;
        if constexpr (std::is_same_v<R, bool>) {
          ok = result;
        } else {
          ok = result >= 0;
        }
        if (ok) power->Noted<Member>(first, second, had ? &gone : nullptr, true);
        return result;
      }
    }
  };

  template <auto Member>
  static void Change(file_system::Calls* calls) {
    using Fn = std::remove_reference_t<decltype(calls->*Member)>;
    calls->*Member = &Wrapper<Member, Fn>::Call;
  }

  static inline SPowerLoss* s_active = nullptr;

  std::string m_root;
  file_system::Calls m_saved;
  int m_changes = 0;
  int m_cutAt = 0;
  bool m_cut = false;
  Id m_lastId = 0;
  Id m_rootId = 0;
  std::map<Key, Id> m_live;
  std::map<Id, Item> m_data;                         // bytes of files (and folders' modes)
  std::map<Id, std::map<std::string, Id>> m_names;  // the names of each folder
  std::set<Id> m_folders;
  std::map<file_system::FileHandle*, std::string> m_open;
};

#endif  // ORVA_FRAMEWORK_POWER_LOSS_FOR_TEST_H_
