// Behaviour of the About box: showing it, the licence's text, the
// manuals; the version and licence the build gives the program.
#include "AboutDialog.h"

#include "gui-dialog.h"
#include "gui.h"
// LICENCE_TEXT: the tree's LICENSE, made by gui/CMakeLists.txt.
#include "licence-text.h"

#ifndef CALVERO_VERSION
#error "CALVERO_VERSION comes from the project's version (gui/CMakeLists.txt)"
#endif

const char *guiVersion(void)
{
  return CALVERO_VERSION;
}

const char *guiLicenceText(void)
{
  return LICENCE_TEXT;
}

AboutDialog::AboutDialog()
{
  build_window();
}

AboutDialog::~AboutDialog()
{
  // A window deletes its child widgets but not the text buffer, which the display refers to until
  // it is gone, so the buffer goes second. Both are null, and the deletes do nothing, when the
  // licence was never shown.
  delete licenceWindow;
  delete licenceBuffer;
  delete window;
}

void AboutDialog::show()
{
  window->show();
}

void AboutDialog::hide()
{
  // The licence has a top-level window of its own, which would stay open after the About box
  // closes.
  if (licenceWindow)
    licenceWindow->hide();
  window->hide();
}

int AboutDialog::shown()
{
  return window->shown();
}

void AboutDialog::show_licence()
{
  // Built and filled on the first call only; later calls bring back the same window.
  if (!licenceWindow) {
    build_licence_window();
    licenceBuffer->text(guiLicenceText());
  }
  licenceWindow->show();
}

void AboutDialog::show_manual(int administrators)
{
  guiHelpShow(administrators ? "calvero-sam.html#CONTENTS" : "calvero-sum.html#CONTENTS");
}

void AboutDialog::cb_window(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->hide(); }
void AboutDialog::cb_licenceButton(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->show_licence(); }
void AboutDialog::cb_usersButton(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->show_manual(0); }
void AboutDialog::cb_adminButton(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->show_manual(1); }
void AboutDialog::cb_closeButton(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->hide(); }
// Needs no null test: this callback is attached only in build_licence_window(), after
// licenceWindow is set.
void AboutDialog::cb_licenceClose(Fl_Widget *w, void *) { guiOwner<AboutDialog>(w)->licenceWindow->hide(); }
