// Drawing the plot: a pane for the positions, another for the chosen
// quantity, a time axis in seconds and a legend.
#include "LivePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "PanelText.h"
#include "PlotAxis.h"

namespace {

void setColumnColour(cairo_t* cr, size_t column) {
    const double* rgb = servoColumns[column].plotColour;
    cairo_set_source_rgb(cr, rgb[0], rgb[1], rgb[2]);
}

// The left margin holds the marks' words, the right one the degrees, the top one the caption and
// the legend, and the bottom one the seconds.
const double leftMargin = 52, rightMargin = 48, topMargin = 22, bottomMargin = 20;
const double paneGap = 22;       // room for the lower pane's caption
const double timeStep = 5;       // seconds between the time axis's marks

struct Rect {
    double x, y, width, height;
};

// A mark with empty text still gets its grid line in drawPane, but no words.
struct Tick {
    double value;
    std::string text;
};

// What a pane shows on its vertical axis: the range, the marks and their
// words on the left, and optionally other words on the right.
struct Axis {
    double low, high;
    std::vector<Tick> left, right;
    std::string caption;
};

// Borrows the widget and the cairo context for the length of one draw and owns neither.
struct Painter {
    GtkWidget* widget;
    cairo_t* cr;
    GdkRGBA ink;  // the theme's text colour

    // The strength asked for is multiplied with the theme colour's own alpha, so faint shades suit
    // light and dark themes alike.
    void colour(double alpha) { cairo_set_source_rgba(cr, ink.red, ink.green, ink.blue, ink.alpha * alpha); }

    // Text with its anchor at (x, y): xAlign and yAlign 0 for left/top, 1 for right/bottom.
    void text(const std::string& words, double x, double y, double xAlign, double yAlign,
              double alpha = 0.8) {
        // A layout made from the widget carries its font. The size is needed before the position:
        // words 40 wide, anchored at x 100 with xAlign 1, start at 60. Rounding to whole pixels
        // keeps the letters sharp.
        PangoLayout* layout = gtk_widget_create_pango_layout(widget, words.c_str());
        int w, h;
        pango_layout_get_pixel_size(layout, &w, &h);
        colour(alpha);
        cairo_move_to(cr, std::round(x - xAlign * w), std::round(y - yAlign * h));
        pango_cairo_show_layout(cr, layout);
        g_object_unref(layout);
    }
};

// The least room between two marks' words on a vertical axis, and between
// two grid lines.
const double markSpacing = 18;
const double gridSpacing = 12;

// Quarters and 60 degrees where the pane has room for them, else halves.
Axis positionAxis(double paneHeight) {
    // The quarters need 4 * 18 = 72 pixels of height; a lower pane gets the halves.
    const bool roomy = paneHeight / 4 >= markSpacing;
    Axis axis{0, 1023, {}, {}, "Present position"};
    for (int steps : roomy ? std::vector<int>{0, 256, 512, 768, 1023} : std::vector<int>{0, 512, 1023})
        axis.left.push_back({double(steps), std::to_string(steps)});
    // The right marks are placed in steps too, as yOf knows one range per pane: 150 degrees lies
    // at 150 * 1023 / 300 = 511.5.
    for (int degrees : roomy ? std::vector<int>{0, 60, 120, 180, 240, 300} : std::vector<int>{0, 150, 300})
        axis.right.push_back({degrees * 1023.0 / 300.0, std::to_string(degrees) + "°"});
    return axis;
}

// The chosen quantity over what the window shows of it, never narrower than
// a span that keeps a steady reading from looking like noise.
Axis extraAxis(const SampleRing& ring, Quantity quantity, double from, double paneHeight) {
    // Indexed by Quantity, so the rows must keep that enum's order. The position row only fills
    // its place, since drawLivePlot asks for no second pane of positions; QUANTITIES has no row
    // and must not be passed.
    static const struct {
        const char* caption;
        const char* format;
        double least;
    } kinds[] = {
        {"Present speed, rpm (clockwise below 0)", "%g", 10},
        {"", "", 1},
        {"Present temperature, °C", "%g", 10},
        {"Present voltage, V", "%g", 2},
    };
    // Starting inside out lets the first value set both ends, and low still above high after the
    // loop means there was no reading in the window.
    double low = INFINITY, high = -INFINITY;
    for (size_t column = 0; column < servoColumnCount; ++column)
        for (const PlotLine& line : servoLines(ring, column, quantity, from))
            for (const PlotPoint& p : line) {
                low = std::min(low, p.value);
                high = std::max(high, p.value);
            }
    if (low > high)
        low = high = quantity == SPEED ? 0 : quantity == TEMPERATURE ? 40 : 12;
    const double least = kinds[quantity].least;
    // Widened evenly about the middle: voltages from 11.9 to 12.1 span less than 2, so the range
    // becomes 11 to 13.
    if (high - low < least) {
        const double middle = (low + high) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    // A grid line a step, up to six; words on as many as have room for them.
    const int intervals = std::min(6, static_cast<int>(paneHeight / gridSpacing));
    const AxisRange range = fitAxis(low, high, intervals);
    Axis axis{range.low, range.high, {}, {}, kinds[quantity].caption};
    const int steps = static_cast<int>(std::lround((range.high - range.low) / range.step));
    // Words go on every worded-th mark: 6 steps in 90 pixels give 18 * 6 / 90 = 1.2, rounded up to
    // 2, so every other mark has them.
    const int worded = std::max(1, static_cast<int>(std::ceil(markSpacing * steps / paneHeight)));
    for (int i = 0; i <= steps; ++i) {
        // Multiplying from the low end keeps rounding errors from adding up over the marks.
        const double v = range.low + i * range.step;
        // A mark meant for zero can come out as a tiny fraction, which %g would print in full;
        // anything nearer to zero than half a step is shown as 0.
        const double shown = std::abs(v) < range.step / 2 ? 0 : v;
        axis.left.push_back({v, i % worded ? "" : formatted(kinds[quantity].format, shown)});
    }
    return axis;
}

// Screen y grows downwards, so the axis's high end falls on pane.y and its low end on the bottom
// edge. The two ends must differ, or this divides by zero.
double yOf(const Rect& pane, const Axis& axis, double value) {
    return pane.y + pane.height * (1 - (value - axis.low) / (axis.high - axis.low));
}

// The area's width stands for plotSeconds. Times before from land left of the area, and it is for
// the caller to clamp or clip them.
double xOf(const Rect& area, double from, double seconds) {
    return area.x + area.width * (seconds - from) / plotSeconds;
}

// The order is the layering: background, shade for no reply, grid, words outside the pane, the
// servos' lines, and the frame last so that it covers their ends.
void drawPane(Painter& p, const Rect& pane, const Axis& axis, const SampleRing& ring,
              Quantity quantity, double from) {
    cairo_t* cr = p.cr;
    p.colour(0.04);
    cairo_rectangle(cr, pane.x, pane.y, pane.width, pane.height);
    cairo_fill(cr);
    // What no reply left: shaded, never a line to -1.
    p.colour(0.14);
    // Spans may begin before the window, so they are cut to the pane, and one too short to see is
    // drawn 2 pixels wide. All go into one path with one fill, so spans that touch or overlap do
    // not darken each other.
    for (const auto& span : failedSpans(ring, from)) {
        const double x0 = std::max(pane.x, xOf(pane, from, span.first));
        const double x1 = std::min(pane.x + pane.width, xOf(pane, from, span.second));
        cairo_rectangle(cr, x0, pane.y, std::max(2.0, x1 - x0), pane.height);
    }
    cairo_fill(cr);
    cairo_set_line_width(cr, 1);
    p.colour(0.12);
    for (const Tick& t : axis.left) {
        const double y = std::round(yOf(pane, axis, t.value)) + 0.5;
        cairo_move_to(cr, pane.x, y);
        cairo_line_to(cr, pane.x + pane.width, y);
    }
    // Marks sit on multiples of timeStep, not at fixed places in the pane, so they move left with
    // the samples. With from at 12.3 the first is ceil(2.46) * 5 = 15 and the last 40.
    for (double s = std::ceil(from / timeStep) * timeStep; s <= from + plotSeconds; s += timeStep) {
        const double x = std::round(xOf(pane, from, s)) + 0.5;
        cairo_move_to(cr, x, pane.y);
        cairo_line_to(cr, x, pane.y + pane.height);
    }
    cairo_stroke(cr);
    for (const Tick& t : axis.left)
        if (!t.text.empty())
            p.text(t.text, pane.x - 6, yOf(pane, axis, t.value), 1, 0.5);
    for (const Tick& t : axis.right)
        p.text(t.text, pane.x + pane.width + 6, yOf(pane, axis, t.value), 0, 0.5);

    // servoLines keeps the sample before from, which lies left of the pane; the clip cuts the line
    // at the edge. Saving and restoring the state lifts the clip again before the frame is drawn.
    cairo_save(cr);
    cairo_rectangle(cr, pane.x, pane.y, pane.width, pane.height);
    cairo_clip(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (size_t column = 0; column < servoColumnCount; ++column) {
        setColumnColour(cr, column);
        for (const PlotLine& line : servoLines(ring, column, quantity, from)) {
            // A path of a single point would leave no stroke.
            if (line.size() == 1) {  // a lone reading between gaps: a dot
                cairo_arc(cr, xOf(pane, from, line[0].seconds), yOf(pane, axis, line[0].value), 2,
                          0, 2 * M_PI);
                cairo_fill(cr);
                continue;
            }
            // On an empty path cairo_line_to acts as a move, so the first point needs no case of
            // its own. The clip, and each stroke or fill after it, leaves the path empty for the
            // next line.
            for (const PlotPoint& point : line)
                cairo_line_to(cr, xOf(pane, from, point.seconds), yOf(pane, axis, point.value));
            cairo_stroke(cr);
        }
    }
    cairo_restore(cr);
    cairo_set_line_width(cr, 1);
    p.colour(0.35);
    cairo_rectangle(cr, pane.x + 0.5, pane.y + 0.5, pane.width - 1, pane.height - 1);
    cairo_stroke(cr);
}

// A swatch for each column's servo, and the shade for no reply, from the
// right edge leftwards.
void drawLegend(Painter& p, double right, double y) {
    struct Item {
        std::string words;
        int column;  // -1: the shade
    };
    // Items are laid out from the right, so the columns are added last to first and read in their
    // own order from left to right, with "no reply" at the end.
    std::vector<Item> items = {{"no reply", -1}};
    // The test comes before the decrement takes effect in the body, so the unsigned counter covers
    // column 0 and stops there.
    for (size_t column = servoColumnCount; column-- > 0;)
        items.push_back({"Servo " + std::to_string(servoColumns[column].servo),
                         static_cast<int>(column)});
    double x = right;
    for (const Item& item : items) {
        // This layout only measures the words; Painter::text makes its own to draw them.
        PangoLayout* layout = gtk_widget_create_pango_layout(p.widget, item.words.c_str());
        int w, h;
        pango_layout_get_pixel_size(layout, &w, &h);
        g_object_unref(layout);
        p.text(item.words, x, y, 1, 0.5);
        // x now stands left of the words with a gap of 6, where the swatch has its right edge.
        x -= w + 6;
        if (item.column >= 0) {
            setColumnColour(p.cr, static_cast<size_t>(item.column));
            cairo_rectangle(p.cr, x - 16, y - 1.5, 16, 3);
        } else {
            p.colour(0.14);
            cairo_rectangle(p.cr, x - 12, y - 6, 12, 12);
        }
        cairo_fill(p.cr);
        x -= 16 + 14;
    }
}

// Steps through the same times as the upright grid lines in drawPane; the two loops must stay
// alike for the words to stand under their lines.
void drawTimeAxis(Painter& p, const Rect& pane, double from) {
    for (double s = std::ceil(from / timeStep) * timeStep; s <= from + plotSeconds; s += timeStep) {
        // Only the last mark carries the unit: with from at 0 that is 30, since 35 would be past
        // the window.
        const bool last = s + timeStep > from + plotSeconds;
        p.text(formatted(last ? "%g s" : "%g", s), xOf(pane, from, s), pane.y + pane.height + 3,
               0.5, 0);
    }
}

}  // namespace

void drawLivePlot(GtkWidget* widget, cairo_t* cr, const SampleRing& ring, Quantity extra) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    Painter p{widget, cr, {}};
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &p.ink);
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    // Until plotSeconds have been recorded the window stays at 0 to 30 and the lines grow from the
    // left; after that the newest sample sits at the right edge, so 42 s shows 12 to 42. newest()
    // needs a sample, hence the check on size.
    const double to = ring.size() ? std::max(plotSeconds, ring.newest().seconds) : plotSeconds;
    const double from = to - plotSeconds;

    const double inner = height - topMargin - bottomMargin;
    // Position already has the upper pane, so choosing it adds no second one.
    const bool two = extra != QUANTITIES && extra != POSITION;
    // The gap comes off before the split: a height of 364 leaves 322 inside, then 300 shared as
    // 180 above and 120 below.
    const double upper = two ? (inner - paneGap) * 0.6 : inner;
    const Rect positions{leftMargin, topMargin, width - leftMargin - rightMargin, upper};
    const Axis axis = positionAxis(upper);
    p.text(axis.caption, positions.x, topMargin / 2, 0, 0.5);
    drawLegend(p, positions.x + positions.width, topMargin / 2);
    drawPane(p, positions, axis, ring, POSITION, from);
    Rect lowest = positions;
    if (two) {
        const Rect pane{leftMargin, topMargin + upper + paneGap, positions.width,
                        inner - upper - paneGap};
        const Axis second = extraAxis(ring, extra, from, pane.height);
        p.text(second.caption, pane.x, pane.y - paneGap / 2, 0, 0.5);
        drawPane(p, pane, second, ring, extra, from);
        lowest = pane;
    }
    // One time axis serves both panes, under whichever is lowest.
    drawTimeAxis(p, lowest, from);
    // Drawn last so that the hint lies over the empty pane's grid.
    if (!ring.size())
        p.text("Switch Live on to plot the servos as they move.", positions.x + positions.width / 2,
               positions.y + positions.height / 2, 0.5, 0.5, 0.6);
}
