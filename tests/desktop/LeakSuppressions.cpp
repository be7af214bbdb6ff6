// Under the sanitizer build: the X11 video driver starts D-Bus through SDL, which keeps a
// buffer for the life of the process; that is the library's, not a leak of this program.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}
#endif
