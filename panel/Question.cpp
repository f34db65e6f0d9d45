/*
 * Shows a message dialog without waiting for it and runs the chosen answer's action later, from
 * the response signal. dialog_ and answers_ are set together when a question opens and emptied
 * together when it is answered or cancelled, so one object holds at most one question.
 */
#include "Question.h"

void Question::ask(GtkWindow* parent, const std::string& title, const std::string& primary,
                   const std::string& secondary, const char* yesLabel, std::function<void()> yes) {
    ask(parent, title, primary, secondary, {{yesLabel, std::move(yes)}});
}

void Question::ask(GtkWindow* parent, const std::string& title, const std::string& primary,
                   const std::string& secondary, std::vector<Answer> answers) {
    cancel();
    GtkWidget* dialog = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", primary.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", secondary.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    // An answer's response is its place among the answers, from 1.
    for (size_t i = 0; i < answers.size(); ++i)
        gtk_dialog_add_button(GTK_DIALOG(dialog), answers[i].label, static_cast<gint>(i) + 1);
    // Enter alone changes nothing on the servo.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    g_signal_connect(dialog, "response", G_CALLBACK(onAnswer), this);
    dialog_ = dialog;
    answers_ = std::move(answers);
    gtk_widget_show(dialog);
}

void Question::cancel() {
    // Destroying the dialog emits no response, so no action runs.
    if (dialog_)
        gtk_widget_destroy(dialog_);
    dialog_ = nullptr;
    answers_.clear();
}

// The buttons, Escape and the window manager's close all answer.
void Question::onAnswer(GtkDialog* dialog, gint response, gpointer self) {
    Question& question = *static_cast<Question*>(self);
    // The members are emptied before the action runs, so the action may ask a new question on this
    // same object.
    std::vector<Answer> answers = std::move(question.answers_);
    question.answers_.clear();
    question.dialog_ = nullptr;
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // With two answers, responses 1 and 2 pick answers[0] and answers[1]. Cancel, Escape and
    // closing give negative responses and stop here.
    if (response < 1 || static_cast<size_t>(response) > answers.size())
        return;
    const std::function<void()>& action = answers[static_cast<size_t>(response) - 1].action;
    if (action && question.stillWanted_())
        action();
}
