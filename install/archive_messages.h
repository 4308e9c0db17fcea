// String-table ids of the messages about building and reading archives.
#ifndef ORVA_INSTALL_ARCHIVE_MESSAGES_H_
#define ORVA_INSTALL_ARCHIVE_MESSAGES_H_

constexpr int kMsgArchiveCannotCreate = 7000;  // Cannot create the archive "%1".
constexpr int kMsgArchiveCannotWrite = 7001;   // Cannot write the archive "%1".
constexpr int kMsgArchiveCannotRead = 7002;    // Cannot read the file "%1".
constexpr int kMsgArchiveTooLarge = 7003;      // "%1" does not fit in an archive (2 GB at most).
constexpr int kMsgArchiveBadVersion = 7004;    // "%1": the archive format must be 1, 2 or 3.

#endif  // ORVA_INSTALL_ARCHIVE_MESSAGES_H_
