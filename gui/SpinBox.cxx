// The spin box: a typed or counted whole number kept inside its range.
#include "SpinBox.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>

// Build the group with its field and buttons (0 in 0..100, step 1, "%d").
SpinBox::SpinBox(int x, int y, int w, int h, const char *label)
  : Fl_Group(x, y, w, h, label),
    value_(0),
    minimum_(0),
    maximum_(100),
    step_(1),
    format_("%d"),
    input(x, y, w - h / 2 - 2, h),
    up(x + w - h / 2 - 2, y, h / 2 + 2, h / 2, "@-22<"),
    down(x + w - h / 2 - 2, y + h - h / 2, h / 2 + 2, h / 2, "@-22>")
{
  end();
  align(FL_ALIGN_LEFT);

  input.type(FL_INT_INPUT);
  input.when(FL_WHEN_CHANGED);
  input.callback((Fl_Callback *)sb_cb, this);
  up.callback((Fl_Callback *)sb_cb, this);
  down.callback((Fl_Callback *)sb_cb, this);
  update();
}

// Show the value in the field with the format (at most 255 characters).
void SpinBox::update()
{
  char text[256];
  snprintf(text, sizeof(text), format_ ? format_ : "%d", value_);
  input.value(text);
}

// The leading whole number of a typed text (0 when there is none), held
// inside the range of int so that very long digit strings cannot overflow.
static int typed_number(const char *text)
{
  long v = strtol(text ? text : "", nullptr, 10);
  if (v > INT_MAX)
    return INT_MAX;
  if (v < INT_MIN)
    return INT_MIN;
  return (int)v;
}

// Apply a typed number or a button press to the value, then call the owner's callback.
void SpinBox::sb_cb(Fl_Widget *w, SpinBox *sb)
{
  if (w == &sb->input) {
    int v = typed_number(sb->input.value());
    if (v < sb->minimum_) {
      sb->value(sb->minimum_);
    } else if (v > sb->maximum_) {
      sb->value(sb->maximum_);
    } else {
      sb->value_ = v;   // the text stays as typed
    }
  } else if (w == &sb->up) {
    long long v = (long long)sb->value_ + sb->step_;
    sb->value(v > sb->maximum_ ? sb->minimum_ : (int)v);
  } else if (w == &sb->down) {
    long long v = (long long)sb->value_ - sb->step_;
    sb->value(v < sb->minimum_ ? sb->maximum_ : (int)v);
  }
  sb->do_callback();
}
