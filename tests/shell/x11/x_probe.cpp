// Asks the X server what a user would see of a window, for the window tests' scripts:
//   x_probe ping WINDOW MILLISECONDS   exit 0 when the window answers _NET_WM_PING in time
//   x_probe cursor                     print a checksum of the pointer's cursor image
//   x_probe pixels WINDOW [X,Y,W,H...] print a checksum of the window's pixels on the screen,
//                                      those inside the rectangles given left out
//   x_probe cover WINDOW MILLISECONDS  lay a red window over it for that long, then remove it
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each run opens one connection to the X server, picks a probe by the first argument and returns
// the probe's result as the exit status. The cursor and pixel probes fold what the server hands
// back into one 64-bit hash, printed as 16 hex digits, so that a script can compare two runs as
// text. The code returns 2 when there is no display or the arguments fit no probe, and 1 when a
// ping gets no answer in time.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// FNV-1a over the value's eight bytes, lowest first, so the sum does not depend on the machine's
// byte order. 0x0102 feeds 02, 01 and then six zero bytes, each of which still multiplies the
// hash.
std::uint64_t Fnv(std::uint64_t hash, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    hash ^= (value >> (8 * i)) & 0xff;
    hash *= 1099511628211ULL;
  }
  return hash;
}

// The offset basis of 64-bit FNV-1a. A start of 0 would stay 0 through leading zero bytes.
constexpr std::uint64_t kFnvStart = 14695981039346656037ULL;

// The window manager's ping: the client must send it back to the root window.
int SendPing(Display* display, Window window, long milliseconds) {
  // The answer arrives at the root window, so its events are selected before the ping goes out; a
  // quick answer would otherwise be missed.
  const Window root = DefaultRootWindow(display);
  // Qt sends the answer for structure notification, other clients for substructure notification.
  XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
  const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
  // Any number does, as long as the reply is checked against the same one.
  const Time stamp = 4242;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = protocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = static_cast<long>(stamp);
  event.xclient.data.l[2] = static_cast<long>(window);
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    // The queue is emptied before polling, because Xlib may already have read events off the
    // socket, where poll no longer sees them. Other events are dropped.
    while (XPending(display) > 0) {
      XEvent reply;
      XNextEvent(display, &reply);
      if (reply.type == ClientMessage && reply.xclient.message_type == protocols &&
          static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
          static_cast<Time>(reply.xclient.data.l[1]) == stamp) {
        return 0;
      }
    }
    // Waits in steps of at most 10 ms, so that the deadline is checked even when nothing arrives.
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    poll(&descriptor, 1, 10);
  }
  return 1;
}

int CursorImage(Display* display) {
  int eventBase = 0;
  int errorBase = 0;
  if (!XFixesQueryExtension(display, &eventBase, &errorBase)) return 2;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return 2;
  // The size goes in first, so that equal pixels in another shape, 16x32 against 32x16, give
  // another sum. The pointer's position and the hotspot are left out.
  std::uint64_t hash = Fnv(Fnv(kFnvStart, image->width), image->height);
  for (int i = 0; i < image->width * image->height; ++i) hash = Fnv(hash, image->pixels[i]);
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  XFree(image);
  return 0;
}

struct Rectangle {
  int x, y, width, height;
  // The right and bottom edges are outside: x 10 with width 5 holds 10 to 14. A zero width or
  // height holds nothing.
  bool Holds(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
};

int WindowPixels(Display* display, Window window, const std::vector<Rectangle>& leftOut) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 2;
  XImage* image =
      XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (image == nullptr) return 2;
  std::uint64_t hash = kFnvStart;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      bool out = false;
      for (const Rectangle& rectangle : leftOut) out = out || rectangle.Holds(x, y);
      // A left-out pixel counts as 0 and is not skipped, so the pixels after it keep their place
      // in the hash.
      hash = Fnv(hash, out ? 0 : XGetPixel(image, x, y));
    }
  }
  std::printf("%016llx\n", static_cast<unsigned long long>(hash));
  XDestroyImage(image);
  return 0;
}

int CoverWindow(Display* display, Window window, long milliseconds) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return 2;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The position in the attributes is relative to the parent, which may be a window manager's
  // frame, so the window's corner is translated to root coordinates.
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
  XSetWindowAttributes settings{};
  // Keeps the window manager from moving or framing the cover.
  settings.override_redirect = True;
  settings.background_pixel = 0xff0000;
  const Window cover = XCreateWindow(display, attributes.root, x, y, attributes.width,
                                     attributes.height, 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWOverrideRedirect | CWBackPixel, &settings);
  XMapRaised(display, cover);
  // The server has handled the mapping before the wait starts.
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  XDestroyWindow(display, cover);
  XSync(display, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return 2;
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "ping" && argc == 4) {
    // Base 0 lets the window be given in decimal or as hex with 0x.
    return SendPing(display.get(), std::strtoul(argv[2], nullptr, 0), std::atol(argv[3]));
  }
  if (command == "cursor" && argc == 2) return CursorImage(display.get());
  if (command == "pixels" && argc >= 3) {
    std::vector<Rectangle> leftOut;
    for (int i = 3; i < argc; ++i) {
      Rectangle rectangle{};
      if (std::sscanf(argv[i], "%d,%d,%d,%d", &rectangle.x, &rectangle.y, &rectangle.width,
                      &rectangle.height) != 4) {
        return 2;
      }
      leftOut.push_back(rectangle);
    }
    return WindowPixels(display.get(), std::strtoul(argv[2], nullptr, 0), leftOut);
  }
  if (command == "cover" && argc == 4) {
    return CoverWindow(display.get(), std::strtoul(argv[2], nullptr, 0), std::atol(argv[3]));
  }
  std::fprintf(stderr, "usage: x_probe ping|cursor|pixels|cover ...\n");
  return 2;
}
