// String-table ids of pkatool's help and messages.
#ifndef ORVA_TOOLS_PKATOOL_PKATOOL_MESSAGES_H_
#define ORVA_TOOLS_PKATOOL_PKATOOL_MESSAGES_H_

namespace pkatool {

// Keys into the string table. Ids 7010 to 7015 are the usage text and the help text of each
// command, and none of them has a note on substitutions.
constexpr int kMsgUsage = 7010;
constexpr int kMsgPackHelp = 7011;
constexpr int kMsgListHelp = 7012;
constexpr int kMsgVerifyHelp = 7013;
constexpr int kMsgExtractHelp = 7014;
constexpr int kMsgDescHelp = 7015;
// The trailing notes say what fills %1 and %2, in that order. Command-line errors name the command
// first and, where there is one, the option second.
constexpr int kMsgUnknownCommand = 7020;    // %1 command
constexpr int kMsgUnknownOption = 7021;     // %1 command, %2 option
constexpr int kMsgOptionNeedsValue = 7022;  // %1 command, %2 option
constexpr int kMsgWrongArguments = 7023;    // %1 command
constexpr int kMsgOptionRequired = 7024;    // %1 command, %2 option
constexpr int kMsgNoSuchFolder = 7025;
constexpr int kMsgUnsafeName = 7026;
constexpr int kMsgNameCaseClash = 7027;
constexpr int kMsgNotAnArchive = 7028;
constexpr int kMsgBadOverlay = 7029;
constexpr int kMsgOverlayNoEntry = 7030;
constexpr int kMsgBadVersion = 7031;
constexpr int kMsgBadFormat = 7032;
// Here %1 is a path as it stands in the fileset, not a path on disk. The summary below takes the
// two counts.
constexpr int kMsgVerifyFailed = 7033;      // %1 path in the fileset
constexpr int kMsgVerifySummary = 7034;     // %1 checked, %2 failed
constexpr int kMsgCannotCreateFolder = 7035;
constexpr int kMsgCannotUnpack = 7036;
constexpr int kMsgCannotSetDates = 7037;
constexpr int kMsgCannotWrite = 7038;
constexpr int kMsgBadInternet = 7039;
constexpr int kMsgFileExists = 7040;
constexpr int kMsgCannotRead = 7041;
constexpr int kMsgFolderLink = 7042;

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_PKATOOL_MESSAGES_H_
