// An integer entry field with two repeat buttons that count up and down,
// wrapping around at the ends of the range.
#ifndef CALVERO_SPINBOX_H
#define CALVERO_SPINBOX_H

#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Repeat_Button.H>

class SpinBox : public Fl_Group {
  int value_;            // current number
  int minimum_;          // lowest number
  int maximum_;          // highest number
  int step_;             // amount the buttons add or take
  const char *format_;   // printf format of the field (not owned)

 public:
  // The children are parts of the object and children of its group.
  Fl_Input input;        // integer text field
  Fl_Repeat_Button up;   // counts up
  Fl_Repeat_Button down; // counts down

  // Build the field and buttons inside x,y,w,h; the label stands to the left.
  SpinBox(int x, int y, int w, int h, const char *label = nullptr);

  // Write the value into the field with the format.
  void update();

  int value() const { return value_; }
  // Set the value and show it.
  void value(int v) { value_ = v; update(); }
  int minimum() const { return minimum_; }
  // Only stores the bound; the value is not checked until the next change.
  void minimum(int v) { minimum_ = v; }
  int maximum() const { return maximum_; }
  void maximum(int v) { maximum_ = v; }
  int step() const { return step_; }
  void step(int v) { step_ = v; }
  const char *format() const { return format_; }
  // Set the format (a printf format taking one int; not copied) and show it.
  void format(const char *f) { format_ = f; update(); }

  // Callback of the three children: apply the typed number or the button
  // press to the value, then call the spin box's own callback.
  static void sb_cb(Fl_Widget *w, SpinBox *sb);
};

#endif
