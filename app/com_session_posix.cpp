/*
 * Leaves both calls empty, since POSIX builds set up no COM.
 */
#include "app/com_session.h"

void StartComSession() {}
void EndComSession() {}
