/*
 * Shows the password dialog through whichever backend is current.
 */
#include "framework/ui/password_dialog.h"

#include "framework/ui/ui_backend.h"

bool SPasswordDialog::Run() { return SUiBackend::Current().RunPasswordDialog(*this); }
