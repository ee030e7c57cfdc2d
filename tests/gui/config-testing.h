// Shared pieces of the configuration dialog's tests: a reviewer that
// answers the review window of an upload with its real buttons and keeps
// what it showed, and a watcher that runs a check once a condition holds
// inside a nested loop.
#ifndef CALVERO_CONFIG_TESTING_H
#define CALVERO_CONFIG_TESTING_H

#include <FL/Fl.H>
#include <stdlib.h>

#include <functional>
#include <string>
#include <vector>

#include "ConfigReview.h"
#include "ConfigWizard.h"

namespace configtest {

// Answers every review window of the dialog, while it lives, by pressing
// Upload (or Back when upload is false); keeps the changes each showed.
struct Reviewer {
  ConfigWizard *dialog;
  bool upload = true;
  std::vector<std::string> shown;       // the text of each review
  std::vector<std::string> headings;
  explicit Reviewer(ConfigWizard *cw) : dialog(cw) { Fl::add_timeout(POLL, poll, this); }
  ~Reviewer() { Fl::remove_timeout(poll, this); }
  static constexpr double POLL = 0.02;
  static void poll(void *data) {
    Reviewer *r = (Reviewer *)data;
    ConfigReview *review = r->dialog->review;
    if (review->window->shown()) {
      char *text = review->buffer->text();   // a copy, which the caller frees
      r->shown.push_back(text ? text : "");
      free(text);
      r->headings.push_back(review->heading->label() ? review->heading->label() : "");
      if (r->upload)
        review->uploadButton->do_callback();
      else
        review->backButton->do_callback();
    }
    Fl::repeat_timeout(POLL, poll, data);
  }
};

// Calls check once, from inside the event loop, as soon as cond holds.
struct Watcher {
  std::function<bool()> cond;
  std::function<void()> check;
  bool done = false;
  Watcher(std::function<bool()> c, std::function<void()> k) : cond(c), check(k) {
    Fl::add_timeout(POLL, poll, this);
  }
  ~Watcher() { Fl::remove_timeout(poll, this); }
  static constexpr double POLL = 0.02;
  static void poll(void *data) {
    Watcher *w = (Watcher *)data;
    if (!w->done && w->cond()) {
      w->done = true;
      w->check();
      return;
    }
    Fl::repeat_timeout(POLL, poll, data);
  }
};

}  // namespace configtest

#endif
