// The live view: a refresh run from the main loop a step at a time, one
// refresh at a time, at the rate asked for as far as the line allows; its
// samples, the plot and the CSV file they are saved to.
#include "LiveView.h"

#include <algorithm>
#include <string>

#include "FileDialogs.h"
#include "LivePlot.h"
#include "Panel.h"
#include "PanelText.h"
#include "Report.h"
#include "SampleCsv.h"
#include "SaveFolder.h"
#include "Refreshes.h"
#include "Telemetry.h"

namespace {

// Below input and redrawing, as the refresh's own steps are.
const int refreshPriority = G_PRIORITY_DEFAULT_IDLE;

// The waits after the first and the second failed refresh in a row.
const double backOffSeconds[liveFailuresToStop - 1] = {0.25, 0.5};

double now() { return g_get_monotonic_time() / 1e6; }

std::string rateWords(int rate) {
    return rate == 1 ? "once a second" : std::to_string(rate) + " times a second";
}

}  // namespace

LiveView::LiveView(Panel& panel) : panel_(panel), refresh_(panel.line, *this), sample_() {}

LiveView::~LiveView() {
    if (source_)
        g_source_remove(source_);
}

GtkWidget* LiveView::widgetNamed(const char* id) const {
    return GTK_WIDGET(gtk_builder_get_object(panel_.builderG, id));
}

// A switch never splits a refresh: switched off, the refresh under way ends
// and counts, and none follows; switched on again meanwhile, the new
// recording starts once it has ended.
void LiveView::toggled(GtkToggleButton* toggle) {
    toggle_ = toggle;
    if (gtk_toggle_button_get_active(toggle))
        start();
    else
        stop();
}

void LiveView::start() {
    on_ = true;
    if (refresh_.running()) {
        restart_ = true;  // once the refresh under way has ended
        return;
    }
    restart_ = false;
    ring_.clear();
    started_ = due_ = now();
    failures_ = 0;
    lastWords_.clear();
    arm(0);
    gtk_widget_queue_draw(widgetNamed("plot"));
}

void LiveView::stop() {
    on_ = false;
    restart_ = false;
    if (source_)
        g_source_remove(source_);
    source_ = 0;
    if (stoppingItself_)
        return;
    ActionFeedback feedback(panel_.feedback);
    feedback.succeeded("Live view off.");
}

void LiveView::arm(double seconds) {
    const guint ms = static_cast<guint>(std::max(0.0, seconds) * 1000 + 0.5);
    source_ = g_timeout_add_full(refreshPriority, ms, onTick, this, nullptr);
}

gboolean LiveView::onTick(gpointer self) {
    static_cast<LiveView*>(self)->tick();
    return G_SOURCE_REMOVE;  // the refresh's end arms the next one
}

// The rate asked for now, so a change counts from the next refresh.
int LiveView::rate() const {
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widgetNamed("liverate")));
}

void LiveView::tick() {
    source_ = 0;
    if (panel_.closing())
        return;
    asked_ = std::max(1, rate());
    sample_ = LiveSample{now() - started_, false, {}};
    for (auto& values : sample_.values)
        for (int& value : values)
            value = noValue;
    refreshLog_ = std::make_unique<ActionFeedback>(panel_.feedback, &lastWords_);
    refresh_.start();
}

int LiveView::exchanges() const { return telemetry::exchanges(); }

void LiveView::exchange(int index, DxComm& dx) {
    ServoRequests requests(dx, *refreshLog_);
    std::optional<telemetry::Reading> reading = telemetry::exchange(index, requests);
    if (!reading)
        return;
    sample_.values[reading->column][reading->quantity] = reading->value;
    showTelemetry(panel_.builderG, servoColumns[reading->column], reading->quantity,
                  reading->value);
}

void LiveView::stepStarts() { refreshLog_->listen(); }

void LiveView::stepEnds() { refreshLog_->unlisten(); }

void LiveView::ended(LineJob::Outcome outcome) {
    std::unique_ptr<ActionFeedback> log = std::move(refreshLog_);
    // Given up half way (the window closes): no sample, no words.
    if (outcome == LineJob::Outcome::CANCELLED && refresh_.done() < exchanges()) {
        log->giveUp();
        return;
    }
    const bool lineTaken = outcome != LineJob::Outcome::LINE_BUSY;
    sample_.failed = !lineTaken || !log->gatewayAnswered();
    log->succeeded("Live view on: telemetry " + rateWords(asked_) + ".");
    log.reset();
    panel_.closeIfLineLost();
    if (panel_.closing())
        return;
    ring_.push(sample_);
    gtk_widget_queue_draw(widgetNamed("plot"));
    if (restart_) {
        start();
        return;
    }
    if (outcome == LineJob::Outcome::CANCELLED || !on_)
        return;  // switched off
    if (!sample_.failed) {
        failures_ = 0;
        // On the beat when the line keeps up; at once when it does not.
        due_ = std::max(due_ + 1.0 / asked_, now());
    } else if (++failures_ == liveFailuresToStop) {
        stopItself(lineTaken ? liveStoppedSilent : liveStoppedBusy);
        return;
    } else {
        due_ = now() + std::max(1.0 / asked_, backOffSeconds[failures_ - 1]);
    }
    arm(due_ - now());
}

void LiveView::stopItself(const char* line) {
    stoppingItself_ = true;
    gtk_toggle_button_set_active(toggle_, FALSE);
    stoppingItself_ = false;
    // Its own action, so its line is what the status line says; a click
    // made meanwhile (on Live, say) is dropped, not taken for a new start.
    ActionFeedback feedback(panel_.feedback);
    panel_.line.observers().report(Trouble::LIVE_STOPPED, -1, "%s", line);
}

void LiveView::draw(GtkWidget* widget, cairo_t* cr) {
    drawLivePlot(widget, cr, ring_, extraQuantity_);
}

void LiveView::chooseQuantity(GtkComboBox* combo) {
    const char* id = gtk_combo_box_get_active_id(combo);
    const std::string chosen = id ? id : "";
    extraQuantity_ = chosen == "speed"         ? SPEED
                     : chosen == "temperature" ? TEMPERATURE
                     : chosen == "voltage"     ? VOLTAGE
                                               : QUANTITIES;
    GObject* plot = gtk_builder_get_object(panel_.builderG, "plot");
    if (GTK_IS_WIDGET(plot))
        gtk_widget_queue_draw(GTK_WIDGET(plot));
}

void LiveView::save(GtkWindow* parent) {
    if (!ring_.size()) {
        ActionFeedback feedback(panel_.feedback);
        feedback.succeeded("No samples to save yet: switch Live on first.");
        return;
    }
    const std::string path = askSaveName(
        parent, "Save the samples as CSV",
        saveFolder(saveFolder_, g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS), g_get_home_dir()),
        "servo-samples.csv");
    if (path.empty())
        return;
    saveFolder_ = folderOf(path);
    // What the ring holds now: the live view may have gone on meanwhile.
    const int count = ring_.size();
    const std::string reason = saveSamplesCsv(ring_, path);
    {
        ActionFeedback feedback(panel_.feedback);
        feedback.succeeded("Saved " + std::to_string(count) + " samples to " + displayName(path) +
                           ".");
        if (!reason.empty())
            panel_.line.observers().report(Trouble::SAVE_FAILED, -1,
                                           "servo-panel: Samples not saved to %s: %s",
                                           displayName(path).c_str(), reason.c_str());
    }
    if (!reason.empty())
        showFileError(parent, "The samples were not saved", path, reason,
                      "Nothing was written under that name.");
}
