// Keeps the image pipeline's library non-empty while it grows.
namespace imaging {
int ImagingLibraryAnchor() { return 0; }
}  // namespace imaging
