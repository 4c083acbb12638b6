/*
 * Turns image files and raw pixel blocks into 32-bit ARGB images that the library owns. Each image
 * is handed out as an opaque handle, which is simply the address of its Image record. Every method
 * except the printer's pixel hook looks the handle up in images_ through Find, so an unknown or
 * deleted handle gives null, false or an error rather than a crash. A handle stays valid until
 * ImgDeleteBitmap. The crop rectangle set on a handle is used when it is scaled to a screen
 * bitmap; saving always writes the whole picture, with the format chosen from the file's
 * extension.
 */
#include "platform/image/image_library.h"

#include "platform/image/metafile_picture.h"
#include "platform/win/fileio.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "platform/win/gdi.h"

#include <algorithm>

// One loaded picture: its pixels, the depth the source had, a crop rectangle and, for metafiles
// only, the size the file gives.
struct ImageLibrary::Image {
  QImage pixels;  // 32-bit ARGB, as the printer library takes it
  // The source's depth before conversion to ARGB, as ImgBitmapInfo reports it.
  int bitsPerPixel = 24;
  // Left, top, right and bottom edges in pixels, with right and bottom exclusive; set to the whole
  // image when it is made.
  int crop[4] = {0, 0, 0, 0};
  // The size the file gives the picture, in hundredths of an inch (a
  // metafile's frame); 0 for a bitmap, whose size is its pixels.
  int natural[2] = {0, 0};
};

namespace {

// The largest natural size a picture is given, in hundredths of an inch.
constexpr int64_t kMostNaturalHundredths = 10000;

// Reads the handle's pixels without looking it up in any library, so the handle must be live. The
// pointer it gives refers into the image's own buffer and is valid only while that image exists
// unchanged.
bool PixelsOf(void* handle, PageDriverImage* out) {
  if (handle == nullptr || out == nullptr) return false;
  const QImage& q = static_cast<const ImageLibrary::Image*>(handle)->pixels;
  if (q.isNull()) return false;
  out->width = q.width();
  out->height = q.height();
  out->stride = static_cast<int>(q.bytesPerLine());
  out->pixels = q.constBits();
  return true;
}

}  // namespace

ImageLibrary::ImageLibrary() = default;
ImageLibrary::~ImageLibrary() = default;

// Returns a new handle, or null with *error set; error may be null, and it is 0 on success.
void* ImageLibrary::ImgDecompressFile(const char* path, int* error) {
  int ignored = 0;
  if (error == nullptr) error = &ignored;
  *error = 0;
  // Stored names may use either separator and another case, as every file
  // the program reads; the file system's names are bytes.
  const std::string found = path != nullptr ? ResolveExistingPath(path) : std::string();
  // An empty name means no file was found, and the open below then fails with kImgErrorCannotOpen.
  const QString name = found.empty() ? QString() : QFile::decodeName(QByteArray(found.c_str()));
  QFile file(name);
  if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    *error = kImgErrorCannotOpen;
    return nullptr;
  }
  QImageReader reader(&file);
  // The toolkit's own formats are tried first; a metafile is only attempted when this read gives
  // nothing.
  QImage decoded = reader.read();
  int natural[2] = {0, 0};
  if (decoded.isNull()) {
    // Metafiles are drawn by our own reader, at the printer's usual fineness;
    // their size is the one the file gives, not that drawing's pixels.
    constexpr qint64 kMaxMetafileBytes = 64 << 20;
    if (file.size() > 0 && file.size() <= kMaxMetafileBytes && file.seek(0)) {
      const QByteArray bytes = file.readAll();
      const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
      const size_t size = static_cast<size_t>(bytes.size());
      int w001mm = 0, h001mm = 0;
      // A short read is rejected. Drawing and the size query must both succeed, but if only the
      // size fails, the drawn pixels are still kept, with no natural size.
      if (bytes.size() == file.size() && DrawMetafilePicture(data, size, kMetafileDpi, &decoded) &&
          MetafilePictureSize(data, size, &w001mm, &h001mm) && w001mm > 0 && h001mm > 0) {
        // Hundredths of a millimetre to hundredths of an inch, rounded: for 21000 (210 mm),
        // (2100000 + 1270) / 2540 = 827.
        int64_t w = (static_cast<int64_t>(w001mm) * 100 + 1270) / 2540;
        int64_t h = (static_cast<int64_t>(h001mm) * 100 + 1270) / 2540;
        // A frame the file may give of any size: no picture is placed larger
        // than any paper, its shape kept.
        const int64_t longest = std::max(w, h);
        if (longest > kMostNaturalHundredths) {
          // For a 20000 by 5000 frame the longest side is 20000, so w becomes 10000 and h becomes
          // 5000 * 10000 / 20000 = 2500. The max with 1 keeps a very thin side from reaching 0.
          w = std::max<int64_t>(1, w * kMostNaturalHundredths / longest);
          h = std::max<int64_t>(1, h * kMostNaturalHundredths / longest);
        }
        natural[0] = static_cast<int>(w);
        natural[1] = static_cast<int>(h);
      }
    }
  }
  if (decoded.isNull()) {
    *error = kImgErrorFormat;
    return nullptr;
  }
  try {
    auto image = std::make_unique<Image>();
    // A depth of 0 is reported as 1.
    image->bitsPerPixel = std::max(1, decoded.depth());
    image->pixels = decoded.convertToFormat(QImage::Format_ARGB32);
    // The conversion gives a null image when it cannot allocate, which is reported as a memory
    // error.
    if (image->pixels.isNull()) {
      *error = kImgErrorMemory;
      return nullptr;
    }
    image->crop[2] = image->pixels.width();
    image->crop[3] = image->pixels.height();
    // Bitmaps keep 0 here, so ImgNaturalSize answers false for them.
    if (natural[0] > 0 && natural[1] > 0) std::copy(natural, natural + 2, image->natural);
    images_.push_back(std::move(image));
  } catch (const std::bad_alloc&) {
    *error = kImgErrorMemory;
    return nullptr;
  }
  // The handle is the Image's heap address, which the unique_ptr keeps fixed however images_
  // grows.
  return images_.back().get();
}

// Linear search by address; nothing is dereferenced until the pointer is found among the owned
// images.
ImageLibrary::Image* ImageLibrary::Find(const void* image) const {
  for (const auto& i : images_)
    if (i.get() == image) return i.get();
  return nullptr;
}

bool ImageLibrary::ImgBitmapInfo(const void* image, int* width, int* height, int* bitsPerPixel) const {
  const Image* i = Find(image);
  if (i == nullptr) return false;
  if (width != nullptr) *width = i->pixels.width();
  if (height != nullptr) *height = i->pixels.height();
  if (bitsPerPixel != nullptr) *bitsPerPixel = i->bitsPerPixel;
  return true;
}

bool ImageLibrary::ImgNaturalSize(const void* image, int* width, int* height) const {
  const Image* i = Find(image);
  // False for bitmaps, whose natural size stays 0.
  if (i == nullptr || i->natural[0] <= 0 || i->natural[1] <= 0) return false;
  if (width != nullptr) *width = i->natural[0];
  if (height != nullptr) *height = i->natural[1];
  return true;
}

// The edges are stored unchecked; ImgDibToDdb clips them to the image, and an empty result there
// means the whole image.
int ImageLibrary::ImgSetCropRect(void* image, int left, int top, int right, int bottom) {
  Image* i = Find(image);
  if (i == nullptr) return kImgErrorMemory;
  i->crop[0] = left;
  i->crop[1] = top;
  i->crop[2] = right;
  i->crop[3] = bottom;
  return 0;
}

// Deleting an unknown handle does nothing. After a delete, the printer hook must not be given that
// handle.
void ImageLibrary::ImgDeleteBitmap(void* image) {
  images_.erase(std::remove_if(images_.begin(), images_.end(),
                               [image](const std::unique_ptr<Image>& i) { return i.get() == image; }),
                images_.end());
}

PageDriverImageFuncs ImageLibrary::PrinterEntries() {
  // Only getImage is set; the other entries keep what PageDriverImageFuncs gives by default.
  PageDriverImageFuncs f;
  f.getImage = PixelsOf;
  return f;
}

void* ImageLibrary::ImgCopy(const void* image) {
  const Image* i = Find(image);
  if (i == nullptr) return nullptr;
  try {
    // The copied QImage at first shares its data with the source; detach gives the copy its own
    // buffer, so each handle's pixel pointer is its own.
    auto copy = std::make_unique<Image>(*i);
    copy->pixels.detach();
    if (copy->pixels.isNull()) return nullptr;
    images_.push_back(std::move(copy));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return images_.back().get();
}

void* ImageLibrary::ImgCreateHandle(int width, int height, const uint8_t* bgra, size_t bytes) {
  // The block must be exactly width * height * 4 bytes: for 2 by 3 pixels, 24 bytes.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767 || bgra == nullptr ||
      bytes != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return nullptr;
  try {
    auto image = std::make_unique<Image>();
    // The pixel block is little-endian 0xAARRGGBB words, the toolkit's ARGB32.
    image->pixels = QImage(bgra, width, height, width * 4, QImage::Format_ARGB32).copy();
    if (image->pixels.isNull()) return nullptr;
    // Reported as 24 whatever the block's alpha holds.
    image->bitsPerPixel = 24;
    image->crop[2] = width;
    image->crop[3] = height;
    images_.push_back(std::move(image));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return images_.back().get();
}

// Draws the cropped part scaled to width by height on white, then hands those pixels to
// CreateBitmapFromPixels for the returned bitmap.
HBITMAP ImageLibrary::ImgDibToDdb(const void* image, int width, int height) {
  const Image* i = Find(image);
  if (i == nullptr || width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  const QRect whole = i->pixels.rect();
  // Edges become a rectangle: a crop of {10, 20, 110, 70} gives 100 by 50 pixels at (10, 20).
  QRect part(i->crop[0], i->crop[1], i->crop[2] - i->crop[0], i->crop[3] - i->crop[1]);
  part = part.intersected(whole);
  // A crop outside the image, or one with no area, falls back to the whole picture.
  if (part.isEmpty()) part = whole;
  QImage screen(width, height, QImage::Format_RGB32);
  if (screen.isNull()) return nullptr;
  // RGB32 has no alpha, so transparent parts come out white.
  screen.fill(Qt::white);
  {
    // The painter lives in its own block so it has finished drawing before the screen's bits are
    // read below.
    QPainter p(&screen);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, width, height), i->pixels, part);
  }
  return CreateBitmapFromPixels(width, height, reinterpret_cast<const uint32_t*>(screen.constBits()),
                                static_cast<int>(screen.bytesPerLine()));
}

// Returns 0, or an error code.
int ImageLibrary::ImgSaveBitmap(const void* image, const char* path) {
  const Image* i = Find(image);
  if (i == nullptr || path == nullptr || *path == 0) return kImgErrorCannotCreate;
  const QString name = QFile::decodeName(QByteArray(path));
  const QByteArray format = QFileInfo(name).suffix().toLower().toLatin1();
  // A .jpeg name is looked up as jpg. An extension the writer lacks returns kImgErrorFormat before
  // any file is created.
  if (!QImageWriter::supportedImageFormats().contains(format == "jpeg" ? QByteArray("jpg") : format))
    return kImgErrorFormat;
  QFile file(name);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return kImgErrorCannotCreate;
  QImageWriter writer(&file, format);
  // Forms without an alpha channel get the picture on white.
  QImage out = i->pixels.convertToFormat(QImage::Format_RGB32);
  if (!writer.write(out)) {
    // A resource or write error counts as a full disk. The partly written file is removed in
    // either case.
    const bool full = file.error() == QFileDevice::ResourceError || file.error() == QFileDevice::WriteError;
    file.close();
    file.remove();
    return full ? kImgErrorDiskFull : kImgErrorCannotCreate;
  }
  // The flush result decides success; the file closes when it goes out of scope.
  return file.flush() ? 0 : kImgErrorDiskFull;
}
