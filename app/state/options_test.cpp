#include "app/state/options.h"

#include <gtest/gtest.h>

#include "app/state/exit_codes.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "string_ids.h"
#include "tests/test_util.h"

namespace {

std::vector<SString> Split(const char* text) {
  std::vector<SString> out;
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!current.empty()) out.push_back(SString(current.c_str()));
      current.clear();
      if (*p == '\0') break;
    } else {
      current.push_back(*p);
    }
  }
  return out;
}

std::string Joined(const std::vector<SString>& codes) {
  std::string out;
  for (const SString& code : codes) out += std::string(out.empty() ? "" : ",") + code.c_str();
  return out;
}

struct OptionsCase {
  const char* arguments;  // split at blanks
  bool windowsForms;
  bool ok;
  SRunMode mode;
  const char* document;
  const char* location;
  const char* components;
  const char* log;
  bool noStart;
  const char* error;  // a part of the error text
};

TEST(RunOptions, ArgumentTable) {
  const auto kI = SRunMode::kInteractive;
  const auto kP = SRunMode::kPassive;
  const auto kQ = SRunMode::kQuiet;
  const OptionsCase cases[] = {
      {"", false, true, kI, "", "", "", "", false, ""},
      {"/tmp/x.desc", false, true, kI, "/tmp/x.desc", "", "", "", false, ""},
      {"--quiet x.desc", false, true, kQ, "x.desc", "", "", "", false, ""},
      {"x.desc --passive", false, true, kP, "x.desc", "", "", "", false, ""},
      // The quieter of the two holds, in either order.
      {"--quiet --passive", false, true, kQ, "", "", "", "", false, ""},
      {"--passive --quiet", false, true, kQ, "", "", "", "", false, ""},
      {"--location /opt/a --log /tmp/l.txt --no-start p.pkl", false, true, kI, "p.pkl", "/opt/a",
       "", "/tmp/l.txt", true, ""},
      {"--location=/opt/a --log=l.txt", false, true, kI, "", "/opt/a", "", "l.txt", false, ""},
      {"--components main,docs --quiet", false, true, kQ, "", "", "main,docs", "", false, ""},
      {"--components=a,b", false, true, kI, "", "", "a,b", "", false, ""},
      // After "--" everything is a document, also what looks like an option.
      {"-- --quiet", false, true, kI, "--quiet", "", "", "", false, ""},
      // Windows forms, in any case, and the "--" forms there too.
      {"/quiet /LOG x.txt X.desc", true, true, kQ, "X.desc", "", "", "x.txt", false, ""},
      {"/Passive /no-start --location=C:\\P", true, true, kP, "", "C:\\P", "", "", true, ""},
      // Errors: unknown options, missing or empty values, two documents.
      {"--silent", false, false, kI, "", "", "", "", false, "Unknown option: --silent"},
      {"-q", false, false, kI, "", "", "", "", false, "Unknown option: -q"},
      {"--QUIET", false, false, kI, "", "", "", "", false, "Unknown option: --QUIET"},
      {"/quiet", false, true, kI, "/quiet", "", "", "", false, ""},  // a Linux path
      {"/S", true, false, kI, "", "", "", "", false, "Unknown option: /S"},
      {"--quiet=yes", false, false, kI, "", "", "", "", false, "Unknown option: --quiet=yes"},
      {"--log", false, false, kI, "", "", "", "", false, "The option --log needs a value."},
      {"--location --quiet", false, false, kI, "", "", "", "", false,
       "The option --location needs a value."},
      {"--log=", false, false, kI, "", "", "", "", false, "The option --log= needs a value."},
      {"--components a,,b", false, false, kI, "", "", "", "", false,
       "The option --components needs a value."},
      {"a.pkl b.pkl", false, false, kI, "", "", "", "", false, "\"b.pkl\" is one too many"},
  };
  for (const OptionsCase& c : cases) {
    SCOPED_TRACE(c.arguments);
    SRunOptions options;
    const SResult parsed = ParseRunArguments(Split(c.arguments), c.windowsForms, &options);
    ASSERT_EQ(parsed.ok(), c.ok) << parsed.error().c_str();
    if (!parsed.ok()) {
      EXPECT_NE(parsed.error().Find(c.error), -1) << parsed.error().c_str();
      continue;
    }
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_STREQ(options.document.c_str(), c.document);
    EXPECT_STREQ(options.location.c_str(), c.location);
    EXPECT_EQ(Joined(options.components), c.components);
    EXPECT_STREQ(options.logFile.c_str(), c.log);
    EXPECT_EQ(options.noStart, c.noStart);
  }
}

struct CommandLineCase {
  const char* line;
  bool ok;
  SRunMode mode;
  const char* document;
  const char* log;
};

TEST(RunOptions, WindowsCommandLineTable) {
  const auto kI = SRunMode::kInteractive;
  const auto kQ = SRunMode::kQuiet;
  const CommandLineCase cases[] = {
      {"", true, kI, "", ""},
      // The uninstall entry's command: an unquoted path with blanks is one
      // document, with the options before or after it.
      {"C:\\Program Files\\Common Files\\V\\_.pkl", true, kI,
       "C:\\Program Files\\Common Files\\V\\_.pkl", ""},
      {"C:\\Program Files\\V\\_.pkl /quiet", true, kQ, "C:\\Program Files\\V\\_.pkl", ""},
      {"/quiet   C:\\Program Files\\V\\_.pkl", true, kQ, "C:\\Program Files\\V\\_.pkl", ""},
      {"/quiet /log \"C:\\my logs\\run.txt\" \"C:\\a b\\X.desc\"", true, kQ, "C:\\a b\\X.desc",
       "C:\\my logs\\run.txt"},
      // Codes in a quoted list may stand apart.
      {"/components \" a , b \" X.desc", true, kI, "X.desc", ""},
      // A quoted document with text after it opens the quoted path only.
      {"\"C:\\x.pkl\" rest", true, kI, "C:\\x.pkl", ""},
      // Backslashes before a quote, as the C runtime reads them.
      {"/log \"C:\\dir\\\\\" x.pkl", true, kI, "x.pkl", "C:\\dir\\"},
      // An option inside the document makes two documents.
      {"C:\\a /quiet C:\\b", false, kI, "", ""},
      {"/quiet /bogus X.desc", false, kI, "", ""},
      {"X.desc /log", false, kI, "", ""},
  };
  for (const CommandLineCase& c : cases) {
    SCOPED_TRACE(c.line);
    SRunOptions options;
    const SResult parsed = ParseRunCommandLine(SString(c.line), &options);
    ASSERT_EQ(parsed.ok(), c.ok) << parsed.error().c_str();
    if (!parsed.ok()) {
      EXPECT_FALSE(parsed.error().IsEmpty());
      continue;
    }
    EXPECT_EQ(options.mode, c.mode);
    EXPECT_STREQ(options.document.c_str(), c.document);
    EXPECT_STREQ(options.logFile.c_str(), c.log);
  }
}

TEST(RunOptions, UsageIsOneLineInTheBuildsForms) {
  for (bool windows : {false, true}) {
    const SString usage = RunUsageText(windows);
    EXPECT_EQ(usage.Find('\r'), -1);
    EXPECT_EQ(usage.Find('\n'), -1);
    EXPECT_NE(usage.Find(windows ? "[/quiet | /passive]" : "[--quiet | --passive]"), -1)
        << usage.c_str();
  }
}

TEST(RunOptions, RelativePathsTakeTheCurrentFolder) {
  SRunOptions options;
  options.document = "x.desc";
  options.location = "/opt/abs";
  options.logFile = "logs/run.txt";
  MakeRunPathsAbsolute(kWindowsBuild ? "C:\\work" : "/work", &options);
  EXPECT_STREQ(options.document.c_str(), kWindowsBuild ? "C:\\work\\x.desc" : "/work/x.desc");
  EXPECT_STREQ(options.logFile.c_str(),
               kWindowsBuild ? "C:\\work\\logs/run.txt" : "/work/logs/run.txt");
  if (!kWindowsBuild) {
    EXPECT_STREQ(options.location.c_str(), "/opt/abs");
  }
}

TEST(RunOptions, CarriedElementReadsBackWhatShapesTheRun) {
  SRunOptions options;
  options.mode = SRunMode::kPassive;
  options.noStart = true;
  options.logFile = "/tmp/a \"quoted\" >log%.txt";
  options.location = "/not/carried";
  const SString element = RunOptionsElement(options);
  ASSERT_FALSE(element.IsEmpty());
  SRunOptions back;
  ASSERT_TRUE(ReadRunOptionsElement((element + "<product code=\"p\">").c_str(), &back));
  EXPECT_EQ(back.mode, SRunMode::kPassive);
  EXPECT_TRUE(back.noStart);
  EXPECT_STREQ(back.logFile.c_str(), options.logFile.c_str());
  EXPECT_TRUE(back.location.IsEmpty());

  // An interactive run with nothing to carry writes nothing; a list that
  // does not start with the element carries nothing.
  EXPECT_TRUE(RunOptionsElement(SRunOptions()).IsEmpty());
  SRunOptions untouched;
  EXPECT_FALSE(ReadRunOptionsElement("<product code=\"p\"><run_options mode=\"quiet\">",
                                     &untouched));
  EXPECT_EQ(untouched.mode, SRunMode::kInteractive);
}

// The proxy goes on to the next copy, but never a password: a proxy URL
// with credentials is left out of the file.
TEST(RunOptions, CarriedElementTakesTheProxyWithoutCredentials) {
  const struct {
    const char* given;
    const char* carried;
  } cases[] = {
      {"http://proxy.example:3128", "http://proxy.example:3128"},
      {"none", "none"},
      {"http://user:secret@proxy.example:3128", ""},
      {"http://user@proxy.example:3128", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    SRunOptions options;
    options.mode = SRunMode::kQuiet;
    options.proxy = c.given;
    const SString element = RunOptionsElement(options);
    EXPECT_EQ(std::string(element.c_str()).find("secret"), std::string::npos) << element.c_str();
    SRunOptions back;
    ASSERT_TRUE(ReadRunOptionsElement(element.c_str(), &back));
    EXPECT_STREQ(back.proxy.c_str(), c.carried);
  }
  // A proxy alone is worth carrying.
  SRunOptions proxyOnly;
  proxyOnly.proxy = "none";
  EXPECT_FALSE(RunOptionsElement(proxyOnly).IsEmpty());
}

TEST(RunOptions, ScopeOptionsTable) {
  const auto kAll = SInstallScope::kAllUsers;
  const auto kUser = SInstallScope::kThisUser;
  const struct {
    const char* arguments;
    bool windowsForms;
    bool ok;
    bool given;
    SInstallScope scope;
  } cases[] = {
      {"x.desc", false, true, false, kAll},
      {"--per-user x.desc", false, true, true, kUser},
      {"--all-users --quiet", false, true, true, kAll},
      // Both given: the later one holds.
      {"--all-users --per-user", false, true, true, kUser},
      {"--per-user --all-users", false, true, true, kAll},
      {"/Per-User /quiet", true, true, true, kUser},
      {"/ALL-USERS", true, true, true, kAll},
      {"--per-user=yes", false, false, false, kAll},
      {"--peruser", false, false, false, kAll},
      {"--PER-USER", false, false, false, kAll},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    SRunOptions options;
    const SResult parsed = ParseRunArguments(Split(c.arguments), c.windowsForms, &options);
    ASSERT_EQ(parsed.ok(), c.ok) << parsed.error().c_str();
    if (!c.ok) continue;
    EXPECT_EQ(options.scopeGiven, c.given);
    if (c.given) {
      EXPECT_EQ(options.scope, c.scope);
    }
  }
  for (bool windows : {false, true}) {
    const SString usage = RunUsageText(windows);
    EXPECT_NE(usage.Find(windows ? "[/all-users | /per-user]" : "[--all-users | --per-user]"), -1)
        << usage.c_str();
  }
}

TEST(RunOptions, ProxyOptionTable) {
  const struct {
    const char* arguments;
    bool windowsForms;
    bool ok;
    const char* proxy;
    SString error;
  } cases[] = {
      {"x.desc", false, true, "", ""},
      {"--proxy http://p.example:3128 x.desc", false, true, "http://p.example:3128", ""},
      {"--proxy=p.example:3128", false, true, "p.example:3128", ""},
      {"--proxy none", false, true, "none", ""},
      {"/PROXY None /quiet", true, true, "None", ""},
      {"/proxy http://u:pw@p:8080", true, true, "http://u:pw@p:8080", ""},
      {"--proxy", false, false, "", "The option --proxy needs a value."},
      {"--proxy --quiet", false, false, "", "The option --proxy needs a value."},
      {"--proxy socks5://u:s3cret@p:1080", false, false, "",
       SString::Substitute(SString(kStrProxyInOption), SString::Substitute(SString(kStrProxyBadScheme), "socks5"))},
      {"--proxy http://p:0", false, false, "", SString::Substitute(SString(kStrProxyInOption), SString(kStrProxyBadPort))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    SRunOptions options;
    const SResult parsed = ParseRunArguments(Split(c.arguments), c.windowsForms, &options);
    const SString& error = parsed.error();
    ASSERT_EQ(parsed.ok(), c.ok) << error.c_str();
    if (c.ok) {
      EXPECT_STREQ(c.proxy, options.proxy);
    } else {
      EXPECT_STREQ(c.error, error);
      // The reason never repeats a password.
      EXPECT_EQ(-1, error.Find("s3cret"));
    }
  }
}

TEST(RunOptions, LanguageOptionTable) {
  const struct {
    const char* arguments;
    bool windowsForms;
    bool ok;
    const char* language;
    SString error;
  } cases[] = {
      {"x.desc", false, true, "", ""},
      {"--language de x.desc", false, true, "de", ""},
      {"--language=pt-BR", false, true, "pt-BR", ""},
      {"--language zh_Hans --quiet", false, true, "zh_Hans", ""},
      // A tag without a table is no mistake: the texts are English.
      {"--language nl", false, true, "nl", ""},
      {"/LANGUAGE ja /quiet", true, true, "ja", ""},
      {"/language:ar", true, false, "", ""},
      {"/language=he", true, true, "he", ""},
      {"--language", false, false, "", "The option --language needs a value."},
      {"--language --quiet", false, false, "", "The option --language needs a value."},
      {"--language de.UTF-8", false, false, "",
       SString::Substitute(SString(kStrBadLanguage), "de.UTF-8")},
      {"--language=../../x", false, false, "",
       SString::Substitute(SString(kStrBadLanguage), "../../x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    SRunOptions options;
    const SResult parsed = ParseRunArguments(Split(c.arguments), c.windowsForms, &options);
    ASSERT_EQ(parsed.ok(), c.ok) << parsed.error().c_str();
    if (c.ok) {
      EXPECT_STREQ(c.language, options.language);
    } else if (!c.error.IsEmpty()) {
      EXPECT_STREQ(c.error, parsed.error());
    }
  }
  for (bool windows : {false, true}) {
    const SString usage = RunUsageText(windows);
    EXPECT_NE(usage.Find(windows ? "[/language TAG]" : "[--language TAG]"), -1) << usage.c_str();
  }
}

// A copy restarted from a hand-off list speaks the language the first one
// was told to; a value that is no tag is not taken from a list.
TEST(RunOptions, AGivenLanguageIsCarried) {
  SRunOptions options;
  options.language = "pt-BR";
  const SString element = RunOptionsElement(options);
  ASSERT_FALSE(element.IsEmpty());
  SRunOptions back;
  ASSERT_TRUE(ReadRunOptionsElement(element.c_str(), &back));
  EXPECT_STREQ(back.language, "pt-BR");
  SRunOptions bad;
  ASSERT_TRUE(ReadRunOptionsElement("<run_options mode=\"quiet\" language=\"de/../x\">", &bad));
  EXPECT_TRUE(bad.language.IsEmpty());
}

TEST(RunOptions, AGivenScopeIsCarriedAndBecomesTheRunsScope) {
  for (SInstallScope scope : {SInstallScope::kThisUser, SInstallScope::kAllUsers}) {
    SCOPED_TRACE(InstallScopeName(scope));
    SRunOptions options;
    options.scopeGiven = true;
    options.scope = scope;
    // Even an interactive run carries a scope it was given.
    const SString element = RunOptionsElement(options);
    ASSERT_FALSE(element.IsEmpty());
    SRunOptions back;
    ASSERT_TRUE(ReadRunOptionsElement(element.c_str(), &back));
    EXPECT_TRUE(back.scopeGiven);
    EXPECT_EQ(back.scope, scope);
    SetCurrentRunOptions(back);
    EXPECT_TRUE(InstallScopeWasSet());
    EXPECT_EQ(CurrentInstallScope(), scope);
    SetCurrentRunOptions(SRunOptions());
    ResetInstallScope();
  }
  // An unknown scope name reads as none.
  SRunOptions back;
  ASSERT_TRUE(ReadRunOptionsElement("<run_options mode=\"quiet\" scope=\"everyone\">", &back));
  EXPECT_FALSE(back.scopeGiven);
}

TEST(RunOptions, CarriedOptionsComeOnlyFromHandOffFiles) {
  // The same element in a file outside the private hand-off folder is no
  // hand-off list: it carries nothing, so no list placed elsewhere can make
  // a run quiet or point its log somewhere.
  testutil::ScratchDir scratch;
  SRunOptions quiet;
  quiet.mode = SRunMode::kQuiet;
  const std::string path =
      scratch.WriteFile("list.pkl", std::string(RunOptionsElement(quiet).c_str()) + "<product>");
  SRunOptions options;
  EXPECT_FALSE(ReadCarriedRunOptions(SFileSpec(SString(path.c_str())), &options));
  EXPECT_EQ(options.mode, SRunMode::kInteractive);
}

TEST(RunOptions, AListThatHandsOnToADocumentIsReadOnce) {
  SRunOptions elevated;
  elevated.elevated = true;
  elevated.mode = SRunMode::kPassive;
  elevated.document = kWindowsBuild ? "C:\\dist\\demo.desc" : "/dist/demo.desc";
  elevated.location = kWindowsBuild ? "C:\\Programs" : "/opt/programs";
  const SString element = RunOptionsElement(elevated);

  // Outside the private folder the element is nothing: no run is made to
  // believe it was started as administrator.
  testutil::ScratchDir scratch;
  const std::string elsewhere = scratch.WriteFile("list.pkl", element.c_str());
  SRunOptions options;
  EXPECT_FALSE(ReadCarriedRunOptions(SFileSpec(SString(elsewhere.c_str())), &options));
  EXPECT_FALSE(options.elevated);
  EXPECT_TRUE(testutil::FileExists(elsewhere));

  // The installer's own list is read, and goes: the run opens the document.
  SFileSpec list;
  SString name;
  ASSERT_TRUE(list.GetSpecialFolder(SFileSpec::kHandOffFolder));
  ASSERT_TRUE(list.MakeUniqueName(&name, ".pkl"));
  ASSERT_TRUE(list.Child(name));
  SFileStream stream;
  ASSERT_TRUE(stream.Open(list.GetPath(), SFileStream::kCreatePrivate));
  stream.WriteText(element);
  ASSERT_TRUE(stream.Close());
  list.Refresh();
  SRunOptions read;
  read.document = list.GetPath();
  ASSERT_TRUE(ReadCarriedRunOptions(list, &read));
  EXPECT_TRUE(read.elevated);
  EXPECT_EQ(read.mode, SRunMode::kPassive);
  EXPECT_STREQ(read.document.c_str(), elevated.document.c_str());
  EXPECT_STREQ(read.location.c_str(), elevated.location.c_str());
  EXPECT_FALSE(testutil::FileExists(list.GetPath().c_str()));
}

TEST(ExitCodes, TableForBothBuilds) {
  struct Row {
    SRunOutcome outcome;
    int windows;
    int linux_;
  };
  const Row rows[] = {
      {SRunOutcome::kSucceeded, 0, 0},         {SRunOutcome::kCancelled, 1602, 3},
      {SRunOutcome::kFailed, 1603, 1},         {SRunOutcome::kAlreadyRunning, 1618, 4},
      {SRunOutcome::kBadCommandLine, 1639, 2}, {SRunOutcome::kNotInstalled, 1605, 5},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ExitCodeFor(row.outcome, true), row.windows);
    EXPECT_EQ(ExitCodeFor(row.outcome, false), row.linux_);
  }
}

}  // namespace
