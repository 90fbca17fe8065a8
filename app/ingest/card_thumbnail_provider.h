// app/ingest/card_thumbnail_provider.h: the import window's sample
// thumbnails as QML images, "image://cardthumbs/<photo id>".
//
// Thumbnails are made off the GUI thread by the card import model; this
// only hands over what it holds (on the GUI thread: the images are
// requested synchronously).
#pragma once

#include <QQuickImageProvider>
#include <QPointer>

#include "app/ingest/card_import_model.h"

namespace zelto {

class CardThumbnailProvider : public QQuickImageProvider {
 public:
  explicit CardThumbnailProvider(CardImportModel* model) : QQuickImageProvider(Image), model_(model) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requested) override {
    QImage image = model_ ? model_->thumbnail(id.toLongLong()) : QImage();
    if (size) *size = image.size();
    if (!image.isNull() && requested.isValid()) image = image.scaled(requested, Qt::KeepAspectRatioByExpanding);
    return image;
  }

 private:
  QPointer<CardImportModel> model_;
};

}  // namespace zelto
