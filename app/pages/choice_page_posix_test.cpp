// The choice page on a text-mode window (Linux): what it offers per product and mode,
// how Easy/Custom and Complete/Partial and the ticks change the selection,
// and how the location box gates the action button.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/pages/choice_page.h"
#include "app/passes/elevated_relaunch.h"
#include "app/pages/installer_commands.h"
#include "framework/event_queue.h"
#include "framework/install_scope.h"
#include "framework/ui/frame_window.h"
#include "framework/ui/text/text_backend.h"
#include "framework/ui/ui_recorder_for_test.h"
#include "packlist/pack_list_reader.h"
#include "tests/test_util.h"

namespace {

// Text mode whose folder chooser answers with a set path (empty: Cancel).
class SChooserBackend : public STextBackend {
 public:
  explicit SChooserBackend(std::string* output)
      : STextBackend(Io{[output](const std::string& s) { *output += s; }, false, {}}) {}
  bool RunFolderChooser(SString& path, const SString& prompt) override {
    prompts.push_back(prompt.c_str());
    startedAt = path.c_str();
    if (answer.empty()) return false;
    path = answer.c_str();
    return true;
  }
  std::string answer;
  std::string startedAt;
  std::vector<std::string> prompts;
};

struct Offer {
  const char* code;
  const char* name;
  const char* group;
  bool optional;
  bool isDefault;
  int bytes;  // of its one file under the top-level folder "Demo"
};

class ChoicePageTest : public testing::Test {
 protected:
  void SetUp() override {
    SUiBackend::SetCurrent(&m_backend);
    SEventQueue::Get().SetMainThread();
    SEventQueue::Get().Discard();
    m_location = m_dir.MakeDir("Programs");
    m_state.mode = kModeInstall;
    m_state.product.code = "demo";
    m_state.product.installName = "Demo";
    m_state.topItemName = "Demo";
    m_state.installLocation.Resolve(m_location.c_str());
  }
  void TearDown() override {
    m_page.reset();
    m_frame.reset();
    SEventQueue::Get().Discard();
    SUiBackend::SetCurrent(nullptr);
  }

  void Offer(const struct Offer& offer) {
    std::string text = std::string("<fileset code=\"") + offer.code + "\" name=\"" + offer.name +
                       "\"><folder name=\"Demo\"><file name=\"" + offer.code +
                       ".txt\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" "
                       "datachk=\"1\" datalen=\"" +
                       std::to_string(offer.bytes) + "\"></folder></fileset>";
    const char* end = nullptr;
    SString source;
    SOfferedFileset offered;
    offered.fileset = ReadPackList(text.c_str(), &end, &source, false);
    ASSERT_TRUE(offered.fileset);
    offered.group = offer.group;
    offered.optional = offer.optional;
    offered.isDefault = offer.isDefault;
    offered.selected = !offer.optional || offer.isDefault;
    if (offer.optional) ++m_state.optionalCount;
    m_state.filesets.push_back(std::move(offered));
  }

  // The window and the page, shown as the "ask " step shows them.
  SChoicePage& ShowPage() {
    if (!m_frame) {
      m_frame = std::make_unique<SFrameWindow>();
      m_frame->AddPage();  // the status page comes first
      m_page = std::make_unique<SChoicePage>(*m_frame, m_state);
      m_frame->SetListener(m_page.get());
      m_frame->SetCommandTarget(&m_recorder);
      m_frame->Show();
    }
    m_page->ShowChoices();
    return *m_page;
  }
  // Delivers what the user's action posted.
  void Drain() { SEventQueue::Get().Drain(); }
  bool Printed(const std::string& text) const { return m_output.find(text) != std::string::npos; }
  std::vector<bool> Selected() const {
    std::vector<bool> selected;
    for (const SOfferedFileset& offered : m_state.filesets) selected.push_back(offered.selected);
    return selected;
  }
  std::string Sentence() const {
    return "The directory \"Demo\" will be created in the directory \"" +
           std::string(SFileSpec(m_location.c_str()).GetPath().c_str()) + "\".";
  }

  testutil::ScratchDir m_dir;
  std::string m_output;
  SChooserBackend m_backend{&m_output};
  SRecorder m_recorder;
  SRunState m_state;
  std::string m_location;
  std::unique_ptr<SFrameWindow> m_frame;
  std::unique_ptr<SChoicePage> m_page;
};

TEST_F(ChoicePageTest, WithoutOptionalFilesetsThereIsNoChoiceOfComponents) {
  Offer({"demo", "Demo", "", false, false, 3 * 1024});
  SChoicePage& page = ShowPage();
  EXPECT_EQ(page.choicePopup(), nullptr);
  EXPECT_EQ(page.tree(), nullptr);
  EXPECT_TRUE(page.instruction()->IsShown());
  EXPECT_TRUE(page.actionButton()->isDefault());
  EXPECT_TRUE(page.actionButton()->enabled());
  EXPECT_FALSE(page.warning()->visible());
  EXPECT_EQ(page.actionButton()->text(), "Install");
  // What a person reads, in order.
  for (const std::string& line : {std::string("Click the \"Install\" button to install Demo."),
                                  std::string("Install Location (for all users)"), Sentence(),
                                  std::string("Approximate space required: 3K")}) {
    EXPECT_TRUE(Printed(line + "\n")) << line << "\n" << m_output;
  }
  EXPECT_EQ(m_state.spaceNeed.fileCount, 1u);

  // The action button posts "act ".
  EXPECT_TRUE(page.actionButton()->Press());
  Drain();
  EXPECT_EQ(m_recorder.commands, std::vector<uint32_t>{kCommandAct});
}

// The page names the publisher only when its signatures were checked; an
// unsigned list's publisher is not shown as anyone's. Uninstall shows no
// such line (nothing is verified there).
TEST_F(ChoicePageTest, ThePublisherIsNamedOnlyWhenVerified) {
  struct Case {
    const char* name;
    UpdaterMode mode;
    const char* key;  // the publisher key in force; empty: not signed
    const char* publisher;
    const char* line;  // null: no line
    bool release = false;  // the publisher's release metadata passed
  } cases[] = {
      {"signed, with a publisher", kModeInstall, "ecdsa-p256:K", "Example Ltd",
       "Publisher: Example Ltd (verified)"},
      {"signed, without a publisher", kModeInstall, "ecdsa-p256:K", "",
       "Publisher: verified (no name given)"},
      {"unsigned, the list naming one", kModeInstall, "", "Example Ltd",
       "Publisher: not verified"},
      {"unsigned", kModeInstall, "", "", "Publisher: not verified"},
      {"held to the publisher's release metadata", kModeInstall, "", "Example Ltd",
       "Publisher: Example Ltd (verified)", true},
      {"uninstall", kModeUninstall, "ecdsa-p256:K", "Example Ltd", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    m_output.clear();
    m_state = SRunState();
    SetUp();
    m_state.mode = c.mode;
    m_state.publisherKey = c.key;
    m_state.releaseVerified = c.release;
    m_state.product.publisher = c.publisher;
    Offer({"demo", "Demo", "", false, false, 1024});
    SChoicePage& page = ShowPage();
    if (c.line == nullptr) {
      EXPECT_EQ(page.publisherText(), nullptr);
      EXPECT_FALSE(Printed("Publisher:")) << m_output;
      continue;
    }
    ASSERT_NE(page.publisherText(), nullptr);
    EXPECT_EQ(page.publisherText()->text(), c.line);
    EXPECT_TRUE(page.publisherText()->IsShown());
    EXPECT_TRUE(Printed(std::string(c.line) + "\n")) << m_output;
    EXPECT_FALSE(Printed("Example Ltd") && c.key[0] == '\0' && !c.release) << m_output;
  }
}

TEST_F(ChoicePageTest, EasyAndCustomInstallChooseTheOptionalFilesets) {
  Offer({"demo", "Demo", "", false, false, 1024});
  Offer({"docs", "Docs", "Extras\\Help", true, false, 2048});
  Offer({"samples", "Samples", "Extras", true, true, 4096});
  SChoicePage& page = ShowPage();
  ASSERT_NE(page.choicePopup(), nullptr);
  EXPECT_EQ(page.choicePopup()->items(), (std::vector<SString>{"Easy Install", "Custom Install"}));
  EXPECT_EQ(page.choicePopup()->selected(), 0);
  EXPECT_FALSE(page.tree()->IsShown());
  EXPECT_FALSE(page.treeLabel()->IsShown());
  EXPECT_TRUE(page.instruction()->IsShown());
  // Easy Install: the fileset without "default" is left out.
  EXPECT_EQ(Selected(), (std::vector<bool>{true, false, true}));
  EXPECT_TRUE(Printed("Approximate space required: 5K\n")) << m_output;

  // Custom Install shows the tree with the same ticks.
  ASSERT_TRUE(page.choicePopup()->Choose(1));
  EXPECT_TRUE(page.tree()->IsShown());
  EXPECT_TRUE(page.treeLabel()->IsShown());
  EXPECT_FALSE(page.instruction()->IsShown());
  EXPECT_TRUE(Printed("Select the components to install:\n")) << m_output;
  EXPECT_TRUE(Printed("[-] Extras\n  [ ] Help\n    [ ] Docs\n  [x] Samples\n")) << m_output;

  // Ticking the top group ticks both of its leaves; the size follows.
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras", true));
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, true}));
  EXPECT_TRUE(Printed("Approximate space required: 7K\n")) << m_output;
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras\\Samples", false));
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(m_state.spaceNeed.locationBytes, 3u * 1024);

  // Back to Easy Install: the defaults again.
  ASSERT_TRUE(page.choicePopup()->Choose(0));
  EXPECT_EQ(Selected(), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(page.tree()->IsShown());
  EXPECT_TRUE(page.instruction()->IsShown());
  EXPECT_EQ(m_state.spaceNeed.locationBytes, 5u * 1024);
}

TEST_F(ChoicePageTest, CompleteAndPartialUninstallSelectAllOrStartFromNone) {
  m_state.mode = kModeUninstall;
  Offer({"demo", "Demo", "", false, true, 1024});
  Offer({"docs", "Docs", "Extras", true, true, 1024});
  SChoicePage& page = ShowPage();
  EXPECT_EQ(page.choicePopup()->items(),
            (std::vector<SString>{"Complete Uninstall", "Partial Uninstall"}));
  EXPECT_EQ(page.actionButton()->text(), "Uninstall");
  // The location box shows only the location: the product's own folder,
  // not the folder that holds it.
  EXPECT_EQ(page.chooseButton(), nullptr);
  EXPECT_EQ(page.sizeText(), nullptr);
  EXPECT_EQ(page.locationText()->text(), SFileSpec((m_location + "/Demo/").c_str()).GetPath());
  EXPECT_TRUE(Printed("Click the \"Uninstall\" button to uninstall Demo.\n")) << m_output;

  EXPECT_TRUE(page.actionButton()->enabled());
  ASSERT_TRUE(page.choicePopup()->Choose(1));
  EXPECT_EQ(Selected(), (std::vector<bool>{false, false}));
  EXPECT_TRUE(Printed("Select the components to uninstall:\n[ ] Extras\n  [ ] Docs\n")) << m_output;
  // Nothing ticked: an uninstall of nothing cannot be started.
  EXPECT_FALSE(page.actionButton()->enabled());
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras\\Docs", true));
  EXPECT_EQ(Selected(), (std::vector<bool>{false, true}));
  EXPECT_TRUE(page.actionButton()->enabled());
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras\\Docs", false));
  EXPECT_FALSE(page.actionButton()->enabled());
  ASSERT_TRUE(page.choicePopup()->Choose(0));
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true}));
  EXPECT_TRUE(page.actionButton()->enabled());
}

// The location box's title says whom the install or uninstall is for.
TEST_F(ChoicePageTest, TheLocationBoxSaysWhomTheInstallIsFor) {
  struct Case {
    UpdaterMode mode;
    SInstallScope scope;
    const char* title;
  } cases[] = {
      {kModeInstall, SInstallScope::kAllUsers, "Install Location (for all users)"},
      {kModeInstall, SInstallScope::kThisUser, "Install Location (for this user only)"},
      {kModeUninstall, SInstallScope::kAllUsers, "Install Location (for all users)"},
      {kModeUninstall, SInstallScope::kThisUser, "Install Location (for this user only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_page.reset();
    m_frame.reset();
    m_output.clear();
    m_state.filesets.clear();
    m_state.optionalCount = 0;
    m_state.mode = c.mode;
    SetInstallScope(c.scope);
    Offer({"demo", "Demo", "", false, true, 1024});
    SChoicePage& page = ShowPage();
    EXPECT_EQ(page.locationBox()->text(), c.title);
    EXPECT_TRUE(Printed(std::string(c.title) + "\n")) << m_output;
  }
  ResetInstallScope();
}

// A Custom Install whose every fileset is optional and left unticked has
// nothing to install: Install waits for a tick.
TEST_F(ChoicePageTest, CustomInstallOfNothingCannotBeStarted) {
  Offer({"docs", "Docs", "Extras", true, true, 1024});
  SChoicePage& page = ShowPage();
  EXPECT_TRUE(page.actionButton()->enabled());
  ASSERT_TRUE(page.choicePopup()->Choose(1));
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras\\Docs", false));
  EXPECT_EQ(Selected(), (std::vector<bool>{false}));
  EXPECT_FALSE(page.actionButton()->enabled());
  ASSERT_TRUE(page.tree()->SetStateByUser("Extras\\Docs", true));
  EXPECT_TRUE(page.actionButton()->enabled());
}

TEST_F(ChoicePageTest, ChooseMovesTheLocationAndTheCheckGatesTheAction) {
  Offer({"demo", "Demo", "", false, false, 1024});
  SChoicePage& page = ShowPage();
  const std::string other = m_dir.MakeDir("Other");
  const std::string file = m_dir.WriteFile("a-file", "x");
  const SString folderOf = SFileSpec(m_location.c_str()).GetPath();
  struct Case {
    const char* name;
    std::string answer;  // empty: Cancel
    std::string location;
    bool enabled;
    SString startedAt;  // where the chooser opened
  } cases[] = {
      {"another folder", other, other, true, folderOf},
      {"cancel keeps it", "", other, true, SFileSpec(other.c_str()).GetPath()},
      {"a place no file can be made in", file, file, false, SFileSpec(other.c_str()).GetPath()},
      // A file is no folder to open at.
      {"a folder again", m_location, m_location, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_backend.answer = c.answer;
    ASSERT_TRUE(page.chooseButton()->Press());
    EXPECT_EQ(m_backend.prompts.back(), "Please select a folder to install into.");
    EXPECT_EQ(m_backend.startedAt, c.startedAt.c_str());
    EXPECT_EQ(m_state.installLocation.GetPath(), SFileSpec(c.location.c_str()).GetPath());
    EXPECT_EQ(page.actionButton()->enabled(), c.enabled);
    EXPECT_EQ(page.warning()->visible(), !c.enabled);
    EXPECT_EQ(m_state.locationNotWritable, !c.enabled);
    if (!c.enabled) {
      EXPECT_EQ(page.locationText()->text(),
                "Demo can not be installed in the selected location, because you are not able "
                "to write files there.");
    }
  }
}

// A location that needs an administrator this copy is not: the offer to
// continue as one takes the size text's place and Install stays disabled;
// without that need neither changes.
TEST_F(ChoicePageTest, ALocationThatNeedsAnAdministratorOffersToContinueAsOne) {
  Offer({"demo", "Demo", "", false, false, 1024});
  const struct {
    const char* seam;
    bool offered;
  } cases[] = {{"1", true}, {nullptr, false}, {"1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seam != nullptr ? "needs an administrator" : "writable");
    if (c.seam != nullptr) {
      setenv(kNeedsAdministratorVariable, c.seam, 1);
    } else {
      unsetenv(kNeedsAdministratorVariable);
    }
    SChoicePage& page = ShowPage();
    ASSERT_NE(page.elevateButton(), nullptr);
    EXPECT_EQ(page.elevateButton()->visible(), c.offered);
    EXPECT_EQ(page.sizeText()->visible(), !c.offered);
    EXPECT_EQ(page.actionButton()->enabled(), !c.offered);
    EXPECT_EQ(page.warning()->visible(), c.offered);
    EXPECT_EQ(m_state.locationNotWritable, c.offered);
  }
  unsetenv(kNeedsAdministratorVariable);
}

TEST_F(ChoicePageTest, ThePageIsBuiltOnceAndKeepsTheTicks) {
  Offer({"demo", "Demo", "", false, false, 1024});
  Offer({"docs", "Docs", "", true, false, 1024});
  SChoicePage& page = ShowPage();
  ASSERT_TRUE(page.choicePopup()->Choose(1));
  ASSERT_TRUE(page.tree()->SetStateByUser("Docs", true));
  const size_t controls = page.page().controls().size();
  m_frame->ShowPage(m_frame->pages().front().get());  // a pass ran, "Install Again"
  ShowPage();
  EXPECT_EQ(page.page().controls().size(), controls);
  EXPECT_EQ(page.choicePopup()->selected(), 1);
  EXPECT_EQ(Selected(), (std::vector<bool>{true, true}));
  EXPECT_EQ(page.tree()->State(page.tree()->FindPath("Docs")), kNodeChecked);
}

TEST_F(ChoicePageTest, ComingBackToTheWindowLooksAtTheLocationAgain) {
  Offer({"demo", "Demo", "", false, false, 1024});
  SChoicePage& page = ShowPage();
  ASSERT_TRUE(page.actionButton()->enabled());
  // The folder went away while the user was elsewhere.
  std::filesystem::remove_all(m_location);
  page.WindowActivated();
  EXPECT_FALSE(page.actionButton()->enabled());
  // And is back.
  std::filesystem::create_directories(m_location);
  page.WindowActivated();
  EXPECT_TRUE(page.actionButton()->enabled());
  EXPECT_EQ(page.locationText()->text(), Sentence().c_str());
  // Not while another page is shown.
  std::filesystem::remove_all(m_location);
  m_frame->ShowPage(m_frame->pages().front().get());
  page.WindowActivated();
  EXPECT_TRUE(page.actionButton()->enabled());
}

}  // namespace
