// The spin box: layout of its parts, counting with wrap-around, typed
// numbers held inside the range, and its own callback.
#include <gtest/gtest.h>

#include <FL/Fl_Window.H>
#include <limits.h>
#include <string>

#include "SpinBox.h"
#include "guitest.h"

namespace {
struct Counted {
  int calls = 0;
  Fl_Widget *widget = nullptr;
};

void count_cb(Fl_Widget *w, void *data)
{
  Counted *c = (Counted *)data;
  c->calls++;
  c->widget = w;
}
}  // namespace

TEST(SpinBox, PartsAreMembersPlacedBesideTheField)
{
  REQUIRE_DISPLAY();
  Fl_Window *win = new Fl_Window(200, 100);
  SpinBox *sb = new SpinBox(10, 20, 60, 25, "Hour:");
  win->end();

  ASSERT_EQ(3, sb->children());
  EXPECT_EQ(&sb->input, sb->child(0));
  EXPECT_EQ(&sb->up, sb->child(1));
  EXPECT_EQ(&sb->down, sb->child(2));
  // f = 25 / 2 = 12
  const struct {
    Fl_Widget *w;
    int x, y, w_, h;
  } rows[] = {
    {&sb->input, 10, 20, 46, 25},
    {&sb->up, 56, 20, 14, 12},
    {&sb->down, 56, 33, 14, 12},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.w == &sb->input ? "input" : r.w == &sb->up ? "up" : "down");
    EXPECT_EQ(r.x, r.w->x());
    EXPECT_EQ(r.y, r.w->y());
    EXPECT_EQ(r.w_, r.w->w());
    EXPECT_EQ(r.h, r.w->h());
  }
  EXPECT_STREQ("@-22<", sb->up.label());
  EXPECT_STREQ("@-22>", sb->down.label());
  EXPECT_EQ(FL_INT_INPUT, sb->input.type() & FL_INT_INPUT);
  EXPECT_EQ(FL_ALIGN_LEFT, sb->align());
  EXPECT_EQ(0, sb->value());
  EXPECT_EQ(0, sb->minimum());
  EXPECT_EQ(100, sb->maximum());
  EXPECT_EQ(1, sb->step());
  EXPECT_STREQ("0", sb->input.value());
  // The window owns the spin box, whose parts are not separate allocations.
  delete win;
}

TEST(SpinBox, ButtonsCountAndWrapAround)
{
  REQUIRE_DISPLAY();
  static const struct {
    int minimum, maximum, step, start;
    char button;  // 'u' up, 'd' down
    int expect;
  } rows[] = {
    {0, 59, 1, 59, 'u', 0},    // past the top wraps to the minimum
    {0, 59, 1, 0, 'd', 59},    // below the bottom wraps to the maximum
    {0, 59, 1, 58, 'u', 59},   // reaching the maximum exactly does not wrap
    {0, 59, 1, 1, 'd', 0},
    {0, 59, 15, 45, 'u', 0},   // 60 > 59
    {0, 59, 15, 44, 'u', 59},
    {10, 20, 3, 12, 'd', 20},  // 9 < 10
    {INT_MIN, INT_MAX, 1, INT_MAX, 'u', INT_MIN},  // no overflow at the ends of int
    {INT_MIN, INT_MAX, 1, INT_MIN, 'd', INT_MAX},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << r.minimum << ".." << r.maximum << " step " << r.step
                                    << " from " << r.start << " " << r.button);
    SpinBox sb(0, 0, 60, 25);
    sb.minimum(r.minimum);
    sb.maximum(r.maximum);
    sb.step(r.step);
    sb.value(r.start);
    Fl_Widget &button = r.button == 'u' ? (Fl_Widget &)sb.up : (Fl_Widget &)sb.down;
    button.do_callback();
    EXPECT_EQ(r.expect, sb.value());
    EXPECT_EQ(std::to_string(r.expect), sb.input.value());
  }
}

TEST(SpinBox, TypedNumbersAreHeldInsideTheRange)
{
  REQUIRE_DISPLAY();
  static const struct {
    int minimum, maximum;
    const char *typed;
    int expect;
    const char *shown;
  } rows[] = {
    {1, 65535, "0", 1, "1"},            // below: the minimum, and the field is rewritten
    {1, 65535, "70000", 65535, "65535"},
    {1, 65535, "631", 631, "631"},
    {1, 65535, "0631", 631, "0631"},     // inside: the text stays as typed
    {1, 65535, "", 1, "1"},              // no number counts as 0
    {0, 100, "-", 0, "-"},
    {0, 100, "-7", 0, "0"},
    {0, 100, "99999999999999999999", 100, "100"},  // far beyond int
    {-50, 50, "-20", -20, "-20"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(testing::Message() << "typed \"" << r.typed << "\" into " << r.minimum << ".."
                                    << r.maximum);
    SpinBox sb(0, 0, 60, 25);
    sb.minimum(r.minimum);
    sb.maximum(r.maximum);
    sb.value(r.minimum);
    sb.input.value(r.typed);
    sb.input.do_callback();
    EXPECT_EQ(r.expect, sb.value());
    EXPECT_STREQ(r.shown, sb.input.value());
  }
}

TEST(SpinBox, FormatAndBoundsChanges)
{
  REQUIRE_DISPLAY();
  SpinBox sb(0, 0, 60, 25);
  sb.format("%02d");
  sb.value(5);
  EXPECT_STREQ("05", sb.input.value());

  // A new maximum below the value only counts at the next change.
  sb.maximum(59);
  sb.value(50);
  sb.maximum(10);
  EXPECT_EQ(50, sb.value());
  EXPECT_STREQ("50", sb.input.value());
  sb.up.do_callback();
  EXPECT_EQ(0, sb.value());

  sb.value(50);
  sb.minimum(60);
  EXPECT_EQ(50, sb.value());
  sb.input.value("55");
  sb.input.do_callback();
  EXPECT_EQ(60, sb.value());
  EXPECT_STREQ("60", sb.input.value());
}

TEST(SpinBox, OwnCallbackFollowsEveryChange)
{
  REQUIRE_DISPLAY();
  SpinBox sb(0, 0, 60, 25);
  Counted counted;
  sb.callback(count_cb, &counted);
  sb.value(3);   // set by the program: no callback
  EXPECT_EQ(0, counted.calls);

  sb.up.do_callback();
  sb.down.do_callback();
  sb.input.value("7");
  sb.input.do_callback();
  EXPECT_EQ(3, counted.calls);
  EXPECT_EQ(&sb, counted.widget);
  EXPECT_EQ(7, sb.value());
}
