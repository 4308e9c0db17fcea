// SFileFaults: makes chosen file system calls fail, so that tests can see
// what a failed write, flush or rename does to the data (the way leveldb's
// fault-injection Env wraps the real one).
//
// While an SFileFaults lives, every entry of file_system::SystemCalls() goes
// through it: it counts the calls of each operation and fails the Nth one
// chosen (optionally every later one too); all others reach the table it
// found. A failed call does nothing, except closeFile, which still releases
// the file as a real failed close does. One at a time; main thread only.
//
//   SFileFaults faults;
//   faults.FailNth(SFileFaults::kWriteFile, 2);  // the second write from now
#ifndef ORVA_FRAMEWORK_FILE_FAULTS_FOR_TEST_H_
#define ORVA_FRAMEWORK_FILE_FAULTS_FOR_TEST_H_

#include <array>
#include <cassert>
#include <type_traits>

#include "framework/file_system.h"

class SFileFaults {
 public:
  // One per entry of file_system::Calls.
  enum Operation {
    kGetInfo,
    kDeleteFile,
    kRemoveFolder,
    kCreateFolder,
    kCreateNewFile,
    kMoveItem,
    kReplaceWithNewFile,
    kListFolder,
    kSetReadOnly,
    kSetHidden,
    kSetPermissions,
    kCopyTimesAndAttributes,
    kGetDates,
    kSetDates,
    kCurrentDirectory,
    kChangeDirectory,
    kOpenFile,
    kReadFile,
    kWriteFile,
    kFlushFile,
    kSyncFile,
    kSeekFile,
    kTellFile,
    kFileLength,
    kTruncateFile,
    kCloseFile,
    kSyncFolder,
    kSyncVolumeOf,
    kOperationCount,
  };

  // Every entry of the table has an operation here.
  static_assert(sizeof(file_system::Calls) == kOperationCount * sizeof(void (*)()),
                "an entry of file_system::Calls has no Operation");

  SFileFaults() : m_saved(file_system::SystemCalls()) {
    assert(s_active == nullptr);
    s_active = this;
    file_system::Calls& c = file_system::SystemCalls();
    Install<&file_system::Calls::getInfo, kGetInfo>(&c);
    Install<&file_system::Calls::deleteFile, kDeleteFile>(&c);
    Install<&file_system::Calls::removeFolder, kRemoveFolder>(&c);
    Install<&file_system::Calls::createFolder, kCreateFolder>(&c);
    Install<&file_system::Calls::createNewFile, kCreateNewFile>(&c);
    Install<&file_system::Calls::moveItem, kMoveItem>(&c);
    Install<&file_system::Calls::replaceWithNewFile, kReplaceWithNewFile>(&c);
    Install<&file_system::Calls::listFolder, kListFolder>(&c);
    Install<&file_system::Calls::setReadOnly, kSetReadOnly>(&c);
    Install<&file_system::Calls::setHidden, kSetHidden>(&c);
    Install<&file_system::Calls::setPermissions, kSetPermissions>(&c);
    Install<&file_system::Calls::copyTimesAndAttributes, kCopyTimesAndAttributes>(&c);
    Install<&file_system::Calls::getDates, kGetDates>(&c);
    Install<&file_system::Calls::setDates, kSetDates>(&c);
    Install<&file_system::Calls::currentDirectory, kCurrentDirectory>(&c);
    Install<&file_system::Calls::changeDirectory, kChangeDirectory>(&c);
    Install<&file_system::Calls::openFile, kOpenFile>(&c);
    Install<&file_system::Calls::readFile, kReadFile>(&c);
    Install<&file_system::Calls::writeFile, kWriteFile>(&c);
    Install<&file_system::Calls::flushFile, kFlushFile>(&c);
    Install<&file_system::Calls::syncFile, kSyncFile>(&c);
    Install<&file_system::Calls::seekFile, kSeekFile>(&c);
    Install<&file_system::Calls::tellFile, kTellFile>(&c);
    Install<&file_system::Calls::fileLength, kFileLength>(&c);
    Install<&file_system::Calls::truncateFile, kTruncateFile>(&c);
    Install<&file_system::Calls::closeFile, kCloseFile>(&c);
    Install<&file_system::Calls::syncFolder, kSyncFolder>(&c);
    Install<&file_system::Calls::syncVolumeOf, kSyncVolumeOf>(&c);
  }

  ~SFileFaults() {
    file_system::SystemCalls() = m_saved;
    s_active = nullptr;
  }

  SFileFaults(const SFileFaults&) = delete;
  SFileFaults& operator=(const SFileFaults&) = delete;

  // The `n`th call of `op` from now on (1: the next one) fails; with
  // `andLater`, every call after it fails too. Replaces an earlier choice
  // for `op`.
  void FailNth(Operation op, int n, bool andLater = false) {
    m_failAt[op] = m_count[op] + n;
    m_andLater[op] = andLater;
  }
  // Lets every call of `op` through again.
  void Heal(Operation op) { m_failAt[op] = 0; }

  // Calls of `op` made since this object was created, and how many failed.
  int Count(Operation op) const { return m_count[op]; }
  int Failures(Operation op) const { return m_failures[op]; }

 private:
  template <typename R>
  static R FailureValue() {
    if constexpr (std::is_same_v<R, bool>) {
      return false;
    } else if constexpr (std::is_pointer_v<R>) {
      return nullptr;
    } else if constexpr (std::is_integral_v<R>) {
      return -1;
    } else {
      return R();
    }
  }

  // The wrapper of one entry: counts, then fails or passes the call on.
  template <auto Member, Operation Op, typename Fn>
  struct Wrapper;
  template <auto Member, Operation Op, typename R, typename... Args>
  struct Wrapper<Member, Op, R (*)(Args...)> {
    static R Call(Args... args) {
      SFileFaults* faults = s_active;
      const file_system::Calls& real = faults->m_saved;
      if (!faults->Hit(Op)) return (real.*Member)(args...);
      // A failed close has released the file all the same.
      if constexpr (Op == kCloseFile) (real.*Member)(args...);
      return FailureValue<R>();
    }
  };

  template <auto Member, Operation Op>
  static void Install(file_system::Calls* calls) {
    using Fn = std::remove_reference_t<decltype(calls->*Member)>;
    calls->*Member = &Wrapper<Member, Op, Fn>::Call;
  }

  bool Hit(Operation op) {
    const int n = ++m_count[op];
    const int at = m_failAt[op];
    if (at == 0 || n < at || (n > at && !m_andLater[op])) return false;
    ++m_failures[op];
    return true;
  }

  static inline SFileFaults* s_active = nullptr;

  file_system::Calls m_saved;
  std::array<int, kOperationCount> m_count{};
  std::array<int, kOperationCount> m_failures{};
  std::array<int, kOperationCount> m_failAt{};
  std::array<bool, kOperationCount> m_andLater{};
};

#endif  // ORVA_FRAMEWORK_FILE_FAULTS_FOR_TEST_H_
