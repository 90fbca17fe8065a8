// app/shell/appearance.h: dark or light, as the "appearance" setting says.
//
// "dark" (also when the setting is absent or holds any other text) is the
// dark palette of the application's controls. "system" follows the
// desktop: the XDG desktop portal's "org.freedesktop.appearance"
// "color-scheme" (1 prefers dark, 2 prefers light, 0 no preference, which
// desktops draw light). Without a portal the desktop's wish cannot be
// known and the application stays dark. The portal is asked
// asynchronously and its later changes are followed; the GUI thread never
// waits for it. The palette is the application's, so every window follows.
//
// Example:
//   isDarkAppearance("system", 2)  // false
//   isDarkAppearance(std::nullopt, std::nullopt)  // true
#pragma once

#include <QObject>
#include <QDBusVariant>
#include <QPalette>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

class UserDefaults;

/// Whether the stored `appearance` and the portal's colour scheme give the dark look.
bool isDarkAppearance(const std::optional<std::string>& stored, std::optional<std::uint32_t> portalScheme);

/// "gtk-enable-animations" of the [Settings] group of a GTK settings file; none when absent.
std::optional<bool> gtkEnablesAnimations(std::string_view settingsIni);
/// Whether the desktop asks for less motion, from what the portal and the GTK settings file say.
bool reducesMotion(std::optional<std::uint32_t> portalReducedMotion, std::optional<bool> portalEnableAnimations,
                   std::optional<bool> gtkEnableAnimations);

/// The palettes of the two looks.
QPalette darkPalette();
QPalette lightPalette();

class Appearance : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(QVariantMap colors READ colors NOTIFY darkChanged)
  Q_PROPERTY(QVariantMap darkColors READ darkColors CONSTANT)
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)

 public:
  explicit Appearance(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

  bool dark() const { return dark_; }
  /// The desktop asks for less motion.
  bool reduceMotion() const { return reduceMotion_; }
  /// The palette's colours by role name ("window", "text", "highlight", …),
  /// which each window gives its controls.
  QVariantMap colors() const;
  /// The dark look's colours, whatever the appearance: the viewer and the editor are always dark.
  QVariantMap darkColors() const;
  /// Reads "appearance" again and applies it to the application at once.
  Q_INVOKABLE void apply();

 signals:
  void darkChanged();
  void reduceMotionChanged();

 private slots:
  void portalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  void askPortal();
  void setDark(bool dark);
  void updateMotion();

  std::shared_ptr<UserDefaults> defaults_;
  std::optional<std::uint32_t> portalScheme_;
  std::optional<std::uint32_t> portalReducedMotion_;
  std::optional<bool> portalEnableAnimations_;
  std::optional<bool> gtkEnableAnimations_;
  bool reduceMotion_ = false;
  bool askedPortal_ = false;
  bool dark_ = true;
};

}  // namespace zelto
