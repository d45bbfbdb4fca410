#include "ui/colour_scheme.h"

#include <QApplication>
#include <QStyleFactory>
#include <QToolTip>
#include <cmath>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace dravik {

namespace {

constexpr double kReadableContrast = 4.5;

double Luminance(const QColor& colour) {
  const auto channel = [](double c) {
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = colour.toRgb();
  return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
         0.0722 * channel(rgb.blueF());
}

// Windows keeps the choice per user: AppsUseLightTheme 0 is dark. Read
// with the system's own call: a QSettings of the key would make the key
// where it is missing, and the program writes nothing of the system's.
bool WindowsAppsAreDark() {
#ifdef Q_OS_WIN
  DWORD light = 1;
  DWORD size = sizeof(light);
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light,
                   &size) != ERROR_SUCCESS)
    return false;
  return light == 0;
#else
  return false;
#endif
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a);
  const double lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void MakeToolTipsReadable(QPalette& palette) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    const QColor base = palette.color(group, QPalette::ToolTipBase);
    if (ContrastRatio(palette.color(group, QPalette::ToolTipText), base) >= kReadableContrast)
      continue;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    palette.setColor(group, QPalette::ToolTipText,
                     ContrastRatio(black, base) >= ContrastRatio(white, base) ? black : white);
  }
}

QPalette DarkPalette() {
  QPalette dark;
  // Fusion draws the frames of boxes a shade darker than the window: light
  // enough a window that an unticked box stands out from the table's base.
  const QColor window(66, 66, 70);
  const QColor base(32, 32, 34);
  const QColor text(235, 235, 235);
  const QColor disabled(128, 128, 128);
  const QColor highlight(38, 79, 120);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, QColor(42, 42, 45));
  dark.setColor(QPalette::ToolTipBase, QColor(80, 80, 84));
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::PlaceholderText, QColor(160, 160, 160));
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, window);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::BrightText, Qt::white);
  dark.setColor(QPalette::Light, QColor(96, 96, 100));
  dark.setColor(QPalette::Midlight, QColor(80, 80, 84));
  dark.setColor(QPalette::Mid, QColor(50, 50, 54));
  dark.setColor(QPalette::Dark, QColor(20, 20, 20));
  dark.setColor(QPalette::Shadow, Qt::black);
  dark.setColor(QPalette::Highlight, highlight);
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Link, QColor(86, 156, 214));
  for (const QPalette::ColorRole role :
       {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    dark.setColor(QPalette::Disabled, role, disabled);
  return dark;
}

void FollowSystemColourScheme() {
  QPalette palette = QApplication::palette();
  if (WindowsAppsAreDark()) {
    // The Windows styles draw with the system's light colours whatever the
    // palette says; Fusion draws with the palette.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    palette = DarkPalette();
  }
  MakeToolTipsReadable(palette);
  QApplication::setPalette(palette);
  QToolTip::setPalette(palette);
}

}  // namespace dravik
