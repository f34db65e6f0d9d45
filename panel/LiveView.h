// The live view: the telemetry refresh run again and again from the main
// loop while the Live toggle is on, its samples kept in a ring, plotted,
// and saved as CSV on request.
#ifndef SERVO_PANEL_LIVEVIEW_H
#define SERVO_PANEL_LIVEVIEW_H

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "LineJob.h"
#include "LiveSamples.h"

class ActionFeedback;
class Panel;

// Refreshes in a row that failed before the live view switches itself off.
const int liveFailuresToStop = 3;

// Each refresh is a job on the line (LineJob): opened, a ping of each
// column's servo, its readings, closed, each its own step, the entries
// filled as the readings come. The next refresh is due on the beat of the
// rate asked for, or at once when the one before ran past it.
class LiveView : private LineJob::Work {
public:
    explicit LiveView(Panel& panel);
    ~LiveView() override;

    void toggled(GtkToggleButton* toggle);
    void draw(GtkWidget* widget, cairo_t* cr);
    void chooseQuantity(GtkComboBox* combo);
    void save(GtkWindow* parent);

    // The samples recorded since the live view was last switched on.
    const SampleRing& samples() const { return ring_; }

private:
    void start();
    void stop();
    void arm(double seconds);
    static gboolean onTick(gpointer self);
    int rate() const;
    void tick();
    void stopItself(const char* line);
    GtkWidget* widgetNamed(const char* id) const;

    // The refresh, as a job's work.
    int exchanges() const override;
    void exchange(int index, DxComm& dx) override;
    void stepStarts() override;
    void stepEnds() override;
    void ended(LineJob::Outcome outcome) override;
    std::string label() const override { return "Live"; }
    std::string doing() const override { return "Refreshing the live view"; }

    Panel& panel_;
    LineJob refresh_;
    std::string lastWords_;  // the refreshes' last words in the status line
    std::unique_ptr<ActionFeedback> refreshLog_;  // while a refresh runs
    LiveSample sample_;  // the one it makes
    int asked_ = 0;      // the rate asked for when it began
    SampleRing ring_;
    Quantity extraQuantity_ = QUANTITIES;  // the plot's lower pane; QUANTITIES: none
    std::string saveFolder_;  // where the last save went, for the next one
    GtkToggleButton* toggle_ = nullptr;
    guint source_ = 0;
    double started_ = 0;
    double due_ = 0;    // when the next refresh is due, on the monotonic clock
    int failures_ = 0;  // refreshes in a row that failed
    bool stoppingItself_ = false;
    bool on_ = false;       // switched on
    bool restart_ = false;  // switched on again while a refresh was under way
};

#endif
