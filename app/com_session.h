// COM for the application's lifetime: the shell link object and the folder
// browser need it on Windows. Nothing on Linux.
#ifndef ORVA_APP_COM_SESSION_H_
#define ORVA_APP_COM_SESSION_H_

void StartComSession();
void EndComSession();

#endif  // ORVA_APP_COM_SESSION_H_
