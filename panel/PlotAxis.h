// The plot's vertical scales for quantities whose range follows the data:
// round steps, and as few of them as hold the readings shown. No GTK.
#ifndef SERVO_PANEL_PLOTAXIS_H
#define SERVO_PANEL_PLOTAXIS_H

struct AxisRange {
    double low, high;  // whole multiples of step
    double step;       // 1, 2, 2.5 or 5 times a power of ten
};

// The tightest range of round steps that holds low to high in at most
// `intervals` of them (two at the least).
AxisRange fitAxis(double low, double high, int intervals);

#endif
