/*
 * Makes itself the desktop's URL handler for the given schemes until destruction, collecting the
 * URLs.
 */
#include "app/library/url_catcher.h"

#include <QDesktopServices>

namespace zelto::testing_support {

UrlCatcher::UrlCatcher(std::initializer_list<const char*> schemes) {
  for (const char* s : schemes) {
    schemes_.push_back(QString::fromLatin1(s));
    // Qt calls the slot by name, so the string must match `open`.
    QDesktopServices::setUrlHandler(schemes_.back(), this, "open");
  }
}

UrlCatcher::~UrlCatcher() {
  for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
}

void UrlCatcher::open(const QUrl& url) { opened.push_back(url); }

}  // namespace zelto::testing_support

#include "moc_url_catcher.cpp"
