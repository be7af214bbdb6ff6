// The test's own X session: Xvfb and openbox started, xdotool's keys, pictures of windows.
// SPDX-License-Identifier: MIT
#include "XSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>
// After GoogleTest, whose names Xlib's macros (None, Bool, ...) would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace gh::test {
namespace {

// Runs a private X display for a test and lets the test drive and inspect windows on it. The
// constructor starts Xvfb, learns its display number through a pipe, connects, then starts openbox
// and waits until it frames a window. If a step fails, display_ stays or becomes null, so a caller
// checks ready() before using the methods that need the connection. Input goes through xdotool
// processes, while window state is read over the shared Xlib connection. The window manager acts
// on its own time, so a request to it is followed by polling with WaitFor. The destructor closes
// the connection before stopping the two programs.
constexpr double kStartSeconds = 10.0;

// Errors about windows that went away are expected while programs come and go; Xlib would
// end the test process on them.
int IgnoreXError(Display*, XErrorEvent*) {
  // Xlib's default handler would exit the process. With this one the failed call returns to its
  // caller, so methods here detect a vanished window by the call's zero or null result.
  return 0;
}

// Starts a program in the background with its output thrown away; it dies with the test. A
// home given is its HOME, with its XDG folders there too.
pid_t Launch(const std::vector<std::string>& command, const std::string& display, int keepFd,
             const std::string& home = {}) {
  pid_t child = fork();
  if (child != 0) {
    return child;
  }
  // The parent-death signal setting survives execvp, so the started program gets SIGTERM even when
  // the test crashes and no destructor runs.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  // Descriptors inherited from the test are closed up to 255, such as the X connection when
  // openbox starts. keepFd is spared because Xvfb writes its display number to it; -1 matches no
  // descriptor, so nothing is spared.
  for (int fd = 3; fd < 256; ++fd) {
    if (fd != keepFd) {
      close(fd);
    }
  }
  if (!display.empty()) {
    setenv("DISPLAY", display.c_str(), 1);
  }
  if (!home.empty()) {
    setenv("HOME", home.c_str(), 1);
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
      unsetenv(name);
    }
  }
  std::vector<char*> argv;
  for (const std::string& part : command) {
    argv.push_back(const_cast<char*>(part.c_str()));
  }
  argv.push_back(nullptr);
  // execvp returns only on failure. _exit then ends the child without running the exit handlers
  // and buffer flushes it copied from the test.
  execvp(argv[0], argv.data());
  _exit(127);
}

// Asks with SIGTERM, polls for about 2.5 s (250 times 10 ms), then uses SIGKILL. Once the loop has
// reaped the child, the next waitpid returns -1 rather than 0, so the kill is skipped and cannot
// hit a reused process id. Setting -1 makes a second call do nothing, as it does for a program
// that was never started.
void Stop(pid_t& process) {
  if (process <= 0) {
    return;
  }
  kill(process, SIGTERM);
  int status = 0;
  for (int i = 0; i < 250 && waitpid(process, &status, WNOHANG) == 0; ++i) {
    usleep(10000);
  }
  if (waitpid(process, &status, WNOHANG) == 0) {
    kill(process, SIGKILL);
    waitpid(process, &status, 0);
  }
  process = -1;
}

// The display number Xvfb writes once it is ready, or an empty string.
std::string ReadDisplayNumber(int fd) {
  std::string number;
  pollfd wait{fd, POLLIN, 0};
  // Reading byte by byte lets this return at the newline without waiting for the writer to close
  // its end: "99" and a newline give "99". The time limit applies to each wait for a byte, and end
  // of file ends the loop as well.
  while (poll(&wait, 1, static_cast<int>(kStartSeconds * 1000)) > 0) {
    char c = 0;
    if (read(fd, &c, 1) != 1 || c == '\n') {
      break;
    }
    number += c;
  }
  return number;
}

int ChannelShift(unsigned long mask) {
  int shift = 0;
  // Counts the zero bits below the mask: 0xFF00 gives 8. The test for zero keeps an empty mask
  // from looping forever.
  while (mask != 0 && (mask & 1) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

} // namespace

XSession::XSession(int width, int height) : width_(width), height_(height) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) {
    ADD_FAILURE() << "no pipe for Xvfb";
    return;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  server_ = Launch({"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", screen,
                    "-nolisten", "tcp"},
                   "", pipeFds[1]);
  // The parent's copy of the write end must go before reading. Otherwise an Xvfb that exits early
  // would never show as end of file, and the read would wait out its time limit.
  close(pipeFds[1]);
  const std::string number = ReadDisplayNumber(pipeFds[0]);
  close(pipeFds[0]);
  if (number.empty()) {
    ADD_FAILURE() << "Xvfb did not start (the build's set-up step installs it)";
    return;
  }
  name_ = ":" + number;
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(name_.c_str());
  if (display_ == nullptr) {
    ADD_FAILURE() << "cannot connect to Xvfb on " << name_;
    return;
  }
  // Its settings and its log in a home of the session's own: the tester's openbox
  // configuration changes nothing, and nothing is written in their home.
  windowManager_ = Launch({"openbox", "--sm-disable"}, name_, -1, home_.path().string());
  // The outer wait repeats the probe with a new window each time, since one mapped too early may
  // never be framed. The name check comes first, so no probe is made before a window manager has
  // announced itself.
  if (!WaitFor(kStartSeconds, [&] { return WindowManagerIsUp() && WindowManagerMapsWindows(); })) {
    ADD_FAILURE() << "openbox did not start on " << name_
                  << " (the build's set-up step installs it)";
    XCloseDisplay(display_);
    display_ = nullptr;
  }
}

XSession::~XSession() {
  // The connection closes while the server still runs, because Xlib ends the process when it finds
  // the connection broken. home_ is destroyed after this body, so openbox has stopped by then.
  if (display_ != nullptr) {
    XCloseDisplay(display_);
  }
  Stop(windowManager_);
  Stop(server_);
}

bool XSession::WindowManagerIsUp() const {
  Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // A missing property also returns Success, with a count of zero, so the count must be checked
  // too.
  bool up = XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) == Success &&
            count == 1;
  if (data != nullptr) {
    XFree(data);
  }
  return up;
}

bool XSession::WindowManagerMapsWindows() const {
  // Its name is up a moment before it takes windows over; a window mapped in between would
  // wait for it forever. A window it has framed and shown says it is at work.
  Window probe = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XMapWindow(display_, probe);
  const bool framed = WaitFor(0.3, [&] {
    XWindowAttributes attributes{};
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, probe, &root, &parent, &children, &count) == 0) {
      return false;
    }
    if (children != nullptr) {
      XFree(children);
    }
    // A new window's parent is the root; a reparenting window manager puts its frame in between.
    // Both the new parent and a viewable state are required, as framing comes before showing.
    return parent != root && XGetWindowAttributes(display_, probe, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  });
  XDestroyWindow(display_, probe);
  XSync(display_, False);
  return framed;
}

std::optional<std::string> XSession::Xdotool(const std::string& arguments) const {
  const std::string command = "DISPLAY=" + name_ + " xdotool " + arguments + " 2>/dev/null";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    output += buffer;
  }
  int status = pclose(pipe);
  // Success without output gives an empty string, not none, so callers can test the result simply
  // for whether the command worked.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

std::optional<XID> XSession::WindowOf(pid_t process, double timeoutSeconds) const {
  std::optional<XID> window;
  WaitFor(timeoutSeconds, [&] {
    auto found = Xdotool("search --onlyvisible --pid " + std::to_string(process));
    if (found && !found->empty()) {
      // strtoul stops at the first newline, so when several windows are listed the first one is
      // taken.
      window = std::strtoul(found->c_str(), nullptr, 10);
    }
    return window.has_value();
  });
  return window;
}

std::string XSession::TitleOf(XID window) const {
  std::string title = Xdotool("getwindowname " + std::to_string(window)).value_or("");
  while (!title.empty() && title.back() == '\n') {
    title.pop_back();
  }
  return title;
}

std::string XSession::ClassOf(XID window) const {
  XClassHint hint{};
  if (XGetClassHint(display_, window, &hint) == 0) {
    return {};
  }
  std::string both = std::string(hint.res_name ? hint.res_name : "") + " " +
                     (hint.res_class ? hint.res_class : "");
  // XGetClassHint allocates both strings for the caller, so they are freed once copied.
  XFree(hint.res_name);
  XFree(hint.res_class);
  return both;
}

std::optional<XGeometry> XSession::GeometryOf(XID window) const {
  XSync(display_, False);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) == 0) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  Window child = 0;
  // The attributes' own position is relative to the parent, which is the frame once the window is
  // managed. Translating the window's origin to the root gives its place on the screen.
  if (!XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return XGeometry{x, y, attributes.width, attributes.height};
}

std::optional<XPicture> XSession::PictureOf(XID window) const {
  auto geometry = GeometryOf(window);
  if (!geometry) {
    return std::nullopt;
  }
  // The server refuses this for a window that is not viewable or lies partly off the screen; the
  // ignored error then shows as a null image.
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(geometry->width),
                            static_cast<unsigned>(geometry->height), AllPlanes, ZPixmap);
  if (image == nullptr) {
    return std::nullopt;
  }
  XPicture picture{geometry->width, geometry->height, {}};
  picture.pixels.reserve(static_cast<std::size_t>(geometry->width) * geometry->height);
  const int redShift = ChannelShift(image->red_mask);
  const int greenShift = ChannelShift(image->green_mask);
  const int blueShift = ChannelShift(image->blue_mask);
  for (int y = 0; y < geometry->height; ++y) {
    for (int x = 0; x < geometry->width; ++x) {
      unsigned long pixel = XGetPixel(image, x, y);
      auto channel = [&](unsigned long mask, int shift) {
        // With a green mask of 0xFF00, pixel 0x336699 gives 0x6600, shifted down to 0x66 and later
        // put back at bit 8. Bits outside the three masks are dropped, so comparing pictures
        // compares colours only.
        return static_cast<std::uint32_t>(((pixel & mask) >> shift) & 0xFF);
      };
      picture.pixels.push_back((channel(image->red_mask, redShift) << 16) |
                               (channel(image->green_mask, greenShift) << 8) |
                               channel(image->blue_mask, blueShift));
    }
  }
  XDestroyImage(image);
  return picture;
}

bool XSession::MovePointerOver(XID window) const {
  auto geometry = GeometryOf(window);
  if (!geometry) {
    return false;
  }
  const int x = geometry->x + geometry->width / 2;
  const int y = geometry->y + geometry->height / 2;
  // Two moves make sure there is motion even if the pointer already rests in the middle. A window
  // at x 100 and 640 wide has its middle at 420, so the pointer goes to 415 and then 420.
  return Xdotool("mousemove " + std::to_string(x - 5) + " " + std::to_string(y - 5)) &&
         Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

std::optional<bool> XSession::PointerHiddenOver(XID /*window*/) const {
  int event = 0, error = 0;
  if (!XFixesQueryExtension(display_, &event, &error)) {
    return std::nullopt;
  }
  // This is the cursor shown wherever the pointer is now, whatever window was passed, so a caller
  // puts the pointer there first with MovePointerOver.
  XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
  if (cursor == nullptr) {
    return std::nullopt;
  }
  bool blank = true;
  for (int i = 0; i < cursor->width * cursor->height; ++i) {
    blank = blank && (cursor->pixels[i] & 0xFF000000) == 0; // no pixel with any alpha
  }
  XFree(cursor);
  return blank;
}

bool XSession::Activate(XID window) const {
  const std::string id = std::to_string(window);
  // The command's result is not needed: the wait below decides by asking which window is active.
  Xdotool("windowactivate " + id);
  return WaitFor(5.0, [&] {
    auto active = Xdotool("getactivewindow");
    return active && std::strtoul(active->c_str(), nullptr, 10) == window;
  });
}

bool XSession::Minimise(XID window) const {
  Xdotool("windowminimize " + std::to_string(window));
  return WaitFor(5.0, [&] {
    XWindowAttributes attributes{};
    // Minimising unmaps the window or its frame, and either way it is no longer viewable, so the
    // test is for anything but IsViewable.
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state != IsViewable;
  });
}

bool XSession::Maximise(XID window) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display_, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1; // add
  event.xclient.data.l[1] =
      static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  event.xclient.data.l[2] =
      static_cast<long>(XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  event.xclient.data.l[3] = 1; // from an application
  // The message names the window but goes to the root, where the window manager listens through
  // the substructure masks. Both directions travel in one message, so they are requested together.
  XSendEvent(display_, DefaultRootWindow(display_), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display_);
  return WaitFor(5.0, [&] { return IsMaximised(window); });
}

bool XSession::IsMaximised(XID window) const {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), 0, 64,
                         False, XA_ATOM, &type, &format, &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  const Atom vertical = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
  const Atom horizontal = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  bool both[2] = {false, false};
  // Xlib hands back 32-bit property items as an array of longs, whatever the size of a long, so
  // reading them as Atom is right on 64-bit systems too.
  const auto* atoms = reinterpret_cast<const Atom*>(data);
  // The list may hold other states and has no fixed order, so it is searched to the end; maximised
  // in one direction alone does not count.
  for (unsigned long i = 0; i < count; ++i) {
    both[0] = both[0] || atoms[i] == vertical;
    both[1] = both[1] || atoms[i] == horizontal;
  }
  XFree(data);
  return both[0] && both[1];
}

XID XSession::OpenOtherWindow() {
  Window window = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 60, 40, 0, 0,
                                      WhitePixel(display_, DefaultScreen(display_)));
  XStoreName(display_, window, "another program");
  // In the top left corner, as a user placed it, where it covers no part of a centred window
  // (an X server keeps no picture of what is covered).
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.width = 60;
  hints.height = 40;
  XSetWMNormalHints(display_, window, &hints);
  XMapWindow(display_, window);
  XSync(display_, False);
  // The id is returned even if the window is not shown within 5 s. The window belongs to this
  // session's connection and goes away when that closes.
  WaitFor(5.0, [&] {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display_, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
  });
  return window;
}

} // namespace gh::test
