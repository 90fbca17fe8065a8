// zelto_journey_screen: the screenshots a journey polls, taken and compared
// in one small process each (ImageMagick's import and compare spend far more
// CPU on them, which a two-core machine running journeys side by side lacks).
//
//   zelto_journey_screen shot WINDOW [WxH+X+Y] FILE.ppm
//       what the screen shows of WINDOW ("root" or an id), or of the part
//       WxH+X+Y of it (relative to the window, clipped to it), as a binary PPM
//   zelto_journey_screen changed A.ppm B.ppm [WxH+X+Y]
//       the pixels (of the part given) where a channel of A and B differs by
//       5 % of its range or more, as ImageMagick's `compare -metric AE -fuzz 5%`
//       counts them; 999999999 when their sizes differ
//   zelto_journey_screen since WINDOW [WxH+X+Y] FILE.ppm
//       the pixels (counted as `changed` counts them) where what the screen
//       shows of WINDOW, or of that part of it, differs from FILE, a shot of
//       it
//   zelto_journey_screen still WINDOW WxH+X+Y
//       the pixels of that part of WINDOW that changed (as `changed` counts
//       them) between two shots of it taken half a second apart
//   zelto_journey_screen settle WINDOW WxH+X+Y QUIET_MS
//       shots of that part of WINDOW taken every 20 ms from now on (about
//       a frame's time: reading the screen without pause would take, on two
//       busy cores, a share of the program's own time), until none has
//       changed (more than 20 pixels with a channel moved by 3 levels or
//       more: a change of noise reduction moves few more) for
//       QUIET_MS; then the milliseconds from the first shot to the
//       first one that showed the last change (0 when nothing changed), or
//       -1 when it was still changing after a minute
//   zelto_journey_screen colours FILE.ppm
//       how many distinct colours the image holds
//   zelto_journey_screen deviation FILE.ppm WxH+X+Y
//       the standard deviation of the brightness (the mean of the three
//       channels) of the part's pixels, in levels of 0 to 255, as `convert
//       -crop WxH+X+Y +repage -grayscale Average -format
//       '%[fx:255*standard_deviation]' info:` reckons it: about 0 for a
//       plain tile, tens for a photo
//   zelto_journey_screen share FILE.ppm WxH+X+Y COLOUR FUZZ%
//       the share (0 to 1) of the part's pixels within FUZZ of COLOUR
//       (#rrggbb or magenta), as `convert -crop WxH+X+Y +repage -fuzz FUZZ
//       -fill white -opaque COLOUR -fill black +opaque white -format
//       '%[fx:mean]' info:` reckons it: a pixel is within FUZZ of a colour
//       when the root mean square of its channels' differences is; one
//       within FUZZ of white counts with its own brightness
//
// It reads the PPM files it writes (8 bits a channel). Exit status 0; 3 when
// a file is not such a PPM (the caller asks ImageMagick instead); 2 on a
// usage error, a display it cannot open or a file it cannot write (with the
// reason on standard error).
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

namespace {

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
};

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "zelto_journey_screen: %s\n", why.c_str());
  std::exit(2);
}

std::optional<Box> parseGeometry(const std::string& text) {
  Box b;
  char sx = 0, sy = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%dx%d%c%d%c%d%n", &b.width, &b.height, &sx, &b.x, &sy, &b.y,
                  &used) != 6 ||
      used != static_cast<int>(text.size()) || (sx != '+' && sx != '-') ||
      (sy != '+' && sy != '-') || b.width <= 0 || b.height <= 0) {
    return std::nullopt;
  }
  if (sx == '-') b.x = -b.x;
  if (sy == '-') b.y = -b.y;
  return b;
}

Box clipped(Box b, int width, int height) {
  const int left = std::max(b.x, 0), top = std::max(b.y, 0);
  const int right = std::min(b.x + b.width, width), bottom = std::min(b.y + b.height, height);
  return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

std::optional<Picture> readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic) || magic != "P6") return std::nullopt;
  auto number = [&in](int& v) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    return static_cast<bool>(in >> v);
  };
  if (!number(width) || !number(height) || !number(maximum) || width <= 0 || height <= 0 ||
      maximum != 255) {
    return std::nullopt;
  }
  in.get();  // the one white-space character before the pixels
  Picture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  if (!in.read(reinterpret_cast<char*>(p.rgb.data()), static_cast<std::streamsize>(p.rgb.size())))
    return std::nullopt;
  return p;
}

void writePpm(const std::string& path, const Picture& p) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << p.width << ' ' << p.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.rgb.data()),
            static_cast<std::streamsize>(p.rgb.size()));
  if (!out) fail("cannot write " + path);
}

int shiftOf(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1UL) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const unsigned long top = mask >> shiftOf(mask);
  return static_cast<std::uint8_t>(((pixel & mask) >> shiftOf(mask)) * 255 / top);
}

// Reads parts of the screen through memory shared with the X server where
// it offers that (Xvfb does), so that the pixels do not pass through the
// connection: a wait that polls the screen every 20 ms cost this helper and
// the server each a share of a CPU copying them. The segment is kept for the
// next read of the same size. Where the server cannot attach it (no
// extension, another IPC namespace), each read asks for a copy.
class ScreenReader {
 public:
  explicit ScreenReader(Display* display) : display_(display), shared_(XShmQueryExtension(display)) {}
  ScreenReader(const ScreenReader&) = delete;
  ScreenReader& operator=(const ScreenReader&) = delete;
  ~ScreenReader() { release(); }

  // The part of the root window, in the server's own pixel format; null when
  // it cannot be read. Valid until the next read.
  XImage* read(const Box& b) {
    const Window root = DefaultRootWindow(display_);
    if (shared_ && (image_ == nullptr || image_->width != b.width || image_->height != b.height)) {
      release();
      shared_ = attach(b.width, b.height);
    }
    if (shared_ && XShmGetImage(display_, root, image_, b.x, b.y, AllPlanes)) return image_;
    release();
    shared_ = false;
    image_ = XGetImage(display_, root, b.x, b.y, static_cast<unsigned>(b.width), static_cast<unsigned>(b.height),
                       AllPlanes, ZPixmap);
    return image_;
  }

 private:
  static int noteError(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }

  bool attach(int width, int height) {
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), static_cast<unsigned>(DefaultDepth(display_, screen)),
                             ZPixmap, nullptr, &segment_, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image_ == nullptr) return false;
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    if (segment_.shmid < 0) return false;
    void* at = shmat(segment_.shmid, nullptr, 0);
    if (at != reinterpret_cast<void*>(-1)) {
      segment_.shmaddr = image_->data = static_cast<char*>(at);
      segment_.readOnly = False;
      failed_ = false;
      XSync(display_, False);
      XErrorHandler previous = XSetErrorHandler(noteError);
      attached_ = XShmAttach(display_, &segment_) && (XSync(display_, False), !failed_);
      XSetErrorHandler(previous);
    }
    // Marked for removal whatever happened: it goes when both sides have let go of it.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    return attached_;
  }

  void release() {
    if (image_ == nullptr) return;
    if (segment_.shmaddr != nullptr) {
      if (attached_) XShmDetach(display_, &segment_);
      shmdt(segment_.shmaddr);
      image_->data = nullptr;
      segment_ = {};
      attached_ = false;
    }
    XDestroyImage(image_);
    image_ = nullptr;
  }

  static inline bool failed_ = false;
  Display* display_;
  bool shared_;
  bool attached_ = false;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

Picture grab(Display* display, ScreenReader& reader, const std::string& target, const std::optional<Box>& part) {
  const Window root = DefaultRootWindow(display);
  Window window = root;
  if (target != "root") {
    char* end = nullptr;
    window = static_cast<Window>(std::strtoul(target.c_str(), &end, 0));
    if (end == target.c_str() || *end != '\0') fail("not a window: " + target);
  }
  XWindowAttributes screen{}, attributes{};
  if (!XGetWindowAttributes(display, root, &screen) ||
      !XGetWindowAttributes(display, window, &attributes)) {
    fail("no window " + target);
  }
  int originX = 0, originY = 0;
  Window child = 0;
  XTranslateCoordinates(display, window, root, 0, 0, &originX, &originY, &child);
  // The part of the window asked for, then of it what lies on the screen.
  Box box = clipped(part.value_or(Box{0, 0, attributes.width, attributes.height}), attributes.width,
                    attributes.height);
  Box onScreen = clipped({originX + box.x, originY + box.y, box.width, box.height}, screen.width,
                         screen.height);
  if (onScreen.width == 0 || onScreen.height == 0) fail("the part asked for is not on the screen");
  XImage* image = reader.read(onScreen);
  if (image == nullptr) fail("the screen could not be read");
  Picture p{
      onScreen.width, onScreen.height,
      std::vector<std::uint8_t>(static_cast<std::size_t>(onScreen.width) * onScreen.height * 3)};
  auto* out = p.rgb.data();
  // The usual 24-bit screen (Xvfb's): 32-bit pixels, blue in the lowest byte.
  const bool plain = image->bits_per_pixel == 32 && image->byte_order == LSBFirst &&
                     image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
                     image->blue_mask == 0xff;
  for (int y = 0; y < onScreen.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) +
                      static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < onScreen.width; ++x) {
      if (plain) {
        *out++ = row[x * 4 + 2];
        *out++ = row[x * 4 + 1];
        *out++ = row[x * 4];
        continue;
      }
      const unsigned long pixel = XGetPixel(image, x, y);
      *out++ = channel(pixel, image->red_mask);
      *out++ = channel(pixel, image->green_mask);
      *out++ = channel(pixel, image->blue_mask);
    }
  }
  return p;
}

Display* openDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) fail("cannot open the display");
  return display;
}

// The connection to the display and the reader of its screen, which lets go
// of its memory before the connection closes.
struct Screen {
  std::unique_ptr<Display, int (*)(Display*)> display{openDisplay(), XCloseDisplay};
  ScreenReader reader{display.get()};

  Picture grab(const std::string& target, const std::optional<Box>& part) {
    return ::grab(display.get(), reader, target, part);
  }
};

int shot(const std::string& target, const std::optional<Box>& part, const std::string& path) {
  const Picture p = Screen().grab(target, part);
  writePpm(path, p);
  return 0;
}

// The pixels of the part where a channel of the two pictures differs by 5 %
// of its range or more; 999999999 when their sizes differ.
// 5 % of 255 is 12.75: a channel that moved by 13 levels or more.
long changedPixels(const Picture& first, const Picture& second, const std::optional<Box>& part,
                   int kFuzz = 13) {
  if (first.width != second.width || first.height != second.height) return 999999999;
  const Box box =
      clipped(part.value_or(Box{0, 0, first.width, first.height}), first.width, first.height);
  long count = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * first.width * 3;
    for (int x = box.x; x < box.x + box.width; ++x) {
      const std::size_t at = row + static_cast<std::size_t>(x) * 3;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(first.rgb[at + c] - second.rgb[at + c]) >= kFuzz) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

int changed(const std::string& a, const std::string& b, const std::optional<Box>& part) {
  const auto first = readPpm(a), second = readPpm(b);
  if (!first || !second) return 3;
  std::printf("%ld\n", changedPixels(*first, *second, part));
  return 0;
}

// A shot of the part, compared in memory with the picture in `path`.
int changedSince(const std::string& target, const std::optional<Box>& part, const std::string& path) {
  const auto before = readPpm(path);
  if (!before) return 3;
  const Picture now = Screen().grab(target, part);
  std::printf("%ld\n", changedPixels(*before, now, std::nullopt));
  return 0;
}

// Two shots of the part, half a second apart, compared in memory.
int still(const std::string& target, const std::optional<Box>& part) {
  Screen screen;
  const Picture first = screen.grab(target, part);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Picture second = screen.grab(target, part);
  std::printf("%ld\n", changedPixels(first, second, std::nullopt));
  return 0;
}

// When the part last changed: see the usage above.
int settle(const std::string& target, const std::optional<Box>& part, const std::string& quietText) {
  using Clock = std::chrono::steady_clock;
  const auto quiet = std::chrono::milliseconds(std::atoi(quietText.c_str()));
  Screen screen;
  const auto start = Clock::now();
  Picture last = screen.grab(target, part);
  auto changedAt = start;
  while (Clock::now() - changedAt < quiet) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (Clock::now() - start > std::chrono::minutes(1)) {
      std::printf("-1\n");
      return 0;
    }
    Picture now = screen.grab(target, part);
    const auto at = Clock::now();
    if (changedPixels(last, now, std::nullopt, 3) > 20) {
      changedAt = at;
      last = std::move(now);
    }
  }
  std::printf("%lld\n", static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(changedAt - start).count()));
  return 0;
}

int colours(const std::string& path) {
  const auto p = readPpm(path);
  if (!p) return 3;
  std::vector<bool> seen(1U << 24);
  long count = 0;
  for (std::size_t at = 0; at < p->rgb.size(); at += 3) {
    const std::uint32_t v =
        (std::uint32_t{p->rgb[at]} << 16) | (std::uint32_t{p->rgb[at + 1]} << 8) | p->rgb[at + 2];
    if (!seen[v]) {
      seen[v] = true;
      ++count;
    }
  }
  std::printf("%ld\n", count);
  return 0;
}

int deviation(const std::string& path, const Box& part) {
  const auto p = readPpm(path);
  if (!p) return 3;
  const Box box = clipped(part, p->width, p->height);
  if (box.width == 0 || box.height == 0) return 3;
  double sum = 0, squares = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      const auto* px = &p->rgb[(static_cast<std::size_t>(y) * p->width + x) * 3];
      const double v = (px[0] + px[1] + px[2]) / 3.0;
      sum += v;
      squares += v * v;
    }
  }
  // The sample's deviation, as ImageMagick reckons it (one pixel: 0).
  const double n = static_cast<double>(box.width) * box.height;
  const double spread = n > 1 ? std::max(squares - sum * sum / n, 0.0) / (n - 1) : 0;
  std::printf("%.6g\n", std::sqrt(spread));
  return 0;
}

std::optional<std::array<int, 3>> parseColour(const std::string& text) {
  if (text == "magenta") return std::array<int, 3>{255, 0, 255};
  unsigned r = 0, g = 0, b = 0;
  int used = 0;
  if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x%n", &r, &g, &b, &used) != 3 ||
      used != 7) {
    return std::nullopt;
  }
  return std::array<int, 3>{static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)};
}

int share(const std::string& path, const Box& part, const std::string& colourText,
          const std::string& fuzzText) {
  const auto p = readPpm(path);
  const auto colour = parseColour(colourText);
  char* end = nullptr;
  const double percent = std::strtod(fuzzText.c_str(), &end);
  // What this cannot reckon as ImageMagick does is left to it.
  if (!p || !colour || end == fuzzText.c_str() || std::string(end) != "%" || percent < 0) return 3;
  const Box box = clipped(part, p->width, p->height);
  if (box.width == 0 || box.height == 0) return 3;
  const double fuzz = percent / 100 * 255;
  const double limit = 3 * fuzz * fuzz;
  auto near = [limit](const std::uint8_t* px, const std::array<int, 3>& c) {
    double sum = 0;
    for (int k = 0; k < 3; ++k) sum += double(px[k] - c[k]) * double(px[k] - c[k]);
    return sum <= limit;
  };
  constexpr std::array<int, 3> white{255, 255, 255};
  // A pixel near the colour turns white; one near white keeps its own
  // value (its channels' mean); every other one turns black.
  double sum = 0;
  for (int y = box.y; y < box.y + box.height; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      const auto* px = &p->rgb[(static_cast<std::size_t>(y) * p->width + x) * 3];
      if (near(px, *colour)) {
        sum += 1;
      } else if (near(px, white)) {
        sum += (px[0] + px[1] + px[2]) / (3 * 255.0);
      }
    }
  }
  std::printf("%.6g\n", sum / (static_cast<double>(box.width) * box.height));
  return 0;
}

std::optional<Box> geometryArgument(const std::string& text) {
  auto box = parseGeometry(text);
  if (!box) fail("not a geometry WxH+X+Y: " + text);
  return box;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string usage =
      "usage: zelto_journey_screen shot WINDOW [WxH+X+Y] FILE | changed A B [WxH+X+Y] | colours "
      "FILE | deviation FILE WxH+X+Y | share FILE WxH+X+Y COLOUR FUZZ% | since WINDOW [WxH+X+Y] FILE | still WINDOW WxH+X+Y | settle "
      "WINDOW WxH+X+Y QUIET_MS";
  if (args.empty()) fail(usage);
  if (args[0] == "shot" && (args.size() == 3 || args.size() == 4)) {
    return shot(args[1], args.size() == 4 ? geometryArgument(args[2]) : std::nullopt, args.back());
  }
  if (args[0] == "changed" && (args.size() == 3 || args.size() == 4)) {
    return changed(args[1], args[2], args.size() == 4 ? geometryArgument(args[3]) : std::nullopt);
  }
  if (args[0] == "since" && (args.size() == 3 || args.size() == 4)) {
    return changedSince(args[1], args.size() == 4 ? geometryArgument(args[2]) : std::nullopt, args.back());
  }
  if (args[0] == "still" && args.size() == 3) return still(args[1], geometryArgument(args[2]));
  if (args[0] == "settle" && args.size() == 4) return settle(args[1], geometryArgument(args[2]), args[3]);
  if (args[0] == "colours" && args.size() == 2) return colours(args[1]);
  if (args[0] == "deviation" && args.size() == 3) return deviation(args[1], *geometryArgument(args[2]));
  if (args[0] == "share" && args.size() == 5) {
    return share(args[1], *geometryArgument(args[2]), args[3], args[4]);
  }
  fail(usage);
}
