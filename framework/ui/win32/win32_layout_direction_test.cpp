// Right-to-left languages on real windows (under Wine): Arabic and Hebrew
// mirror the frame and every control in it, the modal windows and the
// message boxes; paths keep their left-to-right order inside the texts.
#include "framework/ui/win32/win32_layout_direction.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "framework/language.h"
#include "framework/string_table.h"
#include "framework/ui/password_dialog.h"
#include "framework/ui/win32/win32_frame_for_test.h"
#include "framework/ui/win32/win32_util.h"

namespace {

// U+202A and U+202C in UTF-8.
const std::string kLre = "\xE2\x80\xAA";
const std::string kPdf = "\xE2\x80\xAC";

TEST(Win32LayoutDirection, PathsAreEmbeddedLeftToRight) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // Quoted paths inside a sentence, each on its own.
      {"\"Orva Demo\" \"C:\\Program Files\\\".",
       "\"Orva Demo\" \"" + kLre + "C:\\Program Files\\" + kPdf + "\"."},
      {"\"C:\\a\" \"D:\\b\\\"", "\"" + kLre + "C:\\a" + kPdf + "\" \"" + kLre + "D:\\b\\" + kPdf + "\""},
      // A text that is one path as a whole, spaces and all.
      {"C:\\Program Files\\Orva Demo\\", kLre + "C:\\Program Files\\Orva Demo\\" + kPdf},
      {"/Orva Demo/readme.txt", kLre + "/Orva Demo/readme.txt" + kPdf},
      // Unquoted paths in a sentence: the words that hold a separator.
      {"fetched docs/a.txt now", "fetched " + kLre + "docs/a.txt" + kPdf + " now"},
      // No path: unchanged.
      {"Installing...", "Installing..."},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string(WithPathsLeftToRight(c.text.c_str()).c_str()), c.expected) << c.text;
  }
}

class Win32LayoutDirectionTest : public Win32FrameTest {
 protected:
  void TearDown() override {
    Win32FrameTest::TearDown();
    SetStringLanguage(kEnglish);
  }
};

bool Mirrored(HWND hwnd) { return (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_LAYOUTRTL) != 0; }

TEST_F(Win32LayoutDirectionTest, RightToLeftLanguagesMirrorTheWindowsAndKeepPathsLeftToRight) {
  struct Case {
    const char* language;
    bool mirrored;
  };
  for (Case c : {Case{"ar", true}, Case{"he", true}, Case{"en", false}, Case{"de", false}}) {
    SCOPED_TRACE(c.language);
    SetStringLanguage(LanguageForTag(c.language));
    MakeWindow();
    const std::string path = "C:\\Program Files\\Orva Demo\\";
    SStaticText* location =
        page->AddStaticText(SRect{30, 144, 376, 196}, ("\"" + path + "\"").c_str());
    SStaticText* folder = page->AddStaticText(SRect{30, 200, 376, 220}, path.c_str());
    STreeControl* tree = page->AddTree(SRect{20, 58, 474, 122});
    tree->InsertPath("Extras\\Fonts");
    SProgressBar* bar = page->AddProgressBar(SRect{20, 160, 474, 178});
    SButton* exit = window->sharedStrip()->AddButton(SRect{394, 208, 474, 232}, "E&xit", 60006);
    window->Show();
    ASSERT_NE(Frame(), nullptr);
    EXPECT_EQ(Mirrored(Frame()), c.mirrored);
    for (const SControl* control : {static_cast<const SControl*>(location),
                                    static_cast<const SControl*>(tree),
                                    static_cast<const SControl*>(bar),
                                    static_cast<const SControl*>(exit)}) {
      ASSERT_NE(Native(control), nullptr);
      EXPECT_EQ(Mirrored(Native(control)), c.mirrored);
    }
    // The paths read left to right: embedded in a mirrored window, as they
    // are in any other.
    const std::string embedded = c.mirrored ? kLre + path + kPdf : path;
    EXPECT_EQ(std::string(WindowText(Native(location)).c_str()), "\"" + embedded + "\"");
    EXPECT_EQ(std::string(WindowText(Native(folder)).c_str()), embedded);
    EXPECT_EQ(MessageBoxLayoutFlags(), c.mirrored ? UINT{MB_RTLREADING | MB_RIGHT} : UINT{0});

    // A modal window over the frame is mirrored as well.
    bool checked = false;
    struct SCheck : SEvent {
      SCheck(bool mirrored, bool* checked) : SEvent(nullptr, 0), m_mirrored(mirrored), m_checked(checked) {}
      void Deliver() override {
        HWND prompt = FindWindowA("Orva-SModalWindow", nullptr);
        EXPECT_NE(prompt, nullptr);
        EXPECT_EQ(Mirrored(prompt), m_mirrored);
        *m_checked = true;
        SendMessageA(prompt, WM_COMMAND, IDCANCEL, 0);
      }
      bool m_mirrored;
      bool* m_checked;
    };
    SEventQueue::Get().Post(std::make_unique<SCheck>(c.mirrored, &checked));
    SPasswordDialog dialog("example.org", "", "");
    EXPECT_FALSE(dialog.Run());
    EXPECT_TRUE(checked);
    window.reset();
  }
}

}  // namespace
