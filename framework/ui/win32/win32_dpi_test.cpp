// Layout at the system's DPI: the one scaling step every coordinate passes
// through, the control font, the system's own fonts the frames draw with and
// the tree's state images.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include "framework/ui/win32/win32_util.h"

namespace {

TEST(Win32DpiTest, CoordinatesScaleFrom96Dpi) {
  const struct {
    int value;
    int dpi;
    int expected;
  } cases[] = {
      {500, 96, 500},  {290, 96, 290},  {0, 144, 0},     {16, 144, 24},   {500, 144, 750},
      {1, 144, 2},     {3, 144, 5},     {1, 120, 1},     {2, 120, 3},     {10, 120, 13},
      {500, 192, 1000}, {-12, 144, -18}, {-1, 144, -2},  {7, 0, 7},       {7, -5, 7},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleForDpi(c.value, c.dpi), c.expected) << c.value << " at " << c.dpi;
  }
}

TEST(Win32DpiTest, TheScreenDpiDrivesTheLayout) {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  EXPECT_EQ(LayoutDpi(), dpi > 0 ? dpi : 96);
  const RECT r = ScaledRect(10, 20, 110, 44);
  EXPECT_EQ(r.left, Scaled(10));
  EXPECT_EQ(r.bottom, Scaled(44));
}

TEST(Win32DpiTest, ControlsUseTheSystemsMessageFont) {
  NONCLIENTMETRICSA metrics = {};
  metrics.cbSize = sizeof(metrics);
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0));
  LOGFONTA used = {};
  ASSERT_NE(GetObjectA(ControlFont(), sizeof(used), &used), 0);
  EXPECT_EQ(used.lfHeight, metrics.lfMessageFont.lfHeight);
  EXPECT_STREQ(used.lfFaceName, metrics.lfMessageFont.lfFaceName);
  // Made once: every control shares it.
  EXPECT_EQ(ControlFont(), ControlFont());
}

// Windows draws the caption buttons with glyphs of the Marlett font and the
// dialogs in Tahoma: a system without them draws letters of a substitute
// font in their place ("0 1 r" for minimise, maximise and close).
int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

TEST(Win32DpiTest, TheFontsTheFramesDrawWithAreInstalled) {
  for (const char* face : {"Marlett", "Tahoma"}) {
    HDC screen = GetDC(nullptr);
    LOGFONTA wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
    bool found = false;
    EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(found) << face << " is not installed";
  }
}

TEST(Win32DpiTest, TreeStateImagesScale) {
  HIMAGELIST images = MakeCheckStateImages();
  ASSERT_NE(images, nullptr);
  int width = 0;
  int height = 0;
  ASSERT_TRUE(ImageList_GetIconSize(images, &width, &height));
  EXPECT_EQ(width, Scaled(16));
  EXPECT_EQ(height, Scaled(16));
  EXPECT_EQ(ImageList_GetImageCount(images), 4);
  ImageList_Destroy(images);
}

}  // namespace
