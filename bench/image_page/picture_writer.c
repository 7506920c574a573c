// picture_writer WIDTH HEIGHT FILE...: writes one picture of WIDTH×HEIGHT pixels to each FILE, as
// JPEG or PNG by the file's extension (.jpg, .jpeg or .png). Each picture looks like a photograph
// to the decoders: soft colour fields that differ from file to file, fine detail and grain, so that
// neither format squeezes it to nothing and every file must be decoded on its own.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int ends_with(const char* text, const char* end) {
  const size_t length = strlen(text), tail = strlen(end);
  return length >= tail && g_ascii_strcasecmp(text + length - tail, end) == 0;
}

// FNV-1a of the file's name, without its folder: each file a picture of its own, however the files
// are handed out, and the same one in every run.
static unsigned name_seed(const char* name) {
  unsigned h = 2166136261u;
  for (; *name != '\0'; name++) h = (h ^ (unsigned char)*name) * 16777619u;
  return h;
}

// A hash of the pixel and the picture: grain that does not repeat.
static unsigned grain(unsigned x, unsigned y, unsigned seed) {
  unsigned h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

static GdkPixbuf* draw(int width, int height, unsigned seed) {
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  if (picture == NULL) return NULL;
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  // Three soft lights at places and in colours of this picture's own.
  double light_x[3], light_y[3], colour[3][3];
  for (int i = 0; i < 3; i++) {
    light_x[i] = (grain(i, 1, seed) % 1000) / 1000.0 * width;
    light_y[i] = (grain(i, 2, seed) % 1000) / 1000.0 * height;
    for (int c = 0; c < 3; c++) colour[i][c] = 40 + grain(i, 3 + c, seed) % 120;
  }
  // A light's fall-off is a Gaussian, which splits into a factor per column and one per row.
  const double reach = (double)width * width / 12;
  double* across = g_new(double, 3 * (size_t)width);
  double* down = g_new(double, 3 * (size_t)height);
  for (int i = 0; i < 3; i++) {
    for (int x = 0; x < width; x++) across[i * width + x] = exp(-pow(x - light_x[i], 2) / reach);
    for (int y = 0; y < height; y++) down[i * height + y] = exp(-pow(y - light_y[i], 2) / reach);
  }
  const double wave = 0.02 + (seed % 7) * 0.005;
  for (int y = 0; y < height; y++) {
    guchar* row = pixels + (size_t)y * stride;
    for (int x = 0; x < width; x++) {
      double value[3] = {20, 20, 30};
      for (int i = 0; i < 3; i++) {
        const double weight = across[i * width + x] * down[i * height + y];
        for (int c = 0; c < 3; c++) value[c] += colour[i][c] * weight;
      }
      // Detail: ripples over the lower half, as of leaves or water.
      const double detail = y > height / 2 ? 18 * sin(x * wave) * sin(y * wave * 1.7) : 0;
      const unsigned noise = grain(x, y, seed);
      for (int c = 0; c < 3; c++) {
        const double v = value[c] + detail + (int)((noise >> (8 * c)) % 13) - 6;
        row[3 * x + c] = (guchar)(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  g_free(across);
  g_free(down);
  return picture;
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: picture_writer WIDTH HEIGHT FILE...\n");
    return 2;
  }
  const int width = atoi(argv[1]), height = atoi(argv[2]);
  if (width <= 0 || height <= 0) {
    fprintf(stderr, "picture_writer: bad size %s×%s\n", argv[1], argv[2]);
    return 2;
  }
  for (int i = 3; i < argc; i++) {
    const char* file = argv[i];
    const char* type = ends_with(file, ".png")                               ? "png"
                       : ends_with(file, ".jpg") || ends_with(file, ".jpeg") ? "jpeg"
                                                                             : NULL;
    if (type == NULL) {
      fprintf(stderr, "picture_writer: %s: neither .png nor .jpg\n", file);
      return 2;
    }
    const char* slash = strrchr(file, '/');
    GdkPixbuf* picture = draw(width, height, name_seed(slash != NULL ? slash + 1 : file));
    if (picture == NULL) {
      fprintf(stderr, "picture_writer: no memory for %d×%d pixels\n", width, height);
      return 1;
    }
    GError* error = NULL;
    // The quality and compression that cameras and image editors save with by default.
    const gboolean saved =
        strcmp(type, "png") == 0
            ? gdk_pixbuf_save(picture, file, type, &error, "compression", "6", NULL)
            : gdk_pixbuf_save(picture, file, type, &error, "quality", "90", NULL);
    g_object_unref(picture);
    if (!saved) {
      fprintf(stderr, "picture_writer: %s: %s\n", file, error->message);
      g_error_free(error);
      return 1;
    }
  }
  return 0;
}
