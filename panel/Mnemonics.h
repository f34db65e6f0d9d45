// Mnemonics that leave the typing where it is: a toggle button's mnemonic
// takes the keyboard focus as well as toggling it (GTK's way for check and
// toggle buttons), so Alt+L in the middle of a number would send the rest of
// it, and the Enter meant for the entry, to the Live toggle.
#ifndef SERVO_PANEL_MNEMONICS_H
#define SERVO_PANEL_MNEMONICS_H

#include <gtk/gtk.h>

// For every toggle button of the layout with a mnemonic: while an entry has
// the focus, the mnemonic toggles it and the focus stays in the entry.
void keepTypingOnMnemonics(GtkBuilder* builder);

#endif
