/*
 * Turns the stored setting, the desktop portal's answers and a GTK settings file into the
 * application's palette and a reduced-motion flag. The free functions parse and decide without any
 * state, while Appearance keeps the last known inputs and runs them again whenever one changes.
 * apply() is the way in: its first call also starts the portal requests, and it sets a look at
 * once from what is known so far. Replies and later change signals meet in portalSettingChanged,
 * which stores the value and then calls apply() or updateMotion().
 */
#include "app/shell/appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cctype>
#include <cmath>

#include "platform/defaults/user_defaults.h"

namespace zelto {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

// The portal wraps the value in one or two variants, depending on its version.
QVariant unwrapped(QVariant v) {
  // Each pass removes one wrapper and a plain value passes unchanged. A number inside two
  // QDBusVariants is bare after the second pass, and the third leaves it alone; the bound keeps
  // deeper nesting from looping on.
  for (int depth = 0; depth < 3; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
    } else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
    }
  }
  return v;
}

std::optional<std::uint32_t> numberOf(const QVariant& value) {
  bool ok = false;
  uint scheme = unwrapped(value).toUInt(&ok);
  // Zero is a real answer and must stay distinct from nullopt, which stands for a value that is
  // not a number.
  return ok ? std::optional<std::uint32_t>(scheme) : std::nullopt;
}

std::optional<bool> flagOf(const QVariant& value) {
  const QVariant v = unwrapped(value);
  // The type is checked first because toBool() would also turn numbers and strings into a flag.
  if (v.userType() != QMetaType::Bool) return std::nullopt;
  return v.toBool();
}

// "gtk-enable-animations" of the GTK settings file in the user's
// configuration (GTK 4's first, then GTK 3's), as desktops without a portal
// keep it; files past 64 KiB are no settings file and are left unread.
std::optional<bool> gtkFileEnablesAnimations() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (config.isEmpty()) config = QDir::homePath() + "/.config";
  for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
    QFile file(config + "/" + version + "/settings.ini");
    // A missing file has size 0, so it passes the size test and is skipped when open() fails.
    if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly)) continue;
    // A file that lacks a usable entry does not end the search; the next version's file is tried.
    if (auto on = gtkEnablesAnimations(file.readAll().toStdString())) return on;
  }
  return std::nullopt;
}

// `a` moved a share `t` (0 to 1) of the way to `b`.
QColor mixed(QColor a, QColor b, double t) {
  // The subtraction is in int, so it may go below zero when the target is darker. From 239 to 226
  // with t = 0.25 gives 235.75, rounded to 236.
  const auto along = [t](int from, int to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
  return QColor(along(a.red(), b.red()), along(a.green(), b.green()), along(a.blue(), b.blue()));
}

// A disabled control sinks towards the window's ground: its texts take the
// secondary colour, a field or a box is the ground itself, a button's face
// and a switch's fill keep only a trace of their own colour.
void setDisabledColours(QPalette& p) {
  const QColor window = p.color(QPalette::Window), mid = p.color(QPalette::Mid);
  p.setColor(QPalette::Disabled, QPalette::Text, mid);
  p.setColor(QPalette::Disabled, QPalette::WindowText, mid);
  p.setColor(QPalette::Disabled, QPalette::ButtonText, mid);
  p.setColor(QPalette::Disabled, QPalette::Base, window);
  p.setColor(QPalette::Disabled, QPalette::Button, mixed(window, p.color(QPalette::Button), 0.25));
  p.setColor(QPalette::Disabled, QPalette::Highlight, mixed(window, mid, 0.5));
}

QPalette makePalette(QColor window, QColor base, QColor text, QColor button, QColor mid) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, window);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, mid);
  p.setColor(QPalette::Mid, mid);
  p.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xde));
  p.setColor(QPalette::HighlightedText, Qt::white);
  // Must come last: setColor without a group writes all groups, so any such call after this one
  // would overwrite the disabled colours. It also reads Window, Mid and Button set above.
  setDisabledColours(p);
  return p;
}

}  // namespace

bool isDarkAppearance(const std::optional<std::string>& stored, std::optional<std::uint32_t> portalScheme) {
  // An absent setting compares unequal to "system", so it takes this branch as well.
  if (stored != "system") return true;
  if (!portalScheme) return true;
  return *portalScheme == 1;
}

std::optional<bool> gtkEnablesAnimations(std::string_view ini) {
  bool inSettings = false;
  std::optional<bool> found;
  // Using <= lets a last line without a newline be read; its end is ini.size(), so start then
  // becomes one past that and the loop stops.
  for (std::size_t start = 0; start <= ini.size();) {
    std::size_t end = ini.find('\n', start);
    if (end == std::string_view::npos) end = ini.size();
    std::string_view line = ini.substr(start, end - start);
    start = end + 1;
    const auto trim = [](std::string_view t) {
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
      while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
      return t;
    };
    line = trim(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      // Any other group header switches this off again, so the same key in another group is
      // ignored.
      inSettings = line == "[Settings]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inSettings || eq == std::string_view::npos || trim(line.substr(0, eq)) != "gtk-enable-animations") continue;
    const std::string_view value = trim(line.substr(eq + 1));
    // The last recognised value wins, and an unrecognised one leaves the earlier result: "true"
    // followed by "maybe" stays true.
    if (value == "true" || value == "1") found = true;
    if (value == "false" || value == "0") found = false;
  }
  return found;
}

bool reducesMotion(std::optional<std::uint32_t> portalReducedMotion, std::optional<bool> portalEnableAnimations,
                   std::optional<bool> gtkEnableAnimations) {
  // The first source that has an answer decides, even when that answer is no: (0, false, false)
  // gives false, although both animation flags are off. The other two are negated because they say
  // that animations are on.
  if (portalReducedMotion) return *portalReducedMotion == 1;
  if (portalEnableAnimations) return !*portalEnableAnimations;
  if (gtkEnableAnimations) return !*gtkEnableAnimations;
  return false;
}

QPalette darkPalette() {
  return makePalette(QColor(0x1e, 0x1e, 0x1e), QColor(0x25, 0x25, 0x25), QColor(0xe6, 0xe6, 0xe6),
                     QColor(0x3a, 0x3a, 0x3a), QColor(0x8a, 0x8a, 0x8a));
}

QPalette lightPalette() {
  return makePalette(QColor(0xef, 0xef, 0xef), Qt::white, QColor(0x1d, 0x1d, 0x1d),
                     QColor(0xe2, 0xe2, 0xe2), QColor(0x80, 0x80, 0x80));
}

namespace {

QVariantMap colorsOf(const QPalette& p) {
  return {{"window", p.color(QPalette::Window)},
          {"windowText", p.color(QPalette::WindowText)},
          {"base", p.color(QPalette::Base)},
          {"text", p.color(QPalette::Text)},
          {"button", p.color(QPalette::Button)},
          {"buttonText", p.color(QPalette::ButtonText)},
          {"highlight", p.color(QPalette::Highlight)},
          {"highlightedText", p.color(QPalette::HighlightedText)},
          {"mid", p.color(QPalette::Mid)},
          {"placeholderText", p.color(QPalette::PlaceholderText)},
          {"disabledBase", p.color(QPalette::Disabled, QPalette::Base)},
          {"disabledButton", p.color(QPalette::Disabled, QPalette::Button)},
          {"disabledHighlight", p.color(QPalette::Disabled, QPalette::Highlight)}};
}

}  // namespace

// Built from dark_ rather than from the application's palette, so it is right even where no
// QGuiApplication exists.
QVariantMap Appearance::colors() const { return colorsOf(dark_ ? darkPalette() : lightPalette()); }

QVariantMap Appearance::darkColors() const { return colorsOf(darkPalette()); }

Appearance::Appearance(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {}

void Appearance::apply() {
  auto stored = defaults_->value("appearance");
  std::optional<std::string> text;
  // A stored value that is not a string is treated like an absent one.
  if (stored && stored->is_string()) text = stored->get<std::string>();
  // Returns without waiting for replies, so on the first call portalScheme_ is still empty and
  // "system" starts dark; a reply brings control back here through portalSettingChanged.
  askPortal();
  setDark(isDarkAppearance(text, portalScheme_));
}

void Appearance::setDark(bool dark) {
  const bool changed = dark != dark_;
  dark_ = dark;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Set even when the look is unchanged: dark_ starts as true, so a first dark apply() reports
    // no change but must still install the palette.
    app->setPalette(dark ? darkPalette() : lightPalette());
  }
  // Emitted after dark_ and the palette are both set, so handlers read the new colours.
  if (changed) emit darkChanged();
}

void Appearance::updateMotion() {
  const bool reduce = reducesMotion(portalReducedMotion_, portalEnableAnimations_, gtkEnableAnimations_);
  if (reduce == reduceMotion_) return;
  reduceMotion_ = reduce;
  emit reduceMotionChanged();
}

// Asked once, for the colour scheme and for the motion the desktop wants;
// later changes come as the portal's signal.
void Appearance::askPortal() {
  if (askedPortal_) return;
  // Set before anything else because each colour scheme reply calls apply(), which comes here
  // again; without it every reply would start new requests.
  askedPortal_ = true;
  // Read before the bus is tried, so sessions without one still get a motion answer. It is read
  // this once, so later edits to the file are not followed.
  gtkEnableAnimations_ = gtkFileEnablesAnimations();
  updateMotion();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // Subscribed before the reads are sent, so a change made in between is not missed. SLOT matches
  // by text: the slot's name and parameter types must stay in step with its declaration.
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  const std::pair<const char*, const char*> keys[] = {{"org.freedesktop.appearance", "color-scheme"},
                                                      {"org.freedesktop.appearance", "reduced-motion"},
                                                      {"org.gnome.desktop.interface", "enable-animations"}};
  for (const auto& [ns, key] : keys) {
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
    read << QString::fromLatin1(ns) << QString::fromLatin1(key);
    // The watcher is a child of this object, so it goes away with it if a reply is still pending;
    // a request unanswered for 2000 ms finishes as an error.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, ns = QString::fromLatin1(ns),
                                                                key = QString::fromLatin1(key)](QDBusPendingCallWatcher* w) {
      // Deleted later because the watcher is still emitting its signal here.
      w->deleteLater();
      QDBusPendingReply<QDBusVariant> reply = *w;
      if (reply.isError()) return;  // no portal, or not this key: what is known stays
      portalSettingChanged(ns, key, reply.value());
    });
  }
}

void Appearance::portalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
  const QVariant v = QVariant::fromValue(value);
  if (ns == "org.freedesktop.appearance" && key == "color-scheme") {
    // A value that is not a number clears the earlier scheme, which under "system" means dark.
    // apply() reads the stored setting again, so a change on the desktop has no visible effect
    // unless that setting is "system".
    portalScheme_ = numberOf(v);
    apply();
  } else if (ns == "org.freedesktop.appearance" && key == "reduced-motion") {
    portalReducedMotion_ = numberOf(v);
    updateMotion();
  } else if (ns == "org.gnome.desktop.interface" && key == "enable-animations") {
    portalEnableAnimations_ = flagOf(v);
    updateMotion();
  }
}

}  // namespace zelto

#include "moc_appearance.cpp"
