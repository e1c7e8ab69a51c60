// Reports a PNG's size and, for a band of rows, the span of its dark pixels:
//   lpt_png_probe FILE            -> "W H"
//   lpt_png_probe FILE Y0 Y1      -> "W H X0 X1" (or "W H none")
//   lpt_png_probe FILE Y0 Y1 L R  -> the same, looking only at columns L to R-1
#include <cairo.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Dark enough to be ink rather than the edge of a smoothed stroke.
bool is_ink(uint32_t pixel) {
    const int red = (pixel >> 16) & 0xFF;
    const int green = (pixel >> 8) & 0xFF;
    const int blue = pixel & 0xFF;
    return red + green + blue < 3 * 128;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4 && argc != 6) {
        std::fputs("usage: lpt_png_probe FILE [Y0 Y1 [L R]]\n", stderr);
        return 2;
    }
    cairo_surface_t* image = cairo_image_surface_create_from_png(argv[1]);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "lpt_png_probe: %s: %s\n", argv[1],
                     cairo_status_to_string(cairo_surface_status(image)));
        return 1;
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image);
    const int height = cairo_image_surface_get_height(image);
    std::printf("%d %d", width, height);
    if (argc >= 4) {
        const int top = std::atoi(argv[2]);
        const int bottom = std::atoi(argv[3]);
        const int left = argc == 6 ? std::atoi(argv[4]) : 0;
        const int right = argc == 6 ? std::atoi(argv[5]) : width;
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        int left_ink = width;
        int right_ink = -1;
        for (int y = top; y < bottom && y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
            for (int x = left < 0 ? 0 : left; x < right && x < width; ++x) {
                if (is_ink(row[x])) {
                    left_ink = x < left_ink ? x : left_ink;
                    right_ink = x > right_ink ? x : right_ink;
                }
            }
        }
        if (right_ink < 0) {
            std::printf(" none");
        } else {
            std::printf(" %d %d", left_ink, right_ink);
        }
    }
    std::printf("\n");
    cairo_surface_destroy(image);
    return 0;
}
