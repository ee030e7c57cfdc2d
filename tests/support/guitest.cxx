// GUI test helpers.
#include "guitest.h"

#include <FL/Fl_Image_Surface.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

// FLTK's fonts and the X libraries keep caches until the process ends;
// the sanitizer build's leak check is for this program's own memory.
extern "C" const char *__lsan_default_suppressions()
{
  return "leak:libfontconfig.so\nleak:libXft.so\nleak:libX11.so\nleak:libfreetype.so\n";
}

bool guiTestDisplay()
{
  // -1 means not tried yet. The first call settles on 0 or 1 and later calls repeat that answer,
  // so changing DISPLAY afterwards has no effect.
  static int state = -1;
  if (state < 0) {
    state = getenv("DISPLAY") && *getenv("DISPLAY") ? 1 : 0;
    if (state) {
      fl_open_display();
      state = fl_display ? 1 : 0;
    }
  }
  return state == 1;
}

BoxRecorder::BoxRecorder()
{
  guiSetBoxHook(hook, this);
}

BoxRecorder::~BoxRecorder()
{
  // The hook is set to null, not back to an earlier one, so a recorder made inside another's scope
  // leaves the outer one recording nothing more.
  guiSetBoxHook(nullptr, nullptr);
}

int BoxRecorder::hook(gui_box_t kind, const char *text, void *data)
{
  BoxRecorder *r = (BoxRecorder *)data;
  r->boxes.push_back({kind, text});
  // Plain alerts and messages get 0 without using up an answer. With answers holding just 1, an
  // alert gets 0, the question after it gets 1 and the next question gets 0.
  if ((kind != GUI_ASK && kind != GUI_ASK_NO && kind != GUI_ALERT_OFFER) || r->answers.empty())
    return 0;
  int answer = r->answers.front();
  r->answers.pop_front();
  return answer;
}

std::string BoxRecorder::texts() const
{
  std::string all;
  for (const Box &b : boxes)
    all += b.text + "\n";
  return all;
}

bool BoxRecorder::saw(const std::string &part) const
{
  for (const Box &b : boxes)
    if (b.text.find(part) != std::string::npos)
      return true;
  return false;
}

bool runUntil(const std::function<bool()> &cond, double seconds)
{
  // Each pass counts as 0.02 whatever the clock says, so the default 10 seconds allow about 500
  // passes; Fl::wait returns sooner when an event arrives.
  double waited = 0;
  while (!cond() && waited < seconds) {
    Fl::wait(0.02);
    waited += 0.02;
  }
  // Asked once more, so a condition that came true during the last wait still counts. It runs many
  // times and must bear repeating.
  return cond();
}

void runFor(double seconds)
{
  double waited = 0;
  while (waited < seconds) {
    Fl::wait(0.02);
    waited += 0.02;
  }
}

static void later_cb(void *data)
{
  std::function<void()> *fn = (std::function<void()> *)data;
  (*fn)();
  delete fn;
}

void later(double delay, std::function<void()> fn)
{
  // FLTK carries only a plain pointer, so the function moves to the heap; later_cb owns it and
  // deletes it after its single call.
  Fl::add_timeout(delay, later_cb, new std::function<void()>(std::move(fn)));
}

// One PNG chunk: length, type, data and the CRC of type and data.
static void png_chunk(std::string &out, const char *type, const std::string &data)
{
  // The length counts the data alone, in network byte order: the 13 bytes of IHDR give 00 00 00
  // 0d.
  uint32_t n = htonl((uint32_t)data.size());
  out.append((const char *)&n, 4);
  std::string body = std::string(type, 4) + data;
  out += body;
  uint32_t crc = htonl((uint32_t)crc32(0L, (const Bytef *)body.data(), (uInt)body.size()));
  out.append((const char *)&crc, 4);
}

// Make every folder of path's parent.
static void make_parents(const std::string &path)
{
  // The search starts at 1 to pass over a leading slash. For /a/b/c.png it makes /a and /a/b; a
  // failed mkdir is ignored here and shows up when the file is opened.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
}

std::vector<unsigned char> renderWindow(Fl_Window *window)
{
  std::vector<unsigned char> rgb;
  Fl_Image_Surface surface(window->w(), window->h());
  surface.set_current();
  surface.draw(window);
  Fl_RGB_Image *image = surface.image();
  // Drawing must go back to the display before any return, or later drawing would still land in
  // the surface.
  Fl_Display_Device::display_device()->set_current();
  if (!image)
    return rgb;
  const uchar *pixels = (const uchar *)image->data()[0];
  // A line size of 0 means the rows are packed without padding.
  int depth = image->d(), line = image->ld() ? image->ld() : image->w() * depth;
  for (int y = 0; y < image->h(); y++)
    for (int x = 0; x < image->w(); x++) {
      const uchar *p = pixels + y * line + x * depth;
      rgb.push_back(p[0]);
      // Images with fewer than three channels repeat the first as gray; a fourth channel is
      // dropped.
      rgb.push_back(depth >= 3 ? p[1] : p[0]);
      rgb.push_back(depth >= 3 ? p[2] : p[0]);
    }
  delete image;
  return rgb;
}

bool saveScreenshot(Fl_Window *window, const std::string &path)
{
  int w = window->w(), h = window->h();
  std::vector<unsigned char> rgb = renderWindow(window);
  // Catches both an empty result and a picture of another size: 200 by 100 must give 60000 bytes.
  if (rgb.size() != (size_t)w * h * 3)
    return false;

  // Rows of RGB pixels, each after the filter byte 0 (none).
  std::string raw;
  for (int y = 0; y < h; y++) {
    raw += '\0';
    raw.append((const char *)rgb.data() + (size_t)y * w * 3, (size_t)w * 3);
  }
  // packed_len goes in as the worst-case room and comes out as the size used, to which the string
  // is then cut.
  uLongf packed_len = compressBound((uLong)raw.size());
  std::string packed(packed_len, '\0');
  compress2((Bytef *)&packed[0], &packed_len, (const Bytef *)raw.data(), (uLong)raw.size(), 6);
  packed.resize(packed_len);

  std::string header;
  uint32_t dims[2] = {htonl((uint32_t)w), htonl((uint32_t)h)};
  header.append((const char *)dims, 8);
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, no interlace
  std::string png = "\x89PNG\r\n\x1a\n";
  png_chunk(png, "IHDR", header);
  png_chunk(png, "IDAT", packed);
  png_chunk(png, "IEND", "");

  make_parents(path);
  FILE *fp = fopen(path.c_str(), "wb");
  if (!fp)
    return false;
  bool ok = fwrite(png.data(), 1, png.size(), fp) == png.size();
  // fclose comes first so that the file is closed even after a short write, and its own failure
  // counts too.
  return fclose(fp) == 0 && ok;
}

int deadPort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return 1;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(addr);
  int port = 1;
  // The zeroed port lets the kernel pick a free one, which getsockname reads back. Without listen,
  // connections to it are refused.
  if (bind(fd, (struct sockaddr *)&addr, sizeof(addr)) == 0 &&
      getsockname(fd, (struct sockaddr *)&addr, &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

std::vector<std::string> shown(const BoxRecorder &boxes)
{
  std::vector<std::string> all;
  for (const auto &b : boxes.boxes) {
    const char *kind = b.kind == GUI_ALERT         ? "alert: "
                       : b.kind == GUI_MESSAGE     ? "message: "
                       : b.kind == GUI_ASK         ? "ask: "
                       : b.kind == GUI_ASK_NO      ? "ask no: "
                       : b.kind == GUI_ALERT_OFFER ? "refusal: "
                                                   : "box: ";
    all.push_back(kind + b.text);
  }
  return all;
}

std::string cTime(time_t t)
{
  char buf[64];
  time_t now = time(nullptr);
  struct tm at, today;
  localtime_r(&t, &at);
  localtime_r(&now, &today);
  // The year is compared too because day numbers repeat: 1 January is day 0 of every year.
  strftime(buf, sizeof(buf), at.tm_yday == today.tm_yday && at.tm_year == today.tm_year ? "%H:%M:%S"
                                                                                      : "%m/%d/%y %H:%M:%S",
           &at);
  return buf;
}
