// Renders every list icon and every compiled-in pixmap of the printer manager
// into one PNG so that a person can judge the artwork: each icon at several
// sizes, selected and inactive; file browsers filled the way the main window
// fills them; the toolbar as the main window builds it; every pixmap enlarged;
// the wizards' side picture at its place and enlarged.
//
// Usage: preview ICON-DIRECTORY OUTPUT.png   (needs an X display; see
// scripts/preview-artwork, which builds this and runs it on its own server)
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Icon.H>
#include <FL/Fl_Pixmap.H>
#include <FL/fl_draw.H>

#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "back.xpm"
#include "back_inactive.xpm"
#include "forward.xpm"
#include "forward_inactive.xpm"
#include "reload.xpm"
#include "printers.xpm"
#include "classes.xpm"
#include "jobs.xpm"
#include "server.xpm"
#include "wizard.xpm"

static const char *ICON_NAMES[] = {
  "printer-idle", "printer-processing", "printer-stopped", "class", "plain", "image", "hpgl"
};
static const int NUM_ICONS = sizeof(ICON_NAMES) / sizeof(ICON_NAMES[0]);
static const int FIRST_JOB_ICON = 4;
static const int SIZES[] = { 14, 16, 24, 32, 48, 64, 96 };
static const int NUM_SIZES = sizeof(SIZES) / sizeof(SIZES[0]);
static const int SELECTED_SIZES[] = { 16, 48 };
static const int NUM_SELECTED_SIZES = sizeof(SELECTED_SIZES) / sizeof(SELECTED_SIZES[0]);
static const int ROW_H = 104;
static const int LABEL_W = 124;
static const int GRID_W = 732;
static const int RIGHT_X = 744;
static const int WIN_W = 1164;
static const int WIN_H = 1046;
static const int SETTLE_ROUNDS = 20;

static Fl_File_Icon *icons[NUM_ICONS];

// Draws the grid of icons: one row per icon, the sizes on the list's white,
// then selected (yellow icon colour on the selection colour) and inactive.
class IconGrid : public Fl_Box {
 public:
  IconGrid(int X, int Y, int W, int H) : Fl_Box(X, Y, W, H) {}
  void draw() override {
    fl_color(FL_BACKGROUND2_COLOR);
    fl_rectf(x(), y(), w(), h());
    for (int i = 0; i < NUM_ICONS; i++) drawRow(i, y() + i * ROW_H);
  }

 private:
  // Draws the row of icon i with its top at the given y.
  void drawRow(int i, int top) {
    fl_color(FL_BLACK);
    fl_font(FL_HELVETICA_BOLD, 12);
    fl_draw(ICON_NAMES[i], x() + 6, top + ROW_H / 2 + 4);
    if (!icons[i]) {
      fl_color(FL_RED);
      fl_draw("(not loaded)", x() + 6, top + ROW_H / 2 + 20);
      return;
    }
    int left = x() + LABEL_W;
    for (int s = 0; s < NUM_SIZES; s++) {
      int sz = SIZES[s];
      icons[i]->draw(left, top + (ROW_H - sz) / 2, sz, sz, FL_LIGHT2, 1);
      left += sz + 12;
    }
    for (int s = 0; s < NUM_SELECTED_SIZES; s++) {
      int sz = SELECTED_SIZES[s];
      fl_color(FL_SELECTION_COLOR);
      fl_rectf(left - 4, top + (ROW_H - sz) / 2 - 4, sz + 8, sz + 8);
      icons[i]->draw(left, top + (ROW_H - sz) / 2, sz, sz, FL_YELLOW, 1);
      left += sz + 16;
    }
    fl_color(FL_GRAY);
    fl_rectf(left - 4, top + (ROW_H - 40) / 2, 48, 40);
    icons[i]->draw(left, top + (ROW_H - 32) / 2, 32, 32, FL_LIGHT2, 0);
    fl_color(FL_DARK3);
    fl_line(x(), top + ROW_H - 1, x() + w(), top + ROW_H - 1);
  }
};

// Writes one PNG chunk; returns 1, or 0 when writing fails.
static int writeChunk(FILE *fp, const char *type, const unsigned char *data, size_t len)
{
  unsigned char head[8] = { (unsigned char)(len >> 24), (unsigned char)(len >> 16),
                            (unsigned char)(len >> 8), (unsigned char)len,
                            (unsigned char)type[0], (unsigned char)type[1],
                            (unsigned char)type[2], (unsigned char)type[3] };
  uLong crc = crc32(0, head + 4, 4);
  if (len) crc = crc32(crc, data, (uInt)len);
  unsigned char tail[4] = { (unsigned char)(crc >> 24), (unsigned char)(crc >> 16),
                            (unsigned char)(crc >> 8), (unsigned char)crc };
  return fwrite(head, 1, 8, fp) == 8 && (!len || fwrite(data, 1, len, fp) == len) &&
         fwrite(tail, 1, 4, fp) == 4;
}

// Writes an RGB image as an 8-bit PNG; returns 1 on success, 0 when the file
// cannot be written (the reason goes to stderr).
static int writePNG(const char *path, const unsigned char *rgb, int w, int h)
{
  size_t stride = (size_t)w * 3 + 1;
  size_t rawlen = stride * h;
  unsigned char *raw = new unsigned char[rawlen];
  for (int y = 0; y < h; y++) {
    raw[y * stride] = 0;
    memcpy(raw + y * stride + 1, rgb + (size_t)y * w * 3, (size_t)w * 3);
  }
  uLongf zlen = compressBound(rawlen);
  unsigned char *z = new unsigned char[zlen];
  int ok = compress2(z, &zlen, raw, rawlen, 9) == Z_OK;
  delete[] raw;
  FILE *fp = ok ? fopen(path, "wb") : 0;
  if (!fp) {
    perror(path);
    delete[] z;
    return 0;
  }
  static const unsigned char SIGNATURE[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
  unsigned char ihdr[13] = { (unsigned char)(w >> 24), (unsigned char)(w >> 16),
                             (unsigned char)(w >> 8), (unsigned char)w,
                             (unsigned char)(h >> 24), (unsigned char)(h >> 16),
                             (unsigned char)(h >> 8), (unsigned char)h, 8, 2, 0, 0, 0 };
  ok = fwrite(SIGNATURE, 1, 8, fp) == 8 && writeChunk(fp, "IHDR", ihdr, sizeof(ihdr)) &&
       writeChunk(fp, "IDAT", z, zlen) && writeChunk(fp, "IEND", 0, 0);
  delete[] z;
  if (fclose(fp) != 0) ok = 0;
  if (!ok) perror(path);
  return ok;
}

// Loads every icon from the directory into icons[]; a missing or empty
// icon stays null and is reported on stderr.  Returns the number loaded.
static int loadIcons(const char *dir)
{
  int loaded = 0;
  for (int i = 0; i < NUM_ICONS; i++) {
    char path[1024];
    snprintf(path, sizeof(path), "%s/%s.fti", dir, ICON_NAMES[i]);
    icons[i] = new Fl_File_Icon(ICON_NAMES[i], Fl_File_Icon::PLAIN);
    icons[i]->load(path);
    if (icons[i]->size()) {
      loaded++;
      continue;
    }
    fprintf(stderr, "%s: no icon data\n", path);
    delete icons[i];
    icons[i] = 0;
  }
  return loaded;
}

// Adds a file browser like the main window's list, with the icon size the
// listing gives for a text block of the given number of lines, filled with
// the lines and icons given; selects line `selected` (1-based, 0 for none).
static void addList(int X, int Y, int W, int H, int lines, const char *title,
                    const char *const *texts, int first_icon, int count, int selected)
{
  Fl_File_Browser *b = new Fl_File_Browser(X, Y + 18, W, H - 18, title);
  b->type(FL_MULTI_BROWSER);
  b->align(FL_ALIGN_TOP_LEFT);
  b->iconsize((uchar)(b->textsize() * lines));
  for (int i = 0; i < count; i++) b->add(texts[i], icons[first_icon + i]);
  if (selected) b->select(selected);
}

// Adds the lists of printers and jobs as the main window shows them with the
// default labels (five and four text lines) and with names only (one line).
static void addLists(int y)
{
  static const char *PRINTERS[] = {
    "LaserJet\nHP LaserJet 4000 Series\nIdle, Accepting Jobs\n",
    "DJ-855C\nHP DeskJet 855C\nProcessing, Accepting Jobs\n\"Printing page 2\"",
    "Chemistry_Dept_LJ4\nHP LaserJet 4\nStopped, Not Accepting Jobs\n\"Reason Unknown\"",
    "Everyone\nLocal Printer Class\nIdle, Accepting Jobs\n",
  };
  static const char *JOBS[] = {
    "LaserJet-12, 48k, report.ps\nmike\nProcessing",
    "DJ-855C-13, 920k, holiday.jpg\nanna\nPending",
    "Plotter-14, 310k, floorplan.plt\nmike\nHeld",
  };
  static const char *NAMES[] = { "LaserJet", "DJ-855C", "Chemistry_LJ4", "Everyone" };
  static const char *JOB_NAMES[] = { "LaserJet-12", "DJ-855C-13", "Plotter-14" };
  addList(10, y, 280, 300, 5, "Printers (icon 70 px)", PRINTERS, 0, 4, 2);
  addList(300, y, 260, 300, 4, "Jobs (icon 56 px)", JOBS, FIRST_JOB_ICON, 3, 1);
  addList(570, y, 166, 150, 1, "Names (icon 14 px)", NAMES, 0, 4, 3);
  addList(570, y + 150, 166, 150, 1, "Jobs (icon 14 px)", JOB_NAMES, FIRST_JOB_ICON, 3, 0);
}

// Adds one toolbar button the way the main window builds it; returns it.
static Fl_Button *toolButton(int X, int Y, const char *label, const char **xpm, const char **inactive)
{
  Fl_Button *b = new Fl_Button(X, Y, 60, 55, label);
  b->box(FL_NO_BOX);
  b->image(new Fl_Pixmap(xpm));
  if (inactive) b->deimage(new Fl_Pixmap(inactive));
  b->align(FL_ALIGN_IMAGE_OVER_TEXT | FL_ALIGN_TOP | FL_ALIGN_INSIDE);
  return b;
}

// Adds the toolbar twice, once with Back inactive and once with Forward
// inactive, then every toolbar pixmap three times as large.
static void addToolbars()
{
  for (int row = 0; row < 2; row++) {
    int ty = 8 + row * 60;
    Fl_Button *back = toolButton(RIGHT_X, ty, "Back", back_xpm, back_inactive_xpm);
    Fl_Button *fwd = toolButton(RIGHT_X + 60, ty, "Forward", forward_xpm, forward_inactive_xpm);
    toolButton(RIGHT_X + 120, ty, "Reload", reload_xpm, 0);
    toolButton(RIGHT_X + 180, ty, "Printers", printers_xpm, 0);
    toolButton(RIGHT_X + 240, ty, "Classes", classes_xpm, 0);
    toolButton(RIGHT_X + 300, ty, "Jobs", jobs_xpm, 0);
    toolButton(RIGHT_X + 360, ty, "Server", server_xpm, 0);
    if (row == 0) back->deactivate();
    else fwd->deactivate();
  }
  static const char **ZOOMED[] = { back_xpm, back_inactive_xpm, forward_xpm, forward_inactive_xpm,
                                   reload_xpm, printers_xpm, classes_xpm, jobs_xpm, server_xpm };
  for (int i = 0; i < 9; i++) {
    Fl_Pixmap pm(ZOOMED[i]);
    Fl_Box *zb = new Fl_Box(RIGHT_X + (i % 4) * 104, 136 + (i / 4) * 104, 100, 100);
    zb->image(pm.copy(96, 96));
  }
}

// Adds the side picture in a frame like the wizards' and twice as large.
static void addSidePicture()
{
  new Fl_Box(FL_THIN_UP_BOX, RIGHT_X, 460, 85, 270, 0);
  Fl_Box *side = new Fl_Box(RIGHT_X + 5, 465, 75, 260);
  side->image(new Fl_Pixmap(wizard_xpm));
  Fl_Pixmap pm(wizard_xpm);
  Fl_Box *big = new Fl_Box(RIGHT_X + 100, 460, 160, 500);
  big->image(pm.copy(156, 492));
}

int main(int argc, char **argv)
{
  if (argc != 3) {
    fprintf(stderr, "Usage: %s ICON-DIRECTORY OUTPUT.png\n", argv[0]);
    return 1;
  }
  int loaded = loadIcons(argv[1]);

  Fl_Double_Window *win = new Fl_Double_Window(WIN_W, WIN_H, "Artwork preview");
  new IconGrid(0, 0, GRID_W, NUM_ICONS * ROW_H);
  addLists(NUM_ICONS * ROW_H + 8);
  addToolbars();
  addSidePicture();
  win->end();
  win->show();
  for (int i = 0; i < SETTLE_ROUNDS; i++) Fl::wait(0.05);

  win->make_current();
  unsigned char *rgb = fl_read_image(0, 0, 0, WIN_W, WIN_H);
  if (!rgb) {
    fprintf(stderr, "unable to read the window back\n");
    return 1;
  }
  int ok = writePNG(argv[2], rgb, WIN_W, WIN_H);
  delete[] rgb;
  return ok && loaded == NUM_ICONS ? 0 : 1;
}
