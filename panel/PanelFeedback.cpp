// The window's side of the reporting path: status line, alarms, and the
// message before the panel closes.
#include "PanelFeedback.h"

#include <errno.h>

#include <vector>

#include "NextSteps.h"
#include "PanelText.h"
#include "PanelWidgets.h"
#include "ServoColumns.h"

namespace {

const char styleResource[] = "/org/servopanel/servo-panel.css";
// Set on the status line while it names a problem, so it stands out too.
const char problemClass[] = "status-problem";

// A label set to the text it already shows would still be laid out and
// drawn again, and the window with it, after every action.
void setText(GtkLabel* label, const std::string& text) {
    if (text != gtk_label_get_text(label))
        gtk_label_set_text(label, text.c_str());
}

void setTooltip(GtkWidget* widget, const std::string& text) {
    gchar* shown = gtk_widget_get_tooltip_text(widget);
    if (text != (shown ? shown : ""))
        gtk_widget_set_tooltip_text(widget, text.empty() ? nullptr : text.c_str());
    g_free(shown);
}

// Paths in the hint wrap as words: a word joiner after each slash keeps a
// line from breaking in the middle of the device's path.
std::string unbrokenPaths(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '/')
            out += "\u2060";
    }
    return out;
}

// Who else has the line open, for the errors where that may be the cause.
std::string lineUsersHint(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
    case EACCES:
    case EPERM:
    case ENOTTY:
        return "";
    default: {
        const std::string words = lineUsersWords(othersOnTheLine());
        return words.empty() ? "" : "\n\n" + words;
    }
    }
}

void loadStyle() {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_resource(css, styleResource);
    // Below the theme's rules, so a theme can restyle the classes it uses.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_FALLBACK);
    g_object_unref(css);
}

}  // namespace

PanelFeedback::~PanelFeedback() {
    if (window_)
        told_.detach(*this);
}

std::string PanelFeedback::install(GtkBuilder* builder, GtkWidget* window) {
    std::vector<const char*> ids = {statusLineId};
    for (const ServoColumn& column : servoColumns)
        ids.push_back(column.alarms);
    std::vector<GtkLabel*> labels;
    for (const char* id : ids) {
        GObject* object = gtk_builder_get_object(builder, id);
        if (!object)
            return std::string(id) + ": not in the layout, and the panel reports there";
        if (!GTK_IS_LABEL(object))
            return std::string(id) + ": a " + G_OBJECT_TYPE_NAME(object) +
                   ", and the panel reports there as on a label";
        labels.push_back(GTK_LABEL(object));
    }
    window_ = window;
    statusLine_ = labels[0];
    alarms_.assign(labels.begin() + 1, labels.end());
    loadStyle();
    told_.attach(*this);
    return "";
}

void PanelFeedback::say(GtkLabel* line, const std::string& text, bool problem,
                        const std::string& tooltip) {
    if (!closing_)
        showStatus(line, text, tooltip, problem);
}

void PanelFeedback::sayProgress(GtkLabel* line, const std::string& text) {
    if (window_ && !closing_)
        showStatus(line ? line : statusLine_, text, "", false);
}

// The tooltip lists every problem, for when the line names only the first,
// and what to check next.
void PanelFeedback::showStatus(GtkLabel* line, const std::string& text, const std::string& tooltip,
                               bool problem) {
    setText(line, text);
    setTooltip(GTK_WIDGET(line), tooltip);
    GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(line));
    if (problem == gtk_style_context_has_class(style, problemClass))
        return;
    if (!problem)
        gtk_style_context_remove_class(style, problemClass);
    else
        gtk_style_context_add_class(style, problemClass);
}

void PanelFeedback::showOutcome(GtkLabel* line, const std::string& text, const ActionLog& log) {
    showStatus(line, text, statusTooltip(log, othersOnTheLine), !log.problems().empty());
}

void PanelFeedback::showAlarms(int servo, int status) {
    for (size_t i = 0; i < servoColumnCount; ++i) {
        if (servoColumns[i].servo != servo)
            continue;
        const std::string alarms = alarmText(status);
        setText(alarms_[i], alarms);
        // The whole list, for when the label is too narrow for it.
        setTooltip(GTK_WIDGET(alarms_[i]), alarms);
    }
}

void PanelFeedback::showLostLine(const LineLoss& loss, std::function<void()> closed) {
    if (!window_) {
        closed();
        return;
    }
    messageClosed_ = std::move(closed);
    GtkWidget* dialog = gtk_message_dialog_new(
        GTK_WINDOW(window_), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", loss.line.c_str());
    gtk_message_dialog_format_secondary_text(
        GTK_MESSAGE_DIALOG(dialog), "%s%s\n\nThe panel closes with this message.",
        unbrokenPaths(lineLostHint(loss.error)).c_str(),
        unbrokenPaths(lineUsersHint(loss.error)).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Servo panel: the line is lost");
    // Its button and the window manager's close alike answer with a response.
    g_signal_connect(dialog, "response", G_CALLBACK(onMessageClosed), this);
    gtk_widget_show(dialog);
}

void PanelFeedback::onMessageClosed(GtkDialog*, gint, gpointer self) {
    PanelFeedback& feedback = *static_cast<PanelFeedback*>(self);
    if (std::function<void()> closed = std::move(feedback.messageClosed_))
        closed();
}

void PanelFeedback::reported(const Report& report) {
    if (report.trouble == Trouble::SERVO_STATUS)
        showAlarms(report.servo, report.status);
    if (current_)
        current_->hear(report);
}

ActionFeedback::ActionFeedback(PanelFeedback& window, GtkLabel* statusLine)
    : window_(window), outer_(window.current_), statusLine_(statusLine) {
    if (!outer_)
        window_.current_ = this;
}

ActionFeedback::ActionFeedback(PanelFeedback& window, std::string* lastWords,
                               GtkLabel* statusLine)
    : window_(window),
      outer_(nullptr),
      lastWords_(lastWords),
      statusLine_(statusLine),
      clicksBefore_(window.clicksSpoken_[statusLine ? statusLine : window.statusLine_]) {}

void ActionFeedback::jobEnds() {
    if (lastWords_ || counted_)
        return;
    counted_ = true;
    ++window_.clicksSpoken_[statusLine_ ? statusLine_ : window_.statusLine_];
}

void ActionFeedback::listen() {
    outer_ = window_.current_;
    if (!outer_)
        window_.current_ = this;
}

void ActionFeedback::unlisten() {
    if (window_.current_ == this)
        window_.current_ = nullptr;
    outer_ = nullptr;
}

ActionFeedback::~ActionFeedback() {
    if (outer_)
        return;
    if (window_.current_ == this)
        window_.current_ = nullptr;
    if (!window_.window_)
        return;
    const bool quiet = givenUp_ || log_.lineLost() || window_.closing_;
    GtkLabel* line = statusLine_ ? statusLine_ : window_.statusLine_;
    if (lastWords_) {
        if (quiet)
            return;
        std::string words = log_.statusText(success_, afterwards_);
        // A click that spoke while this ran keeps its words, unless this has
        // a problem to tell.
        const bool clickSpoke = window_.clicksSpoken_[line] != clicksBefore_;
        if (words != *lastWords_ && (!clickSpoke || !log_.problems().empty()))
            window_.showOutcome(line, words, log_);
        *lastWords_ = words;
        return;
    }
    // An action that did nothing at all (a release with nothing turning) leaves the line.
    if (!quiet && (!success_.empty() || !log_.problems().empty())) {
        window_.showOutcome(line, log_.statusText(success_, afterwards_), log_);
        if (!counted_)
            ++window_.clicksSpoken_[line];
    }
}

void ActionFeedback::request(int servo) {
    if (outer_)
        outer_->request(servo);
    else
        log_.request(servo);
}

void ActionFeedback::probe(int servo) {
    if (outer_)
        outer_->probe(servo);
    else
        log_.probe(servo);
}

bool ActionFeedback::lastRequestFailed() const {
    return outer_ ? outer_->lastRequestFailed() : log_.lastRequestFailed();
}

bool ActionFeedback::lastRequestAnswered() const {
    return outer_ ? outer_->lastRequestAnswered() : log_.lastRequestAnswered();
}

bool ActionFeedback::gatewayAnswered() const {
    return outer_ ? outer_->gatewayAnswered() : log_.gatewayAnswered();
}

void ActionFeedback::problem(const std::string& sentence) {
    std::string line = sentence;
    if (!line.empty() && line.back() == '.')
        line.pop_back();
    window_.told_.report(Trouble::NOTE, -1, "servo-panel: %s", line.c_str());
    if (outer_)
        outer_->problem(sentence);
    else
        log_.problem(sentence);
}

void ActionFeedback::hear(const Report& report) { log_.hear(report); }
