// app/library/url_catcher.h: the URLs a model asks the desktop to open,
// caught instead of opened, for the tests of what it opens.
//
// While a catcher lives, QDesktopServices::openUrl hands every URL of its
// schemes to it; URLs of other schemes go to the desktop as before.
//
// Example:
//   UrlCatcher catcher{"file"};
//   archive.connectArchive("/mnt/nas");
//   EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile("/mnt/nas")});
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <initializer_list>

namespace zelto::testing_support {

class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  explicit UrlCatcher(std::initializer_list<const char*> schemes);
  ~UrlCatcher() override;

  QList<QUrl> opened;  // in the order they were asked for

 public slots:
  void open(const QUrl& url);

 private:
  QList<QString> schemes_;
};

}  // namespace zelto::testing_support
