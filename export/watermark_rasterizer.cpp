/*
 * Turns a watermark into numbers and pixels in two separate calls: one gives the proportions of
 * the mark, the other draws it at a pixel size the caller chooses. Both take the same path through
 * the private helpers, textLayout and inkOf for text, imageInfo for images, so the shape that was
 * measured is the shape that gets drawn. No state is kept between calls: a text is laid out and an
 * image file opened anew each time. Every failure raised here is an ExportError::renderFailed.
 */
#include "export/watermark_rasterizer.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstring>
#include <memory>

#include "export/export_error.h"
#include "platform/imageio/image_file.h"

namespace zelto {
namespace {

// Makes a C release function part of the deleter's type, so the owning pointers below carry no
// function pointer of their own. unique_ptr skips the deleter when it holds null.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Cairo = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;
using FontDescription =
    std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;
using FontOptions = std::unique_ptr<cairo_font_options_t, Deleter<cairo_font_options_t, cairo_font_options_destroy>>;

// g_object_unref takes an untyped pointer, while Deleter needs a function of exactly
// void(PangoLayout*), hence this wrapper.
void unrefLayout(PangoLayout* l) { g_object_unref(l); }
using Layout = std::unique_ptr<PangoLayout, Deleter<PangoLayout, unrefLayout>>;

// The bounds of the drawn glyphs in layout units, relative to the layout's origin. x and y are
// seldom 0 and may be negative when a glyph reaches left of its origin.
struct InkBox {
  double x, y, width, height;
};

// A new image surface starts fully transparent, so callers draw without clearing it first.
Surface makeSurface(int w, int h) {
  Surface s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  // Cairo reports failure through a surface in an error state, not through null, so the status has
  // to be asked for.
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) {
    throw ExportError::renderFailed("watermark bitmap of " + std::to_string(w) + " x " + std::to_string(h) +
                                    " could not be made");
  }
  return s;
}

/// The text's line at 100 points on `cr`, unhinted.
Layout textLayout(cairo_t* cr, const Watermark& mark, const std::string& text) {
  Layout layout(pango_cairo_create_layout(cr));
  FontOptions options(cairo_font_options_create());
  // aspectRatio lays the text out on a 1 x 1 surface and rasterize on the real one; with hinting
  // on, the two could round glyphs differently and disagree about the proportions.
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(pango_layout_get_context(layout.get()), options.get());
  // The options were changed on the context after the layout was created, and the layout has to be
  // told to drop what it derived from the old ones.
  pango_layout_context_changed(layout.get());
  FontDescription font(pango_font_description_new());
  pango_font_description_set_family(font.get(), mark.fontName.empty() ? "Sans" : mark.fontName.c_str());
  // An absolute size is in device units, so the screen resolution does not enter. The value itself
  // cancels out later, because callers use only the ratio of the ink box or scale it to the
  // bitmap.
  pango_font_description_set_absolute_size(font.get(), 100.0 * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), font.get());
  // Line breaks in the text do not start a new line, which keeps the mark one line high.
  pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
  pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
  return layout;
}

// Converts Pango's integer units to layout units: with PANGO_SCALE at 1024, an ink width of 51200
// becomes 50.0. Text made of spaces has no ink and is refused here, which also keeps both callers
// from dividing by zero.
InkBox inkOf(PangoLayout* layout, const std::string& text) {
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout, &ink, &logical);
  InkBox box{double(ink.x) / PANGO_SCALE, double(ink.y) / PANGO_SCALE, double(ink.width) / PANGO_SCALE,
             double(ink.height) / PANGO_SCALE};
  if (!(box.width > 0) || !(box.height > 0)) {
    throw ExportError::renderFailed("watermark text has no visible outline: " + text);
  }
  return box;
}

// Reached only after the caller has found that the content is not an image. The result refers into
// `mark`, which must outlive it.
const std::string& textOf(const Watermark& mark) {
  const auto* t = std::get_if<Watermark::Text>(&mark.content);
  if (mark.isEmpty()) throw ExportError::renderFailed("watermark is empty");
  return t->text;
}

// Judges the file by its header information, before any pixels are decoded. A count of exactly
// 100'000'000 passes; 108'000'000 is refused as 108 megapixels.
ImageFileInfo imageInfo(const std::string& path) {
  auto info = readImageFileInfo(path);
  if (!info) throw ExportError::renderFailed("watermark image not readable: " + path);
  if (info->pixelCount() > kMaxWatermarkImagePixels) {
    throw ExportError::renderFailed("watermark image too large: " + path + " (" +
                                    std::to_string(info->pixelCount() / 1'000'000) +
                                    " megapixels, at most 100)");
  }
  return *info;
}

/// The image premultiplied into a surface of its own size.
Surface imageSurface(const std::string& path) {
  // Called for its exceptions only: an oversized file gets its own message here, whereas a null
  // from the decoder below can only be reported as not readable.
  imageInfo(path);
  ImageRef img = decodeImageFile(path, kMaxWatermarkImagePixels);
  if (!img) throw ExportError::renderFailed("watermark image not readable: " + path);
  Surface s = makeSurface(static_cast<int>(img->width()), static_cast<int>(img->height()));
  // Cairo requires a flush before its pixels are accessed directly and mark_dirty after they have
  // been changed.
  cairo_surface_flush(s.get());
  unsigned char* data = cairo_image_surface_get_data(s.get());
  const int stride = cairo_image_surface_get_stride(s.get());
  for (std::int64_t y = 0; y < img->height(); ++y) {
    const std::uint8_t* in = img->row(y);
    std::uint8_t* out = data + y * stride;
    for (std::int64_t x = 0; x < img->width(); ++x, in += 4, out += 4) {
      const unsigned a = in[3];
      // Swaps red and blue and multiplies by alpha, rounding to nearest: 200 at alpha 128 gives
      // (25600 + 127) / 255 = 100. Alpha 255 leaves a colour unchanged and alpha 0 makes it 0, so
      // no colour exceeds its alpha.
      out[0] = static_cast<std::uint8_t>((in[2] * a + 127) / 255);
      out[1] = static_cast<std::uint8_t>((in[1] * a + 127) / 255);
      out[2] = static_cast<std::uint8_t>((in[0] * a + 127) / 255);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_mark_dirty(s.get());
  return s;
}

}  // namespace

double WatermarkRasterizer::aspectRatio(const Watermark& mark) {
  if (const auto* image = std::get_if<Watermark::Image>(&mark.content)) {
    if (mark.isEmpty()) throw ExportError::renderFailed("watermark is empty");
    const ImageFileInfo info = imageInfo(image->path);
    return static_cast<double>(info.width) / static_cast<double>(info.height);
  }
  const std::string& text = textOf(mark);
  // The single pixel is never drawn on; it only provides the Cairo context that Pango needs for
  // measuring.
  Surface s = makeSurface(1, 1);
  Cairo cr(cairo_create(s.get()));
  Layout layout = textLayout(cr.get(), mark, text);
  const InkBox ink = inkOf(layout.get(), text);
  return ink.width / ink.height;
}

// Stretches the mark to the given size without keeping its proportions; a caller that wants them
// derives the size from aspectRatio.
WatermarkBitmap WatermarkRasterizer::rasterize(const Watermark& mark, int width, int height) {
  if (width < 1 || height < 1) throw ExportError::renderFailed("watermark has no area");
  Surface target = makeSurface(width, height);
  Cairo cr(cairo_create(target.get()));
  if (const auto* image = std::get_if<Watermark::Image>(&mark.content)) {
    if (mark.isEmpty()) throw ExportError::renderFailed("watermark is empty");
    Surface source = imageSurface(image->path);
    // The scale must be set before the source, since a pattern is fixed to the user space in force
    // when it is set. A 400 x 200 image in a 120 x 30 bitmap is scaled by 0.3 and 0.15.
    cairo_scale(cr.get(), double(width) / cairo_image_surface_get_width(source.get()),
                double(height) / cairo_image_surface_get_height(source.get()));
    cairo_set_source_surface(cr.get(), source.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_BEST);
    // The filter also samples beyond the image's border. Padding repeats the edge pixels there;
    // the default would mix in transparency and fade the edges.
    cairo_pattern_set_extend(cairo_get_source(cr.get()), CAIRO_EXTEND_PAD);
    cairo_paint(cr.get());
  } else {
    const std::string& text = textOf(mark);
    Layout layout = textLayout(cr.get(), mark, text);
    const InkBox ink = inkOf(layout.get(), text);
    cairo_scale(cr.get(), width / ink.width, height / ink.height);
    const double level = mark.lightText ? 1.0 : 0.0;
    cairo_set_source_rgba(cr.get(), level, level, level, 1.0);
    // In scaled units this moves the ink's top left corner, not the layout's, to pixel 0, 0.
    // Without it the gap around the glyphs would push the ink out of the bitmap.
    cairo_move_to(cr.get(), -ink.x, -ink.y);
    pango_cairo_show_layout(cr.get(), layout.get());
  }
  cairo_surface_flush(target.get());
  // A Cairo context keeps its first error and ignores later drawing, so one check here covers all
  // the calls above.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) {
    throw ExportError::renderFailed(std::string("watermark could not be drawn: ") +
                                    cairo_status_to_string(cairo_status(cr.get())));
  }
  WatermarkBitmap out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  const unsigned char* data = cairo_image_surface_get_data(target.get());
  const int stride = cairo_image_surface_get_stride(target.get());
  for (int y = 0; y < height; ++y) {
    // Copied row by row because Cairo's stride may exceed width x 4, while the result is packed
    // without gaps. The size_t casts keep the products out of int range limits.
    std::memcpy(out.bgra.data() + static_cast<std::size_t>(y) * width * 4, data + y * stride,
                static_cast<std::size_t>(width) * 4);
  }
  return out;
}

}  // namespace zelto
