/*
 * Linux has no COM, so starting and ending a session does nothing.
 */
#include "framework/com_session.h"

void StartComSession() {}
void EndComSession() {}
