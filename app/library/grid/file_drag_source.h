// app/library/grid/file_drag_source.h: dragging photo files out of the grid and the filmstrip.
//
// A drag offers the photo's original file as a file URL, copy only, so a
// file manager or another application copies it and nothing moves the
// original. While a drag runs, and for 0.3 s after it ended, `isDragging`
// is true: the library window's drop area refuses files then, so a photo
// dragged out and back in is not imported again.
//
// Example:
//   auto* mime = photoDragMimeData("/photos/IMG_0001.CR2");  // text/uri-list
//   FileDragSource::run(item, mime, thumbnail);               // returns when dropped
#pragma once

#include <QImage>
#include <QMimeData>
#include <QObject>
#include <filesystem>

namespace zelto {

/// The data of one photo's drag: its file URL (never a folder URL).
QMimeData* photoDragMimeData(const std::filesystem::path& file);

class FileDragSource : public QObject {
  Q_OBJECT
 public:
  /// Tells of every change of `isDragging`.
  static FileDragSource& notifier();
  /// True while a photo drag runs and for 0.3 s after it ended; GUI thread only.
  static bool isDragging();
  /// Runs one copy drag of `mime` (taking it) with `image` under the
  /// pointer; returns when the drag ends.
  static void run(QObject* source, QMimeData* mime, const QImage& image);
  /// Marks a drag begun and, for `ended`, clears the mark 0.3 s later.
  static void began();
  static void ended();

 signals:
  void draggingChanged();

 private:
  FileDragSource() = default;
};

}  // namespace zelto
