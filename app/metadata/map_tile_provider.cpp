#include "app/metadata/map_tile_provider.h"

#include <QStringList>

namespace zelto {

namespace {

/// "<zoom>/<x>/<y>" as a tile key; none for anything else.
std::optional<MapTileKey> keyOf(const QString& id) {
  const QStringList parts = id.split(QLatin1Char('/'));
  if (parts.size() != 3) return std::nullopt;
  bool okZoom = false, okX = false, okY = false;
  const int zoom = parts[0].toInt(&okZoom);
  const qlonglong x = parts[1].toLongLong(&okX), y = parts[2].toLongLong(&okY);
  if (!okZoom || !okX || !okY || zoom < 0 || zoom > 19) return std::nullopt;
  const qlonglong count = qlonglong{1} << zoom;
  if (x < 0 || y < 0 || x >= count || y >= count) return std::nullopt;
  return MapTileKey{zoom, x, y};
}

}  // namespace

MapTileProvider::MapTileProvider(std::shared_ptr<const MapTiles> tiles)
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading),
      tiles_(std::move(tiles)) {}

QImage MapTileProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  Q_UNUSED(requestedSize);
  QImage image;
  const auto key = keyOf(id);
  if (tiles_ && key) {
    // The bytes are a bounded PNG by their header (`MapTiles::soundTile`) before Qt decodes them.
    if (const auto bytes = tiles_->tile(*key)) {
      image = QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), "PNG");
    }
  }
  // A missing tile is one transparent pixel, which the map counts as no tile
  // (a null image would be logged as an error for every tile of an offline map).
  if (image.isNull()) {
    image = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
  }
  if (size) *size = image.size();
  return image;
}

}  // namespace zelto
