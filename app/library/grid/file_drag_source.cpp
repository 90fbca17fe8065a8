/*
 * Runs a blocking copy drag of a photo file and keeps one process-wide mark that a drag is under
 * way. The run method puts began and ended around exec, and the shared notifier emits
 * draggingChanged when the mark flips.
 */
#include "app/library/grid/file_drag_source.h"

#include <QDrag>
#include <QPixmap>
#include <QTimer>
#include <QUrl>

namespace zelto {

namespace {
bool dragging = false;
int generation = 0;  // a drag that begins while the previous one's reset is pending keeps the mark
}  // namespace

QMimeData* photoDragMimeData(const std::filesystem::path& file) {
  auto* mime = new QMimeData;
  mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  return mime;
}

FileDragSource& FileDragSource::notifier() {
  static FileDragSource* n = new FileDragSource;  // lives as long as the process
  return *n;
}

bool FileDragSource::isDragging() { return dragging; }

void FileDragSource::began() {
  ++generation;
  if (dragging) return;
  dragging = true;
  emit notifier().draggingChanged();
}

void FileDragSource::ended() {
  const int g = generation;
  QTimer::singleShot(300, &notifier(), [g] {
    // A drag begun within the 300 ms has raised generation: with g at 1 and generation at 2, this
    // timer leaves the mark for the later drag's ended to clear.
    if (g != generation || !dragging) return;
    dragging = false;
    emit notifier().draggingChanged();
  });
}

void FileDragSource::run(QObject* source, QMimeData* mime, const QImage& image) {
  auto* drag = new QDrag(source);
  drag->setMimeData(mime);
  if (!image.isNull()) drag->setPixmap(QPixmap::fromImage(image));
  began();
  drag->exec(Qt::CopyAction, Qt::CopyAction);
  ended();
}

}  // namespace zelto

#include "moc_file_drag_source.cpp"
