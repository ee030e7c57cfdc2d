// Behaviour of the review of a configuration upload: the changes with a
// colour for each kind of line, and the answer of Upload or Back.
#include "ConfigReview.h"

#include "gui-dialog.h"
#include "gui.h"

// The style letter of a line of a unified diff, by its first character.
static char style_of(char first)
{
  switch (first) {
    case '-': return 'A' + ConfigReview::STYLE_REMOVED;
    case '+': return 'A' + ConfigReview::STYLE_ADDED;
    case '@': return 'A' + ConfigReview::STYLE_HUNK;
    default: return 'A' + ConfigReview::STYLE_CONTEXT;
  }
}

void ConfigReview::show_changes(const char *server, const std::string &diff)
{
  char text[2048];
  snprintf(text, sizeof(text),
           guiString("These lines of the configuration file of %s change: lines beginning with "
                     "\"-\" are removed, lines beginning with \"+\" are added. Upload sends the new "
                     "file to the server, which then restarts."),
           server ? server : "");
  heading_text = text;
  heading->label(heading_text.c_str());
  fit_heading();
  buffer->text(diff.c_str());
  // One style letter for each byte of the text, the same along a line.
  std::string letters(diff.size(), 'A');
  char style = 'A';
  for (size_t i = 0; i < diff.size(); i++) {
    if (i == 0 || diff[i - 1] == '\n')
      style = style_of(diff[i]);
    letters[i] = style;
  }
  styles->text(letters.c_str());
  display->scroll(0, 0);
  answer = 0;
  window->hotspot(window);
  window->show();
}

int ConfigReview::run(const char *server, const std::string &diff)
{
  show_changes(server, diff);
  guiRunDialog(window, uploadButton);
  return answer;
}

void ConfigReview::upload()
{
  answer = 1;
  window->hide();
}

void ConfigReview::back()
{
  answer = 0;
  window->hide();
}

void ConfigReview::cb_window(Fl_Widget *w, void *) { guiOwner<ConfigReview>(w)->back(); }
void ConfigReview::cb_uploadButton(Fl_Widget *w, void *) { guiOwner<ConfigReview>(w)->upload(); }
void ConfigReview::cb_backButton(Fl_Widget *w, void *) { guiOwner<ConfigReview>(w)->back(); }
