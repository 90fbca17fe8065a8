// app/metadata/map_tile_provider.h: the info panel's map tiles for QML,
// "image://maptiles/<zoom>/<x>/<y>", loaded off the GUI thread.
//
// Each tile's bytes come from `MapTiles` (its cache or the tile service);
// they are decoded as a PNG only once its header says it is one of at most
// 512 × 512 pixels. A tile that is missing or does not decode is a single
// transparent pixel, which the map shows as missing.
//
// Example:
//   engine.addImageProvider("maptiles", new MapTileProvider(tiles));
#pragma once

#include <QQuickImageProvider>
#include <memory>

#include "metadata/map_tiles.h"

namespace zelto {

class MapTileProvider : public QQuickImageProvider {
 public:
  explicit MapTileProvider(std::shared_ptr<const MapTiles> tiles);
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

 private:
  std::shared_ptr<const MapTiles> tiles_;
};

}  // namespace zelto
