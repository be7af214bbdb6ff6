/* The libpng calls the program makes at its first screenshot (host/sdl/Screenshot.cpp),
   where it opens the library: linked as usual here, for dpkg-shlibdeps (debian/rules). */
#include <png.h>

int main(void) {
  png_image_free(0);
  return png_image_write_to_memory(0, 0, 0, 0, 0, 0, 0);
}
