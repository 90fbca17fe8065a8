// app/library/image_wrap.h: a preview's pixels as a QImage, without a copy.
#pragma once

#include <QImage>

#include "platform/imageio/image.h"

namespace zelto {

/// The image keeps `image` alive; a null image for none. A picture known to
/// be opaque (a decoded JPEG) may be wrapped as QImage::Format_RGBX8888, the
/// same bytes, so that what is drawn beneath it is skipped.
inline QImage wrapImage(const ImageRef& image, QImage::Format format = QImage::Format_RGBA8888_Premultiplied) {
  if (!image) return {};
  auto* held = new ImageRef(image);
  return QImage(image->row(0), static_cast<int>(image->width()), static_cast<int>(image->height()),
                static_cast<qsizetype>(image->bytesPerRow()), format,
                [](void* p) { delete static_cast<ImageRef*>(p); }, held);
}

}  // namespace zelto
