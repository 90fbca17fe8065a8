#include "app/shell/appearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <cmath>

#include "platform/defaults/user_defaults.h"

namespace zelto {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";

// The portal wraps the value in one or two variants, depending on its version.
std::optional<std::uint32_t> schemeOf(QVariant v) {
  for (int depth = 0; depth < 3; ++depth) {
    if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
      v = v.value<QDBusVariant>().variant();
    } else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
      QDBusVariant inner;
      v.value<QDBusArgument>() >> inner;
      v = inner.variant();
    }
  }
  bool ok = false;
  uint scheme = v.toUInt(&ok);
  return ok ? std::optional<std::uint32_t>(scheme) : std::nullopt;
}

// `a` moved a share `t` (0 to 1) of the way to `b`.
QColor mixed(QColor a, QColor b, double t) {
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
  setDisabledColours(p);
  return p;
}

}  // namespace

bool isDarkAppearance(const std::optional<std::string>& stored, std::optional<std::uint32_t> portalScheme) {
  if (stored != "system") return true;
  if (!portalScheme) return true;
  return *portalScheme == 1;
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

QVariantMap Appearance::colors() const { return colorsOf(dark_ ? darkPalette() : lightPalette()); }

QVariantMap Appearance::darkColors() const { return colorsOf(darkPalette()); }

Appearance::Appearance(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent), defaults_(std::move(defaults)) {}

void Appearance::apply() {
  auto stored = defaults_->value("appearance");
  std::optional<std::string> text;
  if (stored && stored->is_string()) text = stored->get<std::string>();
  if (text == "system") askPortal();
  setDark(isDarkAppearance(text, portalScheme_));
}

void Appearance::setDark(bool dark) {
  const bool changed = dark != dark_;
  dark_ = dark;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    app->setPalette(dark ? darkPalette() : lightPalette());
  }
  if (changed) emit darkChanged();
}

void Appearance::askPortal() {
  if (askedPortal_) return;
  askedPortal_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  bus.connect(kPortalService, kPortalPath, kPortalSettings, "SettingChanged", this,
              SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, "Read");
  read << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    if (reply.isError()) return;  // no portal: "system" stays dark
    portalScheme_ = schemeOf(QVariant::fromValue(reply.value()));
    apply();
  });
}

void Appearance::portalSettingChanged(const QString& ns, const QString& key, const QDBusVariant& value) {
  if (ns != "org.freedesktop.appearance" || key != "color-scheme") return;
  portalScheme_ = schemeOf(QVariant::fromValue(value));
  apply();
}

}  // namespace zelto
