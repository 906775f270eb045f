/* Benchmark fixture: real JPEG photos of about 1.4 MB each (smooth colour
 * fields with grain, which compress like a photograph), through GdkPixbuf.
 *   make_photos <folder> <count> [first index]
 * writes <folder>/photo-<index>.jpg. Not part of the application. */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stdio.h>
#include <stdlib.h>

enum { WIDTH = 2400, HEIGHT = 1600 };

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: make_photos <folder> <count> [first]\n");
    return 2;
  }
  int count = atoi(argv[2]);
  int first = argc > 3 ? atoi(argv[3]) : 0;
  for (int n = first; n < first + count; n++) {
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, WIDTH, HEIGHT);
    guchar *pixels = gdk_pixbuf_get_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    unsigned seed = 2654435761u * (unsigned)(n + 1);
    int hue = n * 37;
    for (int y = 0; y < HEIGHT; y++) {
      guchar *row = pixels + (size_t)y * stride;
      for (int x = 0; x < WIDTH; x++) {
        seed = seed * 1103515245u + 12345u;
        int grain = (int)((seed >> 24) & 0x3f) - 32;
        int r = (x * 255 / WIDTH + hue) % 256 + grain;
        int g = (y * 255 / HEIGHT + hue * 3) % 256 + grain;
        int b = ((x + y) * 255 / (WIDTH + HEIGHT) + hue * 7) % 256 + grain;
        row[x * 3] = (guchar)(r < 0 ? 0 : r > 255 ? 255 : r);
        row[x * 3 + 1] = (guchar)(g < 0 ? 0 : g > 255 ? 255 : g);
        row[x * 3 + 2] = (guchar)(b < 0 ? 0 : b > 255 ? 255 : b);
      }
    }
    char path[4096];
    snprintf(path, sizeof path, "%s/photo-%04d.jpg", argv[1], n);
    GError *error = NULL;
    if (!gdk_pixbuf_save(pixbuf, path, "jpeg", &error, "quality", "84", NULL)) {
      fprintf(stderr, "%s: %s\n", path, error->message);
      return 1;
    }
    g_object_unref(pixbuf);
  }
  return 0;
}
